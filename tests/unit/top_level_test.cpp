// The top-level handler and the end of the process, run in child processes:
// each job below ends the process the way the shipped program would.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
#include <float.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/resource.h>
#endif

#include "driver/errors.h"
#include "driver/top_level.h"
#include "messages.h"
#include "record/report_stream.h"
#include "scratch_dir.h"

using testing::ExitedWithCode;

namespace {

// What the death test sees of the child's standard error. On Windows it is
// read back in text mode, which turns each CR LF into LF; the bytes the
// program writes there are checked by the end-to-end suite instead.
testing::Matcher<const std::string&> Eq(std::string expected)
{
#ifdef _WIN32
    for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;)
        expected.erase(at, 1);
#endif
    return testing::Eq(std::move(expected));
}

// A folder of this test's own that its death test's child finds again. On
// Windows the child runs the test from its start in a new process, so the
// parent hands the folder's path down in the environment; a fixed name would
// be shared with the other tests that ctest runs beside this one, and with
// other trees' and clones' runs.
class ChildVisibleDir {
public:
    ChildVisibleDir()
    {
        if (const char* inherited = std::getenv(kVariable); inherited && *inherited) {
            path_ = inherited; // the child: the parent owns the folder
            return;
        }
        path_ = makeUniqueDirectory("top-level");
        owner_ = true;
        setVariable(path_.string().c_str());
    }
    ~ChildVisibleDir()
    {
        if (!owner_)
            return;
        setVariable("");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ChildVisibleDir(const ChildVisibleDir&) = delete;
    ChildVisibleDir& operator=(const ChildVisibleDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Where the child finds it, from inside the death test.
    static std::filesystem::path inChild() { return std::getenv(kVariable); }

private:
    static constexpr const char* kVariable = "SAVEDUMP_TEST_CHILD_DIR";

    static void setVariable(const char* value)
    {
#ifdef _WIN32
        _putenv_s(kVariable, value);
#else
        setenv(kVariable, value, 1);
#endif
    }

    std::filesystem::path path_;
    bool owner_ = false;
};

int throwingJob() { throw FileException("savedata", 2); }

int multiLineJob() { throw Exception("first\nsecond"); }

int succeedingJob() { return 0; }

// The faults below are deliberate: the sanitizers must let them reach the
// processor rather than report them first.
#define DELIBERATE_FAULT __attribute__((noinline, no_sanitize("undefined", "address")))

volatile int zero = 0;
volatile int seven = 7;
volatile double zeroPoint = 0.0;

DELIBERATE_FAULT int nullAccessJob()
{
    volatile int* volatile nowhere = nullptr;
    return *nowhere; // NOLINT(clang-analyzer-core.NullDereference): the fault under test
}

DELIBERATE_FAULT int integerDivideJob() { return seven / zero; }

DELIBERATE_FAULT int floatDivideJob()
{
#ifdef _WIN32
    unsigned int ignored;
    _controlfp_s(&ignored, _controlfp(0, 0) & ~static_cast<unsigned>(_EM_ZERODIVIDE), _MCW_EM);
#else
    feenableexcept(FE_DIVBYZERO);
#endif
    volatile double result = 1.0 / zeroPoint;
    return static_cast<int>(result);
}

DELIBERATE_FAULT int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (zero != 0) // never: the recursion runs until the stack is gone
        return 0;
    return recurse(depth + 1) + frame[0];
}

int runawayRecursionJob() { return recurse(0); }

// Writes part of a report, then fails in the given way.
template <int (*failure)()>
int reportThenFail()
{
    std::filesystem::current_path(ChildVisibleDir::inChild());
    reportStream().create("save.txt");
    constexpr std::string_view lines = "Max Zanki:1\r\nMax Bomb:2\r\n";
    reportStream().commit(std::copy(lines.begin(), lines.end(), reportStream().room(lines.size())));
    return failure();
}

// Writes part of a report, then is told to stop from outside: Ctrl-C on a
// console of its own on Windows, SIGTERM on POSIX. The handler ends the
// process; the job never returns.
int reportThenStop()
{
    std::filesystem::current_path(ChildVisibleDir::inChild());
    reportStream().create("save.txt");
    constexpr std::string_view lines = "Max Zanki:1\r\n";
    reportStream().commit(std::copy(lines.begin(), lines.end(), reportStream().room(lines.size())));
#ifdef _WIN32
    // A console of its own: the one a test inherits may be one that takes no
    // events (Wine's, for a program started from a pipe).
    ::FreeConsole();
    ::AllocConsole();
    ::SetConsoleCtrlHandler(nullptr, FALSE); // Ctrl-C not ignored, whatever the parent said
    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    ::Sleep(30000); // the handler ends the process meanwhile, on a thread of its own
#else
    (void)::raise(SIGTERM);
#endif
    return 0;
}

// What ends the process on a stop: the signal itself on POSIX, so that its
// parent sees it; the system's code for Ctrl-C on Windows.
#ifdef _WIN32
ExitedWithCode stopped() { return ExitedWithCode(static_cast<int>(0xC000013A)); }
#else
testing::KilledBySignal stopped() { return testing::KilledBySignal(SIGTERM); }
#endif

} // namespace

