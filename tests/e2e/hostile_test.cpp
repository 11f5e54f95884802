// Save files and folders made to hurt: each must end with one clear error
// line and status 1 (or a complete report), and lose nothing.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failure_cases.h"
#include "folder_checks.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

// The two tables of hundreds of runs come in parts, each a test of its own:
// under an emulated processor one run of the Windows program costs half a
// second of work, and on a busy machine a whole table would take longer
// than any test may; a part of a few dozen runs does not. Each part takes a
// stretch of the save file's bytes, so together they take every byte.
constexpr std::size_t kParts = 8;

class EveryByte : public testing::TestWithParam<std::size_t> {
protected:
    // The first byte offset of this part, and the first past it.
    static std::size_t firstOfPart(std::size_t size, std::size_t part) { return size * part / kParts; }
};

INSTANTIATE_TEST_SUITE_P(Hostile, EveryByte, testing::Range<std::size_t>(0, kParts));

TEST_P(EveryByte, APrefixEndingHereFailsCleanly)
{
    const std::string saveFile = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::size_t first = firstOfPart(saveFile.size(), GetParam());
    const std::size_t end = firstOfPart(saveFile.size(), GetParam() + 1);
    std::vector<std::string> prefixes;
    for (std::size_t length = first; length < end; ++length)
        prefixes.push_back(saveFile.substr(0, length));
    runOnEach(prefixes, [first](std::size_t index, const ScratchDir& dir, const RunResult& run) {
        const std::size_t length = first + index;
        expectOneLineFailure(run, length == 0 ? "Error: buf error\r\n" : "Error: data error\r\n", length);
        EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), kEarlierReport) << length;
    });
}

TEST_P(EveryByte, ACorruptionHereFailsCleanlyOrReportsWhatItDecodes)
{
    const std::string saveFile = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::string complete = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");
    const std::size_t first = firstOfPart(saveFile.size(), GetParam());
    const std::size_t end = firstOfPart(saveFile.size(), GetParam() + 1);
    constexpr unsigned kFlips[] = {0x01u, 0x80u, 0xFFu};
    std::vector<std::string> corruptions;
    for (std::size_t at = first; at < end; ++at)
        for (const unsigned flip : kFlips) {
            std::string corrupt = saveFile;
            corrupt[at] = static_cast<char>(corrupt[at] ^ static_cast<char>(flip));
            corruptions.push_back(std::move(corrupt));
        }
    int failed = 0;
    runOnEach(corruptions, [&](std::size_t index, const ScratchDir& dir, const RunResult& run) {
        const std::size_t at = first + index / std::size(kFlips);
        const unsigned flip = kFlips[index % std::size(kFlips)];
        const std::string report = readWholeFile(dir.path() / "save.txt");
        EXPECT_EQ(run.out, "");
        if (run.status == 0) {
            // Deflate has no check of its own over stored lengths and
            // some codes; the Adler-32 trailer catches content changes,
            // so a run that completes has decoded the true content.
            EXPECT_EQ(run.err, "") << at << " ^ " << flip;
            EXPECT_EQ(report, complete) << at << " ^ " << flip;
            return;
        }
        ++failed;
        EXPECT_EQ(run.status, 1) << at << " ^ " << flip;
        EXPECT_TRUE(isOneErrorLine(run.err)) << at << " ^ " << flip << ": " << run.err;
        EXPECT_TRUE(reportIsSound(report, complete)) << at << " ^ " << flip;
    });
    // Some corruptions of every stretch are caught: the check is not idle.
    EXPECT_GT(failed, 0);
}

