// A double-click on the Windows program: its console window keeps a
// failure on screen until a key is pressed or a minute has passed, in the
// display language of the Windows it runs on, and closes at once after a
// success or where the window is not the run's alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "folder_checks.h"
#include "messages.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "windows_helper.h"
#include "wine_display.h"

namespace fs = std::filesystem;

// A double-click starts the program in a console window of its own, which
// closes when the program ends: a failure stays on screen with the word to
// press a key, until a key is pressed or a minute has passed; a success
// closes at once. The helper starts the program so, on a Wine desktop of the
// test's own, shown on a display of the test's own. (Wine draws a desktop's
// windows through the process that showed its first, on that process's
// display: on the desktop all of the suite's Wine programs share, that is
// whichever came first, as often as not one with no display at all.)
class DoubleClick : public testing::Test {
protected:
    void SetUp() override
    {
        if (!testingWindowsBuild())
            GTEST_SKIP() << "a Windows build's row";
        display_ = std::make_unique<VirtualDisplay>();
    }

    // The program is a copy under a name of this test's own, so that the
    // window looked at is this run's, whatever other tests run beside it.
    // `how`: the helper's way to start it ("": as a double-click does).
    std::unique_ptr<BackgroundRun> doubleClick(const ScratchDir& dir, int timeLimitSeconds,
                                               std::vector<std::string> environment = {}, const std::string& how = "")
    {
        std::vector<std::string> words = programCommand();
        fs::copy_file(words.back(), bin_.path() / name_, fs::copy_options::overwrite_existing);
        // Named apart from the program: its window is the one looked for.
        const std::string desktop = "desktop-" + std::to_string(::getpid());
        words.back() = "explorer";
        words.insert(words.end(),
                     {"/desktop=" + desktop + ",1024x768", windowsPath(helperProgram()), "start",
                      windowsPath(bin_.path() / name_), windowsPath(bin_.path() / "status")});
        if (!how.empty())
            words.push_back(how);
        environment.push_back(display_->setting());
        RunOptions options{.arguments = std::vector(words.begin() + 1, words.end()),
                           .program = words.front(),
                           .timeLimitSeconds = timeLimitSeconds,
                           .environment = environment};
        return std::make_unique<BackgroundRun>(dir.path(), options);
    }

    // How the double-clicked program ended: its exit status is the one the
    // helper writes (the command's own is explorer's); -1 where none was.
    RunResult ended(BackgroundRun& run) const
    {
        RunResult result = run.finish();
        std::ifstream said(bin_.path() / "status");
        int status = -1;
        result.status = said >> status ? status : -1;
        return result;
    }

    // Whether the program's window comes to show the failure and the word to
    // press a key, looked at for at most a minute. Only once both are drawn
    // is its console joined to read them: a process joined to it before the
    // program asks how many share it would make the program take the
    // console for a shared one, which it leaves at once. Where it doesn't,
    // says what was seen and keeps an image of it beside the test program.
    testing::AssertionResult comesToShowTheFailure(BackgroundRun& run,
                                                   const std::string& expected = "Error: " + std::string(kDataError) +
                                                       "\n" + std::string(kPressAKey) + "\n") const
    {
        std::string window;
        RunResult shot;
        std::size_t most = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int tries = 0; tries < 600 && !run.ended(); ++tries) {
            if (window.empty())
                window = display_->windowTitled(name_);
            std::size_t lines = 0;
            if (!window.empty()) {
                shot = display_->capture(window);
                lines = shot.status == 0 ? linesDrawn(shot.out) : 0;
                most = std::max(most, lines);
            }
            if (lines >= 2) {
                const std::string screen = consoleScreenOf(name_);
                if (screen == expected)
                    return testing::AssertionSuccess();
                return testing::AssertionFailure() << "its console holds \"" << screen << '"';
            }
            ::usleep(100000);
        }
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        testing::AssertionResult failure = testing::AssertionFailure();
        failure << (run.ended() ? "the program ended" : "no failure was drawn") << " after " << waited.count()
                << " s; ";
        if (window.empty())
            failure << "no window titled " << name_;
        else
            failure << "window " << window << " showed at most " << most << " line(s)";
        // The last look at the window, or the display's whole where there was none.
        if (window.empty())
            shot = display_->capture("");
        if (shot.status != 0) {
            failure << "; xwd failed: " << shot.err;
        } else {
            const fs::path image = fs::path(SAVEDUMP_TEST_OUTPUT_DIR) / (name_ + ".xwd");
            std::ofstream(image, std::ios::binary) << shot.out;
            failure << "; the last image: " << image.string();
        }
        return failure << "; its console holds \"" << consoleScreenOf(name_) << '"';
    }

    // A key pressed before the program begins to wait for one doesn't count
    // (it may be one the person typed earlier), so a key is pressed again,
    // a second apart, while the window stays: twenty at most.
    void pressKeysUntilItEnds(BackgroundRun& run) const
    {
        for (int keys = 0; keys < 20 && !run.ended(); ++keys) {
            pressAKeyIn(name_);
            for (int waited = 0; waited < 10 && !run.ended(); ++waited)
                ::usleep(100000);
        }
    }

    std::unique_ptr<VirtualDisplay> display_;
    ScratchDir bin_;
    std::string name_ = "savedump-" + std::to_string(::getpid()) + ".exe";
};