TEST(TopLevel, SuccessEndsWithStatusZeroAndNoOutput)
{
    EXPECT_EXIT(runProgram(succeedingJob), ExitedWithCode(0), Eq(""));
}

TEST(TopLevel, AnErrorIsOneLineAndStatusOne)
{
    EXPECT_EXIT(runProgram(throwingJob), ExitedWithCode(1), Eq(errorLine(FileException("savedata", 2).message())));
    EXPECT_EXIT(runProgram(multiLineJob), ExitedWithCode(1), Eq("Error: first\r\nsecond\r\n"));
}

TEST(TopLevel, ProcessorFaultsBecomeTheirMessages)
{
    EXPECT_EXIT(runProgram(nullAccessJob), ExitedWithCode(1), Eq(errorLine(kAccessViolation)));
    EXPECT_EXIT(runProgram(integerDivideJob), ExitedWithCode(1), Eq(errorLine(kIntegerDivideByZero)));
}

TEST(TopLevel, ARunawayRecursionBecomesAStackOverflow)
{
#ifdef _WIN32
    // Wine's own version where the test runs under it (ntdll says), else
    // none. Wine 10 ends the process itself when an overflow leaves it too
    // little stack to report the exception ("virtual_setup_exception stack
    // overflow"), before any handler of the program runs (seen with 10.0;
    // 8.0 reports it to them).
    using WineVersion = const char*(CDECL*)();
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    const auto wineVersion = ntdll
        ? reinterpret_cast<WineVersion>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "wine_get_version")))
        : nullptr;
    if (wineVersion && std::atoi(wineVersion()) >= 10)
        GTEST_SKIP() << "Wine " << wineVersion() << " ends the process on a stack overflow before the program's "
                     << "handlers run (Wine 8 reports it to them)";
#endif
    EXPECT_EXIT(runProgram(runawayRecursionJob), ExitedWithCode(1), Eq(errorLine(kStackOverflow)));
}

#ifndef _WIN32
// Where the stack has no limit (ulimit -s unlimited), its bounds are asked
// of the thread's attributes instead: an overflow there is still told.
// The stack then grows until it meets the next mapping below it, which here
// is one the test places 32 MiB down, so that the overflow comes without
// taking all of the machine's memory on the way. Well under 64 MiB: the
// thread's attributes then give the stack as reaching down to that
// mapping, and AddressSanitizer, asked to clear a stack of more than 64 MiB
// as the handler ends the process, warns on standard error instead, which
// a floor at 64 MiB met in a run in twenty, by where the stack's top fell.
namespace {
void runawayRecursionWithoutAStackLimit()
{
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_STACK, &unlimited) != 0)
        return;
    // This frame's own address on the stack: a local's may lie elsewhere
    // (AddressSanitizer moves locals to a stack of its own on the heap).
    const std::uintptr_t below =
        (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - (std::uintptr_t{32} << 20)) &
        ~std::uintptr_t{0xFFFF};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address to map at, not an object's
    void* const floor = ::mmap(reinterpret_cast<void*>(below), 1 << 16, PROT_NONE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (floor == MAP_FAILED)
        return;
    runProgram(runawayRecursionJob);
}
} // namespace