TEST(Hostile, OverAGibibyteFromUnderAMebibyteCompletes)
{
    const std::string saveFile = zlibStreamOfZeros((std::size_t{1} << 30) + kRecordSize);
    ASSERT_LT(saveFile.size(), std::size_t{1} << 20);
    ScratchDir dir;
    // Wine from version 10 reports the refused allocation itself on its
    // virtual-memory channel, which the tests' Wine command leaves on to name
    // a failed start; here such a start fails the row anyway (no line, or
    // not this one), and the line compared must be the program's alone.
    RunOptions options;
    if (testingWindowsBuild())
        options.environment = {"SAVEDUMP_WINEDEBUG=-all"};
    const RunResult run = runOn(dir, saveFile, options);
    EXPECT_EQ(run.out, "");
    if (testingWindowsBuild()) {
        // The last attempt needs one block of 2 GiB, which the 2 GiB address
        // space of a 32-bit program that is not large-address-aware can't hold.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Error: Out of memory\r\n");
        EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), kEarlierReport);
        return;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), zeroReport());
}

namespace {

// A row's name as a test's: its words joined by underscores.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    std::string name;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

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
    expectOneLineFailure(run, std::string("Error: ") + c.file + ": " + std::strerror(EACCES) + "\r\n");
    if (c.earlierReport) {
        EXPECT_EQ(readWholeFile(dir_.path() / "save.txt"), kEarlierReport);
    } else {
        EXPECT_FALSE(fs::exists(dir_.path() / "save.txt"));
    }
}

// Set-ups a user or another program can leave behind: each must end within
// its time bound, with status 0 or 1, the one error line where standard
// error can be read, and the save file as it was.
namespace {

constexpr std::string_view kNotAFile = "Error: save.txt: Is not a regular file; nothing was written\r\n";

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
         std::string("Error: save.txt: ") + std::strerror(EFBIG) + "\r\n",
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
         "Error: buf error\r\n",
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
         std::string(kNotAFile),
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
         std::string(kNotAFile),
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
         std::string(kNotAFile),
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
        const std::string err = testingWindowsBuild() && c.windowsCode != 0
            ? "Error: save.txt: " + systemText(0, c.windowsCode) + "\r\n"
            : c.err;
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

// save.txt relinked to savedata over and over beside the runs, as a script
// gone wrong or a hostile user can: a look-up of the name before an open
// can't tell whether the open made the file, so each run must learn that
// from the open itself. Whatever each run ends with, the save is unchanged.
TEST(Hostile, ASaveRelinkedAsTheReportDuringRunsIsNeverEmptied)
{
    const std::string saveFile = zlibStream(recordBytes({}));
    ScratchDir dir;
    writeFile(dir.path() / "savedata", saveFile);
    const pid_t relinker = ::fork();
    ASSERT_GE(relinker, 0);
    if (relinker == 0) {
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(1);
        // Each call fails as often as not (the name taken, or gone): what
        // they answer is of no use here, and glibc's hardened headers warn
        // where it is dropped by a cast alone.
        for (;;) {
            [[maybe_unused]] const int unlinked = ::unlink("save.txt");
            [[maybe_unused]] const int linked = ::link("savedata", "save.txt");
        }
    }
    constexpr int kRuns = 30;
    int destroyed = 0;
    for (int run = 1; run <= kRuns && destroyed == 0; ++run) {
        const RunResult result = runProgram(dir.path(), {.timeLimitSeconds = 60});
        EXPECT_FALSE(result.timedOut) << "run " << run;
        EXPECT_TRUE(result.status == 0 || result.status == 1) << "run " << run << ": " << result.status;
        if (readWholeFile(dir.path() / "savedata") != saveFile) {
            ++destroyed;
            ADD_FAILURE() << "run " << run << " changed the save (status " << result.status << ", " << result.err
                          << ")";
        }
    }
    ::kill(relinker, SIGKILL);
    ::waitpid(relinker, nullptr, 0);
}

namespace {

// Holds save.txt as another program can, for as long as it lives: an
// exclusive lock (flock) or a read lease natively, a writer sharing only
// reading under Wine.
class ReportLockedElsewhere {
public:
    explicit ReportLockedElsewhere(const fs::path& report)
    {
        file_ = ::open(report.c_str(), O_RDWR | O_CLOEXEC);
        if (file_ < 0 || ::flock(file_, LOCK_EX) != 0)
            throw std::runtime_error("could not lock " + report.string());
    }
    ~ReportLockedElsewhere() { ::close(file_); }
    ReportLockedElsewhere(const ReportLockedElsewhere&) = delete;
    ReportLockedElsewhere& operator=(const ReportLockedElsewhere&) = delete;

private:
    int file_ = -1;
};

// Holds a read lease on the report for as long as it lives, as a file
// server (Samba's oplocks) does, and gives it up half a second after the
// system tells it that a writer wants the file. Linux's leases.
class ReportLeasedElsewhere {
public:
    explicit ReportLeasedElsewhere(const fs::path& report)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        child_ = ::fork();
        if (child_ == 0) {
            sigset_t told;
            sigemptyset(&told);
            sigaddset(&told, SIGIO);
            ::sigprocmask(SIG_BLOCK, &told, nullptr);
            const int file = ::open(report.c_str(), O_RDONLY);
            const char leased = file >= 0 && ::fcntl(file, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &leased, 1);
            const timespec bound{60, 0};
            if (::sigtimedwait(&told, nullptr, &bound) == SIGIO) {
                ::usleep(500000);
                ::fcntl(file, F_SETLEASE, F_UNLCK);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char leased = 'n';
        const bool told = ::read(ready[0], &leased, 1) == 1;
        ::close(ready[0]);
        if (child_ < 0 || !told || leased != 'y')
            throw std::runtime_error("could not take a lease on " + report.string());
    }
    ~ReportLeasedElsewhere()
    {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    ReportLeasedElsewhere(const ReportLeasedElsewhere&) = delete;
    ReportLeasedElsewhere& operator=(const ReportLeasedElsewhere&) = delete;

private:
    pid_t child_ = -1;
};

// A terminal's text without the escape sequences (ESC [ ... letter) that a
// console program such as Wine's uses to hide the cursor or clear a line.
std::string withoutEscapeSequences(const std::string& text)
{
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\x1B' || at + 1 >= text.size() || text[at + 1] != '[') {
            plain += text[at];
            continue;
        }
        at += 2;
        while (at < text.size() && !std::isalpha(static_cast<unsigned char>(text[at])))
            ++at;
    }
    return plain;
}

// Tells when a process closes a file it wrote in a folder: a run's new
// report, closed just before the run renames it onto save.txt (its first
// try, where another program holds save.txt). For the native program and
// the Windows one alike, without a switch in either.
class ClosedIn {
public:
    explicit ClosedIn(const fs::path& folder) : watch_(::inotify_init1(IN_CLOEXEC))
    {
        if (watch_ >= 0 && ::inotify_add_watch(watch_, folder.c_str(), IN_CLOSE_WRITE) >= 0)
            return;
        if (watch_ >= 0)
            ::close(watch_);
        throw std::runtime_error("can't watch " + folder.string());
    }
    ~ClosedIn() { ::close(watch_); }
    ClosedIn(const ClosedIn&) = delete;
    ClosedIn& operator=(const ClosedIn&) = delete;

