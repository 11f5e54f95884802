// Runs the program under test as a user would: as its own process, in a
// given working directory, and collects everything it leaves behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    int status = -1; // the exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
    bool timedOut = false; // killed at the end of RunOptions::timeLimitSeconds
};

// Where the program's standard error goes.
enum class StandardError {
    Captured,          // a file, read into RunResult::err
    Pipe,              // a pipe, read into RunResult::err: no file-size limit binds it
    Closed,            // no descriptor 2 at all
    PipeWithoutReader, // a pipe whose reading end is already closed
};

struct RunOptions {
    std::vector<std::string> arguments = {};
    // A cap on the address space, in bytes; 0 for none.
    unsigned long long addressSpaceLimit = 0;
    // Another program to run in place of the one under test.
    std::string program = {};
    // Run as this user (and its group of the same number); -1 for oneself.
    int runAsUser = -1;
    StandardError standardError = StandardError::Captured;
    // A cap on the size of any file the program writes, in bytes; -1 for none.
    long long fileSizeLimit = -1;
    // A run that has not ended by then is killed, so that a hang fails the
    // test that caused it instead of the whole suite. Not a measure of speed.
    int timeLimitSeconds = 240;
};

// The command that starts the program: SAVEDUMP_COMMAND from the environment
// (words split at blanks, for example "wine /path/savedump.exe"), or the
// native build.
std::vector<std::string> programCommand();

// True when the program under test is the Windows build.
bool testingWindowsBuild();

// True when it is the 32-bit Windows build (run by the 32-bit Wine loader).
bool testingWindows32Build();

RunResult runProgram(const std::filesystem::path& workingDirectory, const RunOptions& options = {});

// A Windows process that holds a file open for writing while this lives.
class HeldForWriting {
public:
    explicit HeldForWriting(const std::filesystem::path& file);
    ~HeldForWriting();
    HeldForWriting(const HeldForWriting&) = delete;
    HeldForWriting& operator=(const HeldForWriting&) = delete;

private:
    int child_ = -1;
    int input_ = -1;
};

// The system's text for a failure code, from the system the program under
// test runs on: strerror natively, the Windows message for the Windows build.
std::string systemText(int posixCode, unsigned windowsCode);