TEST(TopLevel, AStackWithoutALimitOverflowsAsAStackOverflow)
{
    rlimit current{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &current), 0);
    if (current.rlim_max != RLIM_INFINITY)
        GTEST_SKIP() << "the stack's hard limit can't be lifted here";
    EXPECT_EXIT(runawayRecursionWithoutAStackLimit(), ExitedWithCode(1), Eq(errorLine(kStackOverflow)));
}
#endif

TEST(TopLevel, ATrappedFloatDivisionBecomesItsMessage)
{
    // The tests' Wine command sets this where it runs the program under
    // qemu's user mode, which never raises an unmasked x87 or SSE exception.
    if (std::getenv("SAVEDUMP_EMULATED_CPU"))
        GTEST_SKIP() << "an emulated processor (qemu user mode) raises no floating-point exceptions; "
                        "the 64-bit Windows build and the native builds run this";
    EXPECT_EXIT(runProgram(floatDivideJob), ExitedWithCode(1), Eq(errorLine(kFloatDivideByZero)));
}

// One death test each: on Windows the child re-runs the test body up to its
// own death test, so nothing may follow a death test that the child mustn't do.
TEST(TopLevel, ReportLinesWrittenBeforeAnErrorReachTheFile)
{
    const ChildVisibleDir dir;
    EXPECT_EXIT(runProgram(reportThenFail<throwingJob>), ExitedWithCode(1), testing::StartsWith("Error: savedata: "));
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), "Max Zanki:1\r\nMax Bomb:2\r\n");
}

TEST(TopLevel, ReportLinesWrittenBeforeAProcessorFaultReachTheFile)
{
    const ChildVisibleDir dir;
    EXPECT_EXIT(runProgram(reportThenFail<nullAccessJob>), ExitedWithCode(1), Eq(errorLine(kAccessViolation)));
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), "Max Zanki:1\r\nMax Bomb:2\r\n");
}

// A stop in the middle of the report leaves nothing half made: the new file
// is removed, the earlier report stays, nothing is said.
TEST(TopLevel, AStopMidReportLeavesTheEarlierReportAndNoNewFile)
{
    const ChildVisibleDir dir;
    writeFile(dir.path() / "save.txt", "an earlier report");
    EXPECT_EXIT(runProgram(reportThenStop), stopped(), Eq(""));
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), "an earlier report");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"save.txt"});
}

// A failed run keeps its window open only where the window is its own and
// can be seen: a double-click's console. The end-to-end suite runs the
// Windows program in each console a run can meet: its own, one cmd shares
// and a hidden one (the DoubleClick rows), and none (every other row, in a
// pipe). Before Windows XP the system can't count a console's processes,
// which no run here can meet: there the run takes the console for a
// shared one and ends at once.
TEST(TopLevel, AConsoleWhoseProcessesCantBeCountedIsTakenAsShared)
{
    EXPECT_FALSE(keepsFailureOnScreen({.errorIsConsole = true, .processes = 0, .windowShown = true}));
}

// The one line the program adds for a double-click's window, in the
// player's language where the console shows it: a Japanese Windows whose
// console is in code page 932.
TEST(TopLevel, TheWindowsLineAsksForTheKeyInThePlayersLanguage)
{
    platform::ConsoleFacts console{.errorIsConsole = true, .processes = 1, .windowShown = true};
    EXPECT_EQ(closingPrompt(console), kPressAKey);
    console.speaksJapanese = true;
    EXPECT_EQ(closingPrompt(console), kPressAKeyInJapanese);
}