    // Waits for the next close of a file written whose name begins with
    // `prefix`, for at most 60 s.
    bool next(const std::string& prefix)
    {
        for (;;) {
            while (!pending_.empty()) {
                const std::string closed = pending_.front();
                pending_.erase(pending_.begin());
                if (closed.starts_with(prefix))
                    return true;
            }
            pollfd ready{watch_, POLLIN, 0};
            if (::poll(&ready, 1, 60000) != 1)
                return false;
            alignas(inotify_event) char events[4096];
            const ssize_t got = ::read(watch_, events, sizeof events);
            if (got <= 0)
                return false;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0)
                    pending_.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int watch_;
    std::vector<std::string> pending_;
};

// A run's new report: save.txt, a dot, and the rest of its name.
constexpr const char* kNewReport = "save.txt.";

// What a run left behind of its own beside save.txt.
std::vector<std::string> newReportsIn(const fs::path& folder)
{
    std::vector<std::string> left;
    for (const std::string& name : namesIn(folder))
        if (name.starts_with(kNewReport))
            left.push_back(name);
    return left;
}

// The program run under strace, which changes each use of `call` as
// `injection` says (its -e inject=CALL:INJECTION), standing in for a
// moment a real file system or a scheduler could make.
RunOptions underStrace(const std::string& call, const std::string& injection)
{
    RunOptions options{.arguments = {"-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                     "inject=" + call + ":" + injection, "--", programCommand().front()},
                       .program = "strace",
                       .timeLimitSeconds = 60};
#ifdef SAVEDUMP_SANITIZED
    // LeakSanitizer can't run under ptrace.
    options.environment = {"ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=0:exitcode=23"};
#endif
    return options;
}

} // namespace

// Another program holding save.txt. Natively a rename is refused for no one,
// so neither a lock nor a lease holds a run: it ends at once with its
// report. Windows can't replace a file another program holds open: the run
// tries again, silently, for about a second, and past that ends with one
// line and leaves the file alone. The holder is never refused anything
// meanwhile: the run opens nothing of save.txt.
namespace {

constexpr std::string_view kHeld = "Error: save.txt: Is held open by another program; nothing was written\r\n";

// What happens once the run has begun trying: nothing (the holder keeps the
// file for good); the holder lets go after 300 ms; the holder moves the file
// it holds away (to backup.txt); the run is stopped (Ctrl-Z), the holder
// lets go, and the run goes on past the bound.
enum class Then { Nothing, LetGoAt300, MovedAwayByTheHolder, StoppedPastTheBoundLetGo };
enum class Holder { Lock, Lease, WindowsWriter };

struct Wait {
    const char* name;
    Holder holder;
    RunOptions options;
    Then then;
    int status;
    std::string err;
};

void PrintTo(const Wait& row, std::ostream* out) { *out << row.name; }

std::vector<Wait> waits()
{
    const std::string held(kHeld);
    const RunOptions terminal{.standardError = StandardError::Terminal, .terminalColumns = 80};
    return {
        {"locked by another, natively", Holder::Lock, {}, Then::Nothing, 0, ""},
        {"leased by another, natively", Holder::Lease, {}, Then::Nothing, 0, ""},
        {"held for good", Holder::WindowsWriter, {}, Then::Nothing, 1, held},
        {"held for good, on a terminal", Holder::WindowsWriter, terminal, Then::Nothing, 1, held},
        {"let go at 300 ms", Holder::WindowsWriter, {}, Then::LetGoAt300, 0, ""},
        {"moved away by its holder", Holder::WindowsWriter, {}, Then::MovedAwayByTheHolder, 0, ""},
        {"stopped past the bound, let go meanwhile", Holder::WindowsWriter, terminal, Then::StoppedPastTheBoundLetGo, 0,
         ""},
    };
}

} // namespace

class TheReportHeldElsewhere : public testing::TestWithParam<Wait> {};
INSTANTIATE_TEST_SUITE_P(Hostile, TheReportHeldElsewhere, testing::ValuesIn(waits()), rowName<Wait>);

TEST_P(TheReportHeldElsewhere, HoldsARunOnlyOnWindowsAndBriefly)
{
    const Wait& c = GetParam();
    if (testingWindowsBuild() != (c.holder == Holder::WindowsWriter))
        GTEST_SKIP() << (testingWindowsBuild() ? "a lock or a lease of Linux's, which Windows programs don't take"
                                               : "Windows' refusal to replace a file held open");
    const std::string saveFile = zlibStream(recordBytes({}));
    ScratchDir dir;
    writeFile(dir.path() / "savedata", saveFile);
    writeFile(dir.path() / "save.txt", kEarlierReport);
    const fs::path report = dir.path() / "save.txt";
    std::unique_ptr<ReportLockedElsewhere> locker;
    std::unique_ptr<ReportLeasedElsewhere> leaser;
    std::unique_ptr<HeldForWriting> holder;
    switch (c.holder) {
    case Holder::Lock: locker = std::make_unique<ReportLockedElsewhere>(report); break;
    case Holder::Lease: leaser = std::make_unique<ReportLeasedElsewhere>(report); break;
    case Holder::WindowsWriter:
        holder = std::make_unique<HeldForWriting>(
            "Z:" + report.string(),
            c.then == Then::MovedAwayByTheHolder ? Holding::ThenMovedTo : Holding::SharingReading,
            "Z:" + (dir.path() / "backup.txt").string(), c.then == Then::LetGoAt300 ? 300 : 0);
        break;
    }
    ClosedIn closes(dir.path());
    RunOptions options = c.options;
    options.timeLimitSeconds = 60;
    BackgroundRun run(dir.path(), options);
    ASSERT_TRUE(closes.next(kNewReport)) << "the run never wrote its report";
    switch (c.then) {
    case Then::Nothing:
    case Then::LetGoAt300: break;
    case Then::MovedAwayByTheHolder:
        ::usleep(300000); // the run is trying again by now
        EXPECT_EQ(holder->moveNow(), "moved") << "the holder was refused its own move while the run waited";
        break;
    case Then::StoppedPastTheBoundLetGo:
        // The program's own process: Wine runs it in the process its command
        // starts.
        ::kill(run.processId(), SIGSTOP);
        holder.reset();
        ::usleep(1500000);
        ::kill(run.processId(), SIGCONT);
        break;
    }
    const RunResult result = run.finish();
    holder.reset();
    ASSERT_FALSE(result.timedOut) << "still waiting after 60 s";
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    if (c.options.standardError != StandardError::Terminal || !testingWindowsBuild()) {
        EXPECT_EQ(result.err, c.err);
    } else { // Wine draws the console: the same words, with its own escapes
        EXPECT_EQ(withoutEscapeSequences(result.err), c.err);
    }
    EXPECT_EQ(readWholeFile(report), c.status == 0 ? zeroReport() : std::string(kEarlierReport));
    EXPECT_EQ(readWholeFile(dir.path() / "savedata"), saveFile);
    if (c.then == Then::MovedAwayByTheHolder) {
        EXPECT_EQ(readWholeFile(dir.path() / "backup.txt"), kEarlierReport) << "the report went into the moved file";
    }
    EXPECT_EQ(newReportsIn(dir.path()), std::vector<std::string>{}) << "a new report was left behind";
}

// A fault as the report's write returns, before the run has kept how much
// it took: the fault handler writes only what no write has taken, so the
// report is whole and there once. The injection build holds the run just
// after its first write (the report's: a run that ends well writes nothing
// else), and the test sends the fault meanwhile.
TEST(Hostile, AFaultAsTheReportsWriteReturnsLeavesOneReport)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "the injection build is a native program; on Windows the same moment is a row of the unit "
                        "table ReportFile.AFaultAtAnyMomentLeavesOneWholeReportOrTheEarlierOne";
    ScratchDir dir;
    const fs::path folder = dir.path() / "folder";
    const fs::path signals = dir.path() / "signals";
    fs::create_directory(folder);
    fs::create_directory(signals);
    const std::string report = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");
    writeFile(folder / "savedata", readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata"));
    writeFile(folder / "save.txt", kEarlierReport);
    RunOptions options{.program = SAVEDUMP_INJECT_PROGRAM, .timeLimitSeconds = 60};
    options.environment = {"SAVEDUMP_HOLD_AFTER=write:1:" + signals.string()};
    BackgroundRun run(folder, options);
    for (int waited = 0; waited < 6000 && !fs::exists(signals / "held") && !run.ended(); ++waited)
        ::usleep(5000);
    ASSERT_TRUE(fs::exists(signals / "held")) << "never held after the report's write";
    ::kill(run.processId(), SIGSEGV);
    const RunResult result = run.finish();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: Access Violation\r\n");
    EXPECT_EQ(readWholeFile(folder / "save.txt"), report);
    EXPECT_EQ(newReportsIn(folder), std::vector<std::string>{});
}

// A failing run finishes its report before it writes its error line: the
// lines it read are in save.txt while it still waits to write its line
// (standard error a full pipe that nobody reads, as a terminal stopped with
// Ctrl-S would wait), and another run meanwhile writes its own.
TEST(Hostile, AFailingRunFinishesTheReportBeforeItsErrorLine)
{
    const std::string goodSave = zlibStream(recordBytes({}));
    ScratchDir dir;
    const std::string shortRecord = recordBytes({}).substr(0, 75); // ends inside the record
    writeFile(dir.path() / "savedata", zlibStream(shortRecord));
    writeFile(dir.path() / "save.txt", kEarlierReport);
    BackgroundRun first(dir.path(), {.standardError = StandardError::FullPipe, .timeLimitSeconds = 60});
    const std::string shortReport = expectedRun(shortRecord).report;
    bool written = false;
    for (int waited = 0; waited < 3000 && !written && !first.ended(); ++waited) {
        ::usleep(10000);
        written = readWholeFile(dir.path() / "save.txt") == shortReport;
    }
    EXPECT_TRUE(written) << "the lines read were not in save.txt while the error line waited";
    EXPECT_FALSE(first.ended()) << "the error line did not wait: standard error was not full";

    writeFile(dir.path() / "savedata.new", goodSave);
    fs::rename(dir.path() / "savedata.new", dir.path() / "savedata"); // as a game saves
    const RunResult second = runProgram(dir.path(), {.timeLimitSeconds = 30});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), zeroReport());