TEST_F(DoubleClick, AFailureStaysOnScreenUntilAKeyIsPressed)
{
    ScratchDir dir;
    writeFile(dir.path() / "savedata", "not a save");
    writeFile(dir.path() / "save.txt", kEarlierReport);
    auto run = doubleClick(dir, 30); // far less than the minute a run waits for a key
    ASSERT_TRUE(comesToShowTheFailure(*run));
    // The focus coming to the window, or a key let go, is no key pressed.
    // (A window that closed at it takes a moment to be seen gone, its
    // starter's end included: 3 s is ample on an idle machine, and a busy
    // one can only hide the fault, never fail the row.)
    ASSERT_TRUE(giveNoKeyTo(name_));
    ::sleep(3);
    EXPECT_FALSE(run->ended()) << "the window closed at what was no key press";
    pressKeysUntilItEnds(*run);
    const RunResult result = ended(*run);
    ASSERT_FALSE(result.timedOut) << "still on screen after a key was pressed";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(report(dir), kEarlierReport);
}

// On a Japanese Windows (its display language Japanese, its console in code
// page 932: Wine takes them from LC_MESSAGES and LC_CTYPE), the line asking
// for a key is Japanese; the error line is the program's own, as it stands.
TEST_F(DoubleClick, AJapaneseWindowsAsksForTheKeyInJapanese)
{
    ScratchDir locales;
    const RunResult made = runCommand(
        {"localedef", "-i", "ja_JP", "-f", "UTF-8", (locales.path() / "ja_JP.UTF-8").string()}, locales.path(), {});
    if (made.status != 0)
        GTEST_SKIP() << "the locale ja_JP.UTF-8 can't be made here (Debian's locales): " << made.err;
    ScratchDir dir;
    writeFile(dir.path() / "savedata", "not a save");
    auto run = doubleClick(
        dir, 30,
        {"LOCPATH=" + locales.path().string(), "LC_ALL=", "LANG=", "LC_CTYPE=ja_JP.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"});
    ASSERT_TRUE(comesToShowTheFailure(
        *run, "Error: " + std::string(kDataError) + "\n" + std::string(kPressAKeyInJapanese) + "\n"));
    pressKeysUntilItEnds(*run);
    const RunResult result = ended(*run);
    ASSERT_FALSE(result.timedOut) << "still on screen after a key was pressed";
    EXPECT_EQ(result.status, 1);
}

TEST_F(DoubleClick, AFailureNobodyAnswersClosesByItself)
{
    ScratchDir dir;
    writeFile(dir.path() / "savedata", "not a save");
    auto run = doubleClick(dir, 150);
    ASSERT_TRUE(comesToShowTheFailure(*run));
    ::sleep(5);
    EXPECT_FALSE(run->ended()) << "the window closed with no key pressed, at once";
    const RunResult result = ended(*run);
    ASSERT_FALSE(result.timedOut) << "still on screen long after its minute";
    EXPECT_EQ(result.status, 1);
}

// A console window that is not the run's alone (cmd ran the program in it,
// and shares it) or that nobody sees (a launcher hid it) is no double-click's:
// a failure there ends the run at once, as in a shell or a pipe.
TEST_F(DoubleClick, AFailureInAWindowSharedOrHiddenEndsAtOnce)
{
    for (const char* how : {"from-cmd", "hidden"}) {
        SCOPED_TRACE(how);
        ScratchDir dir;
        writeFile(dir.path() / "savedata", "not a save");
        // Well within the minute a failure kept on screen waits.
        const RunResult result = ended(*doubleClick(dir, 40, {}, how));
        ASSERT_FALSE(result.timedOut) << "the run waited for a key";
        EXPECT_EQ(result.status, 1);
    }
}

TEST_F(DoubleClick, ASuccessClosesAtOnce)
{
    ScratchDir dir;
    writeFile(dir.path() / "savedata", readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata"));
    // Well within the minute a failure would stay.
    const RunResult result = ended(*doubleClick(dir, 40));
    ASSERT_FALSE(result.timedOut) << "the window stayed open after a success";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(report(dir), readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt"));
}
