// Another program holding save.txt while a run writes its report: a lock
// or a lease natively, a Windows program holding it open under Wine, which
// lets go, moves it away, or keeps it for good.

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "folder_checks.h"
#include "folder_watch.h"
#include "messages.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"
#include "windows_helper.h"

namespace fs = std::filesystem;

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

} // namespace

// Another program holding save.txt. Natively a rename is refused for no one,
// so neither a lock nor a lease holds a run: it ends at once with its
// report. Windows can't replace a file another program holds open: the run
// tries again, silently, for about a second, and past that ends with one
// line and leaves the file alone. The holder is never refused anything
// meanwhile: the run opens nothing of save.txt.
namespace {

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
    const std::string held = saveTxtErrorLine(kHeldOpen);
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
