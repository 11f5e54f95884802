// Failures made up on cue by the injection build (savedump_inject) or
// strace: every file call and allocation of a complete run, made to fail in
// turn, each of which must end with one error line and status 1, or be
// absorbed into a complete run, lose nothing, and (in the sanitizer build)
// leak nothing; a fault sent as the report's write returns; and what a file
// system can answer that a local disk never does.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "folder_checks.h"
#include "messages.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

struct Injected {
    RunResult run;
    std::string report;
    bool fired = false;
    std::set<std::string> names; // what the folder holds afterwards
};

Injected runInjected(const std::string& saveFile, const std::string& plan)
{
    ScratchDir dir;
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    if (!saveFile.empty())
        writeFile(folder / "savedata", saveFile);
    writeFile(folder / "save.txt", kEarlierReport);
    const fs::path fired = dir.path() / "fired";

    ::setenv("SAVEDUMP_INJECT", plan.c_str(), 1);
    ::setenv("SAVEDUMP_INJECT_FIRED", fired.c_str(), 1);
    Injected result;
    result.run = runProgram(folder, {.program = SAVEDUMP_INJECT_PROGRAM});
    ::unsetenv("SAVEDUMP_INJECT");
    ::unsetenv("SAVEDUMP_INJECT_FIRED");
    result.report = readWholeFile(folder / "save.txt");
    result.fired = fs::exists(fired);
    result.names = namesIn(folder);
    return result;
}

class Injection : public testing::Test {
protected:
    void SetUp() override
    {
        if (testingWindowsBuild())
            GTEST_SKIP() << "the injection build wraps the C library's calls with the GNU linker: a native build "
                            "only (the report file's calls failing one by one run on Windows in the unit table "
                            "ReportFile)";
    }
};

} // namespace

TEST_F(Injection, EveryFailingCallEndsWithOneLineAndLosesNothing)
{
    const std::string saveFile = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::string complete = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");

    int walked = 0;
    int absorbed = 0;
    // The calls the shim wraps, as the build lists them.
    std::vector<std::string> calls;
    std::stringstream listed(SAVEDUMP_INJECTED_CALLS);
    for (std::string call; std::getline(listed, call, ',');)
        calls.push_back(call);
    ASSERT_GT(calls.size(), 5u);
    for (const std::string& call : calls) {
        for (int n = 1; n < 1000; ++n) {
            const std::string plan = call + ":" + std::to_string(n);
            const Injected injected = runInjected(saveFile, plan);
            if (!injected.fired) {
                // Past the last use of this call: a plain complete run.
                EXPECT_EQ(injected.run.status, 0) << plan;
                EXPECT_EQ(injected.run.err, "") << plan;
                EXPECT_EQ(injected.report, complete) << plan;
                break;
            }
            ++walked;
            if (injected.run.status == 0) {
                // A failure the program may absorb (a buffer that could not
                // be shrunk stays as it was, a new report that could not be
                // given the old one's permissions): then the run is complete.
                ++absorbed;
                EXPECT_EQ(injected.run.err, "") << plan;
                EXPECT_EQ(injected.report, complete) << plan;
                EXPECT_EQ(injected.names, (std::set<std::string>{"savedata", "save.txt"})) << plan;
                continue;
            }
            const std::string& err = injected.run.err;
            EXPECT_EQ(injected.run.status, 1) << plan << ": " << err;
            EXPECT_EQ(injected.run.out, "") << plan;
            EXPECT_TRUE(isOneErrorLine(err)) << plan << ": " << err;
            EXPECT_TRUE(reportIsSound(injected.report, complete)) << plan << ": " << injected.report;
            // A new report is left behind only where its removal failed.
            if (call != "unlink") {
                EXPECT_EQ(injected.names, (std::set<std::string>{"savedata", "save.txt"})) << plan;
            }
        }
    }
    std::printf("injection points walked: %d, of which absorbed: %d\n", walked, absorbed);
    EXPECT_GT(walked, 10);
}

TEST_F(Injection, AnErrorLineThatCantBeWrittenStillEndsWithStatusOne)
{
    // No save file, so the first write is the error line itself.
    const Injected injected = runInjected("", "write:1");
    EXPECT_TRUE(injected.fired);
    EXPECT_EQ(injected.run.status, 1);
    EXPECT_EQ(injected.run.err, "");
    EXPECT_EQ(injected.report, kEarlierReport);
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
    EXPECT_EQ(result.err, errorLine(kAccessViolation));
    EXPECT_EQ(readWholeFile(folder / "save.txt"), report);
    EXPECT_EQ(newReportsIn(folder), std::vector<std::string>{});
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
    EXPECT_EQ(run.err, saveTxtErrorLine(std::strerror(EIO)));
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), kEarlierReport);
    EXPECT_EQ(newReportsIn(dir.path()), std::vector<std::string>{});
}