    (void)first.errorSoFar(); // the pipe read: the first run's line gets through
    const RunResult firstResult = first.finish();
    ASSERT_FALSE(firstResult.timedOut);
    EXPECT_EQ(firstResult.status, 1);
    const std::string line = "Error: " + boundsError(kU8Line) + "\r\n";
    EXPECT_TRUE(firstResult.err.ends_with(line)) << firstResult.err.substr(firstResult.err.size() - line.size());
}

// A game saving by rename beside runs. While a run waits for a save.txt
// that another program holds (Windows), it opens nothing of the save, so
// every save of the game's goes through; and where save.txt is another name
// of the game's new save, or a link to it, the report replaces the name and
// never goes into the save, however the rename and the run meet. The run
// is held at its last step: natively by strace at the rename, on Windows
// stopped as its new report is closed.
TEST(Hostile, TheGameSavesByRenameBesideRuns)
{
    if (testingWindowsBuild()) {
        ScratchDir dir;
        writeFile(dir.path() / "savedata", zlibStream(recordBytes({})));
        writeFile(dir.path() / "save.txt", kEarlierReport);
        HeldForWriting holder("Z:" + (dir.path() / "save.txt").string(), Holding::SharingReading);
        ClosedIn closes(dir.path());
        for (int round = 0; round < 2; ++round) {
            BackgroundRun run(dir.path(), {.timeLimitSeconds = 60});
            ASSERT_TRUE(closes.next(kNewReport)) << "the run never wrote its report";
            // The run has loaded the save and waits for save.txt.
            std::vector<std::string> words =
                windowsHelperCommand({"saves", "Z:" + (dir.path() / "savedata").string(), "50"});
            const RunResult game = runCommand(words, dir.path(), {});
            EXPECT_EQ(game.status, 0);
            EXPECT_EQ(game.out, "0") << "saves refused while a run waited";
            const RunResult ended = run.finish();
            EXPECT_EQ(ended.err, kHeld);
        }
        EXPECT_EQ(readWholeFile(dir.path() / "savedata"), zlibStream(recordBytes({})));
        return;
    }
    for (const bool symbolic : {false, true}) {
        SCOPED_TRACE(symbolic ? "save.txt a symbolic link to the new save" : "save.txt another name of the new save");
        const std::string oldSave = zlibStream(recordBytes({}));
        const std::string newSave = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
        ScratchDir dir;
        writeFile(dir.path() / "savedata", oldSave);
        writeFile(dir.path() / "savedata.new", newSave);
        if (symbolic)
            fs::create_symlink("savedata.new", dir.path() / "save.txt");
        else
            fs::create_hard_link(dir.path() / "savedata.new", dir.path() / "save.txt");
        ClosedIn closes(dir.path());
        BackgroundRun run(dir.path(), underStrace("rename", "delay_enter=1500000"));
        ASSERT_TRUE(closes.next(kNewReport)) << "the run never wrote its report";
        fs::rename(dir.path() / "savedata.new", dir.path() / "savedata"); // the game saves
        const RunResult result = run.finish();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readWholeFile(dir.path() / "savedata"), newSave) << "the game's new save was written";
        EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), zeroReport());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "save.txt")));
    }
}

