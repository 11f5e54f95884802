// How a run ends when it is told to stop, or faults, at any moment: it
// leaves no new file behind, ends as it was told (a signal's parent sees
// that signal), and writes at most one error line. Natively strace sends
// the signal at each system call of a run in turn.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "folder_checks.h"
#include "messages.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"
#include "windows_helper.h"

namespace fs = std::filesystem;

namespace {

// The program run by strace, with strace's own `-e` options. strace ends
// as the program does: by the same signal, where a signal ended it.
RunResult underStraceWith(const std::vector<std::string>& straceOptions, const fs::path& dir)
{
    std::vector<std::string> words = {"strace", "-qq", "-o", "/dev/null"};
    for (const std::string& option : straceOptions) {
        words.emplace_back("-e");
        words.push_back(option);
    }
    words.emplace_back("--");
    const std::vector<std::string> program = programCommand();
    words.insert(words.end(), program.begin(), program.end());
    return runCommand(words, dir, {.timeLimitSeconds = 60});
}

// Whether `err` is what strace writes when the program it runs ends by
// `signal` (the signal's name, as a shell says it), or nothing: nothing of
// the program's own.
bool signalSaid(const std::string& err, int signal)
{
    return err.empty() || err == std::string(::strsignal(signal)) + "\n";
}

bool skipNatively() { return testingWindowsBuild() || targetUnderTest() != "native"; }

// Where the tables below count a run's system calls and send a signal at
// the nth: the sanitizers' runtime makes calls of its own, many more than
// the program (a signal at each takes minutes), and writes of its own, so
// no count there names the program's call.
bool callsAreTheProgramsOwn()
{
#ifdef SAVEDUMP_SANITIZED
    return false;
#else
    return true;
#endif
}

// The system calls a whole run makes, in order, as strace names them.
std::vector<std::string> callsOfARun(const fs::path& dir)
{
    const fs::path log = dir / "calls.log";
    std::vector<std::string> words = {"strace", "-qq", "-o", log.string(), "--"};
    const std::vector<std::string> program = programCommand();
    words.insert(words.end(), program.begin(), program.end());
    const RunResult run = runCommand(words, dir, {.timeLimitSeconds = 60});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> calls;
    std::istringstream lines(readWholeFile(log));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t paren = line.find('(');
        if (paren != std::string::npos && paren > 0 && std::isalpha(static_cast<unsigned char>(line[0])))
            calls.push_back(line.substr(0, paren));
    }
    fs::remove(log);
    return calls;
}

} // namespace

// SIGINT, SIGTERM and SIGHUP sent at each system call of a run in turn,
// and a processor fault (SIGSEGV) the same way. strace sends each as the call
// begins, and the run meets it as the call returns: at the new file's open,
// the file exists and the run has no answer yet. A stop ends the run by its
// signal, saying nothing; a fault ends it with its one line and status 1.
// Either way save.txt is the earlier report or the whole new one, with no
// new file beside it. A signal that comes before the run's handlers are in
// place ends it by the signal alone, with nothing made; one that meets the
// run's very end (its exit begun) lets it end with status 0.
TEST(Stops, ASignalAtAnyCallLeavesNoNewFile)
{
    if (skipNatively())
        GTEST_SKIP() << "strace sends the signals natively; the Windows program's stops are its console's events";
    if (!callsAreTheProgramsOwn())
        GTEST_SKIP() << "the sanitizers' runtime makes calls of its own; the plain build runs this";
    const std::string save = zlibStream(recordBytes({}));
    std::vector<std::string> calls;
    {
        ScratchDir dir;
        layOut(dir, save);
        calls = callsOfARun(dir.path());
    }
    ASSERT_GT(calls.size(), 10u);
    int tried = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGSEGV}) {
        std::map<std::string, int> seen;
        for (const std::string& call : calls) {
            const int nth = ++seen[call];
            SCOPED_TRACE(call + " call " + std::to_string(nth) + ", signal " + std::to_string(signal));
            ScratchDir dir;
            layOut(dir, save);
            const RunResult run = underStraceWith(
                {"trace=" + call,
                 "inject=" + call + ":signal=" + std::to_string(signal) + ":when=" + std::to_string(nth)},
                dir.path());
            ++tried;
            const std::string report = readWholeFile(dir.path() / "save.txt");
            EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"savedata", "save.txt"})) << "a new file was left";
            if (run.status == 0) {
                EXPECT_EQ(report, zeroReport()) << "status 0 without the whole report";
                EXPECT_EQ(run.err, "");
            } else if (signal == SIGSEGV && run.status == 1) {
                // The lines written before the fault become save.txt: none
                // before the record is walked (it makes no system call), all
                // of them after.
                EXPECT_EQ(run.err, errorLine(kAccessViolation));
                EXPECT_TRUE(report == kEarlierReport || report.empty() || report == zeroReport()) << report;
            } else {
                EXPECT_TRUE(report == kEarlierReport || report == zeroReport()) << report;
                EXPECT_EQ(run.signal, signal) << "status " << run.status;
                EXPECT_TRUE(signalSaid(run.err, signal)) << run.err;
            }
        }
    }
    std::printf("signals sent: %d at %zu calls\n", tried, calls.size());
}

