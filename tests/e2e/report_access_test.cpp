// Who may read the report: a new report is never readable by anyone the old
// one kept out, not even while it is made, and it keeps the old one's
// owner and group. Needs root, to run the program and a second reader as
// two other users, and to give files any owner and group.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "folder_checks.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The player the report belongs to, someone else on the machine, and a
// group the player is not in.
constexpr int kPlayer = 4242;
constexpr int kSomeoneElse = 4343;
constexpr gid_t kGames = 4444;

struct Stat {
    uid_t owner;
    gid_t group;
    mode_t permissions;
};

Stat statOf(const fs::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {0, 0, 0};
    return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// A folder the player owns, that everyone may enter, with the player's save
// and a report of `permissions`, owner and group; and a copy of the
// program that any user may run (the build tree may lie in a private home).
class PlayersFolder {
public:
    PlayersFolder(mode_t permissions, uid_t owner, gid_t group)
    {
        fs::permissions(bin_.path(),
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
        const fs::path program = programCommand().front();
        fs::copy_file(program, bin_.path() / program.filename());
        program_ = (bin_.path() / program.filename()).string();
        layOut(dir_, zlibStream(recordBytes({})));
        ::chown(dir_.path().c_str(), kPlayer, kPlayer);
        ::chmod(dir_.path().c_str(), 0755);
        ::chown((dir_.path() / "savedata").c_str(), kPlayer, kPlayer);
        ::chown((dir_.path() / "save.txt").c_str(), owner, group);
        ::chmod((dir_.path() / "save.txt").c_str(), permissions);
    }

    const fs::path& path() const { return dir_.path(); }
    const std::string& program() const { return program_; }

private:
    ScratchDir bin_;
    ScratchDir dir_;
    std::string program_;
};

bool skipUnlessRootNatively(std::string& why)
{
    if (testingWindowsBuild() || targetUnderTest() != "native")
        why = "owners, groups and permission bits are the native program's";
    else if (::geteuid() != 0)
        why = "needs root, to run as two other users and give files any owner and group";
    return !why.empty();
}

} // namespace

// The player keeps the report private (mode 600) in a folder others may
// enter. The run is held just after it has made its new file (at its first
// call on it), and someone else tries to open that file: refused.
TEST(ReportAccess, APrivateReportIsNeverReadableWhileMade)
{
    std::string why;
    if (skipUnlessRootNatively(why))
        GTEST_SKIP() << why;
    PlayersFolder folder(0600, kPlayer, kPlayer);
    RunOptions held = underStrace("fchown,fchmod,write", "delay_enter=1500000:when=1");
    held.arguments.back() = folder.program(); // the copy the player may run
    held.runAsUser = kPlayer;
    BackgroundRun run(folder.path(), held);
    std::vector<std::string> made;
    for (int tries = 0; tries < 2000 && made.empty(); ++tries) {
        made = newReportsIn(folder.path());
        if (made.empty())
            ::usleep(1000);
    }
    ASSERT_EQ(made.size(), 1u) << "the run made no new file";
    const RunResult read =
        runCommand({"cat", (folder.path() / made.front()).string()}, folder.path(), {.runAsUser = kSomeoneElse});
    EXPECT_NE(read.status, 0) << "someone else opened the new report";
    const RunResult ended = run.finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(readWholeFile(folder.path() / "save.txt"), zeroReport());
    const Stat after = statOf(folder.path() / "save.txt");
    EXPECT_EQ(after.permissions, 0600u);
    EXPECT_EQ(after.owner, static_cast<uid_t>(kPlayer));
}

// A report shared with a group stays the group's; one that root replaces in
// the player's folder stays the player's. Where the run can't give the old
// group (the player is not in it), the new report is the player's own and
// no wider than the old one was to anyone.
TEST(ReportAccess, TheReportKeepsItsOwnerAndGroup)
{
    std::string why;
    if (skipUnlessRootNatively(why))
        GTEST_SKIP() << why;
    const struct {
        const char* name;
        int runAs;
        Stat before, after;
    } cases[] = {
        {"root, in the player's folder", -1, {kPlayer, kGames, 0660}, {kPlayer, kGames, 0660}},
        {"the player, sharing with a group of its own", kPlayer, {kPlayer, kPlayer, 0640}, {kPlayer, kPlayer, 0640}},
        {"the player, a group it is not in", kPlayer, {kPlayer, kGames, 0660}, {kPlayer, kPlayer, 0600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayersFolder folder(c.before.permissions, c.before.owner, c.before.group);
        const RunResult run = runProgram(folder.path(), {.program = folder.program(), .runAsUser = c.runAs});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readWholeFile(folder.path() / "save.txt"), zeroReport());
        const Stat after = statOf(folder.path() / "save.txt");
        EXPECT_EQ(after.owner, c.after.owner);
        EXPECT_EQ(after.group, c.after.group);
        EXPECT_EQ(after.permissions, c.after.permissions);
    }
}
