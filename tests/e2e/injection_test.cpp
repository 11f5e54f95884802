// Every file call and allocation of a complete run, made to fail in turn:
// each failure must end with one error line and status 1, or be absorbed
// into a complete run, lose nothing, and (in the sanitizer build) leak
// nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "folder_checks.h"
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