// What a file system can answer that a local disk never does, with strace
// and the injection build standing in for it: no locks at all (NFS without
// its lock manager, some FUSE mounts), where the save is read and the
// report written as anywhere else; a write that takes no byte and reports
// no error, which must end the run rather than be tried again for ever, and
// keep the earlier report.
TEST(Hostile, FileSystemsThatAnswerOddlyEndCleanly)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "strace changes the answers of Linux's calls; it can't stand in for a Windows file system "
                        "(each call failing runs on Windows in the unit table ReportFile)";
    const std::string saveFile = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::string complete = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");
    // What a file system without locks answers the loader's lock on the save.
    for (const char* noLocks : {"ENOLCK", "EOPNOTSUPP", "EINVAL", "ENOSYS"}) {
        ScratchDir dir;
        writeFile(dir.path() / "savedata", saveFile);
        writeFile(dir.path() / "save.txt", kEarlierReport);
        RunOptions options = underStrace("flock", std::string("error=") + noLocks);
        options.timeLimitSeconds = 30;
        const RunResult run = runProgram(dir.path(), options);
        ASSERT_FALSE(run.timedOut) << noLocks << ": still running after 30 s";
        EXPECT_EQ(run.status, 0) << noLocks << ": " << run.err;
        EXPECT_EQ(run.err, "") << noLocks;
        EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), complete) << noLocks;
    }

    // The report's write is the run's first; the injection build answers it
    // (strace would answer the sanitizers' own writes first).
    ScratchDir dir;
    writeFile(dir.path() / "savedata", saveFile);
    writeFile(dir.path() / "save.txt", kEarlierReport);
    const RunResult run = runProgram(dir.path(),
                                     {.program = SAVEDUMP_INJECT_PROGRAM,
                                      .timeLimitSeconds = 30,
                                      .environment = {"SAVEDUMP_INJECT=write:1", "SAVEDUMP_INJECT_NOTHING=1"}});
    ASSERT_FALSE(run.timedOut) << "a write of no bytes: still running after 30 s";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Error: save.txt: ") + std::strerror(EIO) + "\r\n");
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), kEarlierReport);
    EXPECT_EQ(newReportsIn(dir.path()), std::vector<std::string>{});
}

