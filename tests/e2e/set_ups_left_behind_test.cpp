// What a user or another program can leave in the folder or around the run
// that could hang it or destroy the save: standard error closed or a pipe
// nobody reads, no /dev/null, a file-size limit, FIFOs, a socket, and
// save.txt a link to the save or to another file.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "folder_checks.h"
#include "messages.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"
#include "windows_helper.h"

namespace fs = std::filesystem;

// Set-ups a user or another program can leave behind: each must end within
// its time bound, with status 0 or 1, the one error line where standard
// error can be read, and the save file as it was.
namespace {

struct LeftBehind {
    const char* name;
    std::string saveFile;
    // Prepares the folder, after savedata and save.txt are written, and
    // names what it keeps open while the program runs.
    std::function<void(const fs::path&, std::vector<int>& heldOpen)> prepare;
    RunOptions options;
    int status;
    std::string err;          // the line on standard error, where it can be read
    std::string report;       // save.txt afterwards; empty where it is no regular file
    const char* notOnWindows; // why the Windows build can't be tried here, or null
    // The Windows build's line where it differs: "Error: save.txt: " and the
    // system's text for this code.
    unsigned windowsCode = 0;
};

void PrintTo(const LeftBehind& row, std::ostream* out) { *out << row.name; }

std::vector<LeftBehind> setUps()
{
    const std::string saveFile = zlibStream(recordBytes({}));
    const std::string shortRecord = recordBytes({}).substr(0, 75); // ends inside the record
    const std::string shortSaveFile = zlibStream(shortRecord);
    const std::string shortReport = expectedRun(shortRecord).report;
    const auto makeFifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; };
    return {
        {"standard error closed",
         shortSaveFile,
         {},
         {.standardError = StandardError::Closed},
         1,
         "",
         shortReport,
         nullptr},
        {"standard error closed and no /dev/null",
         shortSaveFile,
         {},
         {.standardError = StandardError::Closed, .withoutDevices = true},
         1,
         "",
         shortReport,
         "Wine needs the devices of /dev to start"},
        {"standard error a pipe without reader",
         shortSaveFile,
         {},
         {.standardError = StandardError::PipeWithoutReader},
         1,
         "",
         shortReport,
         nullptr},
        {"file-size limit",
         saveFile,
         {},
         {.standardError = StandardError::Pipe, .fileSizeLimit = 0},
         1,
         saveTxtErrorLine(std::strerror(EFBIG)),
         std::string(kEarlierReport),
         "a POSIX limit: under Wine its signal ends Wine itself, which does not ignore it"},
        {"savedata a FIFO without writer",
         saveFile,
         [=](const fs::path& dir, std::vector<int>&) {
             fs::remove(dir / "savedata");
             makeFifo(dir / "savedata");
         },
         {},
         1,
         errorLine(kBufError),
         std::string(kEarlierReport),
         nullptr},
        {"save.txt a FIFO without reader",
         saveFile,
         [=](const fs::path& dir, std::vector<int>&) {
             fs::remove(dir / "save.txt");
             makeFifo(dir / "save.txt");
         },
         {},
         1,
         saveTxtErrorLine(kNotARegularFile),
         "",
         nullptr,
         // Wine, asked to rename a file onto a FIFO
         87 /* ERROR_INVALID_PARAMETER */},
        {"save.txt a FIFO whose pipe is full",
         saveFile,
         [=](const fs::path& dir, std::vector<int>& heldOpen) {
             fs::remove(dir / "save.txt");
             makeFifo(dir / "save.txt");
             // A reader that reads nothing, and the pipe filled up to its
             // last byte: the report's first write could only wait.
             const int reader = ::open((dir / "save.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             const int writer = ::open((dir / "save.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(reader, 0);
             ASSERT_GE(writer, 0);
             heldOpen.push_back(reader);
             const std::string block(4096, 'x');
             while (::write(writer, block.data(), block.size()) > 0 || ::write(writer, block.data(), 1) > 0) {}
             ::close(writer);
         },
         {},
         1,
         saveTxtErrorLine(kNotARegularFile),
         "",
         "Windows has no FIFOs; the row above has Wine's answer for one"},
        {"save.txt a socket",
         saveFile,
         [](const fs::path& dir, std::vector<int>& heldOpen) {
             fs::remove(dir / "save.txt");
             const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (dir / "save.txt").string();
             ASSERT_LT(path.size(), sizeof address.sun_path);
             path.copy(address.sun_path, path.size());
             ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             heldOpen.push_back(listener);
         },
         {},
         1,
         saveTxtErrorLine(kNotARegularFile),
         "",
         "Windows has no sockets in a folder"},
        {"save.txt a symbolic link to savedata",
         saveFile,
         [](const fs::path& dir, std::vector<int>&) {
             fs::remove(dir / "save.txt");
             fs::create_symlink("savedata", dir / "save.txt");
         },
         {},
         0,
         "",
         zeroReport(),
         nullptr},
        {"save.txt a hard link to savedata",
         saveFile,
         [](const fs::path& dir, std::vector<int>&) {
             fs::remove(dir / "save.txt");
             fs::create_hard_link(dir / "savedata", dir / "save.txt");
         },
         {},
         0,
         "",
         zeroReport(),
         nullptr},
        {"savedata and save.txt links to one file",
         saveFile,
         [](const fs::path& dir, std::vector<int>&) {
             fs::rename(dir / "savedata", dir / "real");
             fs::remove(dir / "save.txt");
             fs::create_symlink("real", dir / "savedata");
             fs::create_hard_link(dir / "real", dir / "save.txt");
         },
         {},
         0,
         "",
         zeroReport(),
         nullptr},
        {"save.txt a link to another file",
         saveFile,
         [](const fs::path& dir, std::vector<int>&) {
             fs::rename(dir / "save.txt", dir / "other.txt");
             fs::create_symlink("other.txt", dir / "save.txt");
         },
         {},
         0,
         "",
         zeroReport(),
         nullptr},
    };
}

} // namespace

class SetUpsThatCouldHangOrDestroyTheSave : public testing::TestWithParam<LeftBehind> {};
INSTANTIATE_TEST_SUITE_P(Hostile, SetUpsThatCouldHangOrDestroyTheSave, testing::ValuesIn(setUps()),
                         rowName<LeftBehind>);

TEST_P(SetUpsThatCouldHangOrDestroyTheSave, EndCleanly)
{
    const LeftBehind& c = GetParam();
    if (testingWindowsBuild() && c.notOnWindows)
        GTEST_SKIP() << "not tried with the Windows build: " << c.notOnWindows;
    if (c.options.withoutDevices && !whyNoPrivateMounts().empty())
        GTEST_SKIP() << "no private mount namespace can be made here: " << whyNoPrivateMounts();
    ScratchDir dir;
    writeFile(dir.path() / "savedata", c.saveFile);
    writeFile(dir.path() / "save.txt", kEarlierReport);
    std::vector<int> heldOpen;
    if (c.prepare)
        c.prepare(dir.path(), heldOpen);
    RunOptions options = c.options;
    options.timeLimitSeconds = 30;
    const RunResult run = runProgram(dir.path(), options);
    for (const int file : heldOpen)
        ::close(file);
    ASSERT_FALSE(run.timedOut) << "still running after 30 s";
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    if (c.options.standardError == StandardError::Captured || c.options.standardError == StandardError::Pipe) {
        const std::string err =
            testingWindowsBuild() && c.windowsCode != 0 ? saveTxtErrorLine(systemText(0, c.windowsCode)) : c.err;
        EXPECT_EQ(run.err, err);
    }
    if (fs::is_regular_file(dir.path() / "savedata")) {
        EXPECT_EQ(readWholeFile(dir.path() / "savedata"), c.saveFile);
    }
    const fs::file_status report = fs::symlink_status(dir.path() / "save.txt");
    if (c.report.empty()) { // the FIFO or the socket, as it was
        EXPECT_TRUE(fs::is_fifo(report) || fs::is_socket(report));
    } else {
        EXPECT_TRUE(fs::is_regular_file(report)) << "save.txt was not replaced by the report";
        EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), c.report);
    }
    if (fs::exists(dir.path() / "other.txt")) {
        EXPECT_EQ(readWholeFile(dir.path() / "other.txt"), kEarlierReport) << "the report went through the link";
    }
    for (const std::string& name : namesIn(dir.path()))
        EXPECT_FALSE(name.starts_with("save.txt.")) << "left behind: " << name;
}
