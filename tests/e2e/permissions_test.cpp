// What the system refuses to the program for want of a right: an
// unreadable save, a folder where nothing can be created, a read-only
// report. Each ends with one line naming the file, and loses nothing.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include <unistd.h>

#include "folder_checks.h"
#include "messages.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Something the system refuses to the program, in the folder that holds
// savedata: the one line names the file refused, and an earlier save.txt
// is as it was (where there is none, none is made).
struct Denied {
    const char* name;
    std::function<void(const fs::path&)> prepare; // after savedata is written
    const char* file;
    bool earlierReport; // whether prepare wrote one
};

void PrintTo(const Denied& row, std::ostream* out) { *out << row.name; }

} // namespace

// Permission checks need a user that the system holds to them: root passes
// them all, so as root the program runs as the unprivileged user nobody.
class Permissions : public testing::TestWithParam<Denied> {
protected:
    void SetUp() override
    {
        if (testingWindowsBuild())
            GTEST_SKIP() << "Wine runs programs only as its prefix's owner, so these can't run as an unprivileged "
                            "user, and as root it ignores permission bits and the read-only attribute alike (it "
                            "reads that attribute from them); the Windows row of the kind is a save held open by a "
                            "writer (EndToEnd.AWriterHoldingTheSaveFileKeepsTheLoaderOut)";
        if (::geteuid() == 0) {
            options_.runAsUser = 65534; // nobody
            // That user may not reach the build tree (a checkout under a
            // private home, say): it runs a copy of the program instead.
            fs::permissions(bin_.path(),
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
            const fs::path program = programCommand().front();
            fs::copy_file(program, bin_.path() / program.filename());
            options_.program = (bin_.path() / program.filename()).string();
        }
        // The folder must let that user in.
        fs::permissions(dir_.path(), fs::perms::all);
    }

    ScratchDir bin_;
    ScratchDir dir_;
    RunOptions options_;
};

INSTANTIATE_TEST_SUITE_P(
    Hostile, Permissions,
    testing::Values(Denied{"an unreadable save file",
                           [](const fs::path& dir) {
                               writeFile(dir / "save.txt", kEarlierReport);
                               fs::permissions(dir / "savedata", fs::perms::none);
                               fs::permissions(dir / "save.txt", fs::perms::all);
                           },
                           "savedata", true},
                    Denied{"a folder where no file can be created",
                           [](const fs::path& dir) {
                               fs::permissions(dir,
                                               fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
                               if (::geteuid() != 0)
                                   fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
                           },
                           "save.txt", false},
                    Denied{"a read-only report",
                           [](const fs::path& dir) {
                               writeFile(dir / "save.txt", kEarlierReport);
                               fs::permissions(dir / "save.txt",
                                               fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                           },
                           "save.txt", true}),
    rowName<Denied>);

TEST_P(Permissions, IsOneLineAndKeepsTheReport)
{
    const Denied& c = GetParam();
    writeFile(dir_.path() / "savedata", zlibStream(recordBytes({})));
    fs::permissions(dir_.path() / "savedata", fs::perms::all);
    c.prepare(dir_.path());
    const RunResult run = runProgram(dir_.path(), options_);
    expectOneLineFailure(run, errorLine(std::string(c.file) + ": " + std::strerror(EACCES)));
    if (c.earlierReport) {
        EXPECT_EQ(readWholeFile(dir_.path() / "save.txt"), kEarlierReport);
    } else {
        EXPECT_FALSE(fs::exists(dir_.path() / "save.txt"));
    }
}