// A run held at a chosen call by the injection build (SAVEDUMP_HOLD), while
// the test changes the folder under it: what a game saving, a watcher script
// or a second click can do at the worst moment.
class HeldRun : public testing::Test {
protected:
    void SetUp() override
    {
        if (testingWindowsBuild())
            GTEST_SKIP() << "a run is held at a call by the injection build, which wraps the C library's calls with "
                            "the GNU linker: a native build only; on Windows the orderings these set up (two runs "
                            "at once, the loaded save under the report's name) run in the unit table ReportFile";
        fs::create_directory(folder_);
        fs::create_directory(signals_);
    }

    // Starts the injection build in the folder, held just before the given
    // use of a call, and returns once it is held there.
    std::unique_ptr<BackgroundRun> startHeldAt(const std::string& callAndUse)
    {
        RunOptions options{.program = SAVEDUMP_INJECT_PROGRAM, .timeLimitSeconds = 60};
        options.environment = {"SAVEDUMP_HOLD=" + callAndUse + ":" + signals_.string()};
        auto run = std::make_unique<BackgroundRun>(folder_, options);
        EXPECT_TRUE(waitFor([&] { return fs::exists(signals_ / "held") || run->ended(); }))
            << "not held at " << callAndUse;
        EXPECT_FALSE(run->ended()) << "ended before it reached " << callAndUse;
        return run;
    }

