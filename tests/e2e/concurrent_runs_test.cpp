// Runs beside what else changes the folder at the same time: another run,
// a game saving by rename, a script relinking save.txt to the save. Two
// runs never wait for each other and never mix, and the save is never
// written.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "failure_cases.h"
#include "folder_checks.h"
#include "folder_watch.h"
#include "messages.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"
#include "windows_helper.h"

namespace fs = std::filesystem;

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
    const std::string line = errorLine(boundsError(kU8Line));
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
            EXPECT_EQ(ended.err, saveTxtErrorLine(kHeldOpen));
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