// One error line per run, whatever arrives: a second fault signal while the
// first is handled (SIGBUS as the fault's line is written), or a fault after
// the line was written, adds none.
TEST(Stops, ASecondFaultAddsNoSecondLine)
{
    if (skipNatively())
        GTEST_SKIP() << "strace sends the signals natively";
    if (!callsAreTheProgramsOwn())
        GTEST_SKIP() << "the sanitizers' runtime writes of its own; the plain build runs this";
    const struct {
        const char* name;
        bool save;
        std::vector<std::string> straceOptions;
        std::string err;
    } cases[] = {
        // The run's writes: the report (1), then the fault's line (2).
        {"SIGBUS within SIGSEGV's handler",
         true,
         {"trace=rename,write", "inject=rename:signal=SEGV:when=1", "inject=write:signal=BUS:when=2"},
         errorLine(kAccessViolation)},
        // No save: the first write is the error line.
        {"SIGSEGV after the error line",
         false,
         {"trace=write", "inject=write:signal=SEGV:when=1"},
         errorLine("savedata: " + systemText(ENOENT, 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.save)
            layOut(dir, zlibStream(recordBytes({})));
        const RunResult run = underStraceWith(c.straceOptions, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err) << "one line, the first failure's";
    }
}

// Runs stopped by a kill that can't be caught leave their new files; a run
// whose every name is taken by them says which files are in the way and
// what to do, and changes nothing. The run's own number decides its names,
// so it runs as the first process of a process namespace of its own: its
// number is 1.
TEST(Stops, EveryNameTakenByLeftoversIsSaidAndChangesNothing)
{
    if (skipNatively())
        GTEST_SKIP() << "a process namespace gives the native program a known process number";
    if (runCommand({"unshare", "--pid", "--fork", "--", "true"}, fs::current_path(), {}).status != 0)
        GTEST_SKIP() << "this process may not make a process namespace (needs root)";
    ScratchDir dir;
    layOut(dir, zlibStream(recordBytes({})));
    std::set<std::string> names = {"savedata", "save.txt"};
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string name = "save.txt.1" + (attempt > 1 ? "-" + std::to_string(attempt) : std::string()) + ".tmp";
        writeFile(dir.path() / name, "left by a killed run");
        names.insert(name);
    }
    std::vector<std::string> words = {"unshare", "--pid", "--fork", "--"};
    const std::vector<std::string> program = programCommand();
    words.insert(words.end(), program.begin(), program.end());
    const RunResult run = runCommand(words, dir.path(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, saveTxtErrorLine(kLeftoversInTheWay));
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), kEarlierReport);
    EXPECT_EQ(namesIn(dir.path()), names);
}

// Ctrl-C pressed in the exe's window while it works: the run removes its
// new file and ends as Ctrl-C ends a program. Another program holds
// save.txt, so the run is still trying its rename (for a second) when the
// helper, which sends Ctrl-C the moment the new file shows, reaches it.
TEST(Stops, CtrlCInTheWindowsConsoleLeavesNoNewFile)
{
    if (!testingWindowsBuild())
        GTEST_SKIP() << "a Windows console's Ctrl-C; natively the signals above";
    ScratchDir dir;
    layOut(dir, zlibStream(recordBytes({})));
    const HeldForWriting holder("Z:" + (dir.path() / "save.txt").string());
    const RunResult run = runCommand(windowsHelperCommand({"interrupt", windowsPath(programCommand().back())}),
                                     dir.path(), {.timeLimitSeconds = 60});
    ASSERT_EQ(run.status, 0) << "no new file showed, or the helper could not send Ctrl-C: " << run.err;
    EXPECT_EQ(run.out, std::to_string(0xC000013Au)) << "not ended as Ctrl-C ends a program";
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"savedata", "save.txt"})) << "a new file was left";
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), kEarlierReport);
}