    // By renaming the run's own marker: a new file here could take the
    // number of a file the test just freed, which a test may need free.
    void letGo() { fs::rename(signals_ / "held", signals_ / "go"); }

    // Polls `done` until it holds, for at most 30 s.
    static bool waitFor(const std::function<bool()>& done)
    {
        for (int waited = 0; waited < 6000; ++waited) {
            if (done())
                return true;
            ::usleep(5000);
        }
        return false;
    }

    ScratchDir dir_;
    fs::path folder_ = dir_.path() / "folder";
    fs::path signals_ = dir_.path() / "signals";
};

namespace {

} // namespace

// Two runs at once never wait for each other and never mix: each writes a
// file of its own, and save.txt is always one whole report, the last one
// to be finished.
TEST_F(HeldRun, TwoOverlappingRunsLeaveOneWholeReport)
{
    const std::string firstSave = zlibStream(recordBytes({}));
    const std::string secondSave = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::string secondReport = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");
    writeFile(folder_ / "savedata", firstSave);
    writeFile(folder_ / "save.txt", kEarlierReport);

    // The first run has made its new report and is about to write it.
    auto first = startHeldAt("write:1");
    writeFile(folder_ / "savedata.new", secondSave);
    fs::rename(folder_ / "savedata.new", folder_ / "savedata"); // as a game saves
    const RunResult secondRun = runProgram(folder_, {.timeLimitSeconds = 60});
    EXPECT_FALSE(first->ended());
    EXPECT_EQ(secondRun.status, 0) << secondRun.err;
    EXPECT_EQ(readWholeFile(folder_ / "save.txt"), secondReport) << "the second run waited for the first";
    letGo();

    const RunResult firstRun = first->finish();
    EXPECT_EQ(firstRun.status, 0) << firstRun.err;
    EXPECT_EQ(firstRun.err + secondRun.err, "");
    EXPECT_EQ(readWholeFile(folder_ / "save.txt"), zeroReport());
    EXPECT_EQ(newReportsIn(folder_), std::vector<std::string>{});
}

