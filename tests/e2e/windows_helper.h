// The Windows helper (savedump_win_helper.exe), a small Windows program the
// suite starts under Wine as it starts the program under test: it holds
// files open as Windows programs do, starts the program as a double-click
// does, reads and presses keys in its console, and gives the system's texts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The Windows helper (savedump_win_helper.exe): built in the Windows tree's
// tests/ folder, beside the program under test.
std::filesystem::path helperProgram();

// A path of this machine as a Windows program under Wine names it.
std::string windowsPath(const std::filesystem::path& path);

// The command that runs the Windows helper (savedump_win_helper.exe) with
// these arguments, as the program under test is run.
std::vector<std::string> windowsHelperCommand(const std::vector<std::string>& arguments);

// A Windows process that holds a file open for writing while this lives:
// sharing reading and writing (Open), sharing only reading (SharingReading),
// or sharing everything and moving the file away itself when asked
// (ThenMovedTo, moveNow). SharingReading lets go by itself after
// `milliseconds`, where that is not 0.
enum class Holding { Open, SharingReading, ThenMovedTo };
class HeldForWriting {
public:
    explicit HeldForWriting(const std::filesystem::path& file, Holding holding = Holding::Open,
                            const std::filesystem::path& movedTo = {}, unsigned milliseconds = 0);
    ~HeldForWriting();
    HeldForWriting(const HeldForWriting&) = delete;
    HeldForWriting& operator=(const HeldForWriting&) = delete;

    // The holder moves the file to `movedTo` while it holds it: "moved", or
    // "refused" and the system's code.
    std::string moveNow();

private:
    int child_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// The text on the console screen of the running Windows program `name`
// (savedump.exe), a line each; empty while no such program runs.
std::string consoleScreenOf(const std::string& name);

// Presses a key in the console of the running Windows program `name`, as a
// person at its window would; false where no such program runs.
bool pressAKeyIn(const std::string& name);
// Gives its console what is no key press (the focus, a key let go).
bool giveNoKeyTo(const std::string& name);

// The system's text for a failure code, from the system the program under
// test runs on: strerror natively, the Windows message for the Windows build,
// or "error 0x..." with the code where that system has no text for it.
std::string systemText(int posixCode, unsigned windowsCode);