TEST_F(HeldRun, TheLoadedSaveIsNeverTheReportWhereverItsNameHasGone)
{
    const std::string saveFile = zlibStream(recordBytes({}));
    writeFile(folder_ / "savedata", saveFile);
    fs::create_hard_link(folder_ / "savedata", folder_ / "save.txt");

    // Loaded, and about to make its new report; meanwhile the name savedata
    // is taken away, as a game does for a moment while it saves. save.txt,
    // the loaded file's last name, is replaced by the report.
    auto run = startHeldAt("open:2");
    fs::rename(folder_ / "savedata", folder_ / "savedata.old");
    letGo();

    const RunResult result = run->finish();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(folder_ / "savedata.old"), saveFile);
    EXPECT_EQ(readWholeFile(folder_ / "save.txt"), zeroReport());
}

TEST_F(HeldRun, ANewReportIsNeverTakenForTheSaveThatWasReplaced)
{
    // The game saves by renaming a new file over the one the run loaded, so
    // the loaded file's last name is gone; a file system may hand its number
    // to the next new file, here save.txt, which must not be taken for the
    // loaded save. Whether it does is the file system's choice, so a few
    // tries are made.
    const std::string loadedSave = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::string report = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");
    for (int attempt = 1; attempt <= 5; ++attempt) {
        fs::remove_all(folder_);
        fs::remove_all(signals_);
        fs::create_directory(folder_);
        fs::create_directory(signals_);
        writeFile(folder_ / "savedata", loadedSave);

        auto run = startHeldAt("open:2"); // loaded, about to create save.txt
        writeFile(folder_ / "savedata.new", zlibStream(recordBytes({})));
        fs::rename(folder_ / "savedata.new", folder_ / "savedata");
        letGo();

        const RunResult result = run->finish();
        EXPECT_EQ(result.status, 0) << "try " << attempt << ": " << result.err;
        EXPECT_EQ(readWholeFile(folder_ / "save.txt"), report) << "try " << attempt;
    }
}
