// Runs the program under test as a user would: as its own process, in a
// given working directory, and collects everything it leaves behind. The
// Windows program runs through the tests' Wine command like any other; what
// only a Windows run needs is beside this: the helper (windows_helper.h)
// and Wine's windows on a display of their own (wine_display.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    int status = -1; // the exit status; -1 when the process did not exit normally
    int signal = 0;  // the signal that ended the process; 0 when it exited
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
    Terminal,          // a pseudo-terminal that passes bytes as they are, read into RunResult::err
    FullPipe,          // a pipe filled to the brim and read by no one until the test reads it
                       // (BackgroundRun::errorSoFar, finish): a write there waits until then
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
    // Put into the program's environment, each "NAME=value".
    std::vector<std::string> environment = {};
    // Run in a private mount namespace whose /dev is empty, as in a bare
    // chroot or sandbox (needs the right to make one: root, as a rule).
    bool withoutDevices = false;
    // Run in a private mount namespace where the working directory is a
    // full file system of its own: a small tmpfs holding the folder's files
    // and a filler up to its last byte. The folder's files are copied back
    // afterwards, the filler left out (needs what withoutDevices needs).
    bool fullFolder = false;
    // Signals blocked in the mask the program inherits, and signals it
    // inherits ignored, as a parent that set them so and then ran it leaves.
    std::vector<int> blockedSignals = {};
    std::vector<int> ignoredSignals = {};
    // For StandardError::Terminal: the terminal's width in columns; 0 leaves
    // it unset, as a terminal whose size no one told.
    unsigned short terminalColumns = 0;
};

// Why this process may not run a program in a private mount namespace, in
// unshare's words; empty where it may.
std::string whyNoPrivateMounts();

// The command that starts the program: SAVEDUMP_COMMAND from the environment
// (words split at blanks, for example "tests/wine/run-wine.sh
// /path/savedump.exe"), or the native build.
std::vector<std::string> programCommand();

// `words` as a null-ended argument list for exec, pointing into `words`.
std::vector<char*> argvOf(std::vector<std::string>& words);

// What the program under test was built for, as the build that registered
// the test says (SAVEDUMP_TARGET): "native", a native tree's name, or
// "Windows-" and the processor ("Windows-x86", the program players run).
std::string targetUnderTest();

// True when the program under test is the Windows build, the 32-bit
// program players run (the only Windows build the suite is registered for).
bool testingWindowsBuild();

RunResult runProgram(const std::filesystem::path& workingDirectory, const RunOptions& options = {});

// Runs the command `words` as runProgram runs the program; the options'
// program and arguments are not used.
RunResult runCommand(std::vector<std::string> words, const std::filesystem::path& workingDirectory,
                     const RunOptions& options = {});

// A run of the program that goes on while the test does other things.
class BackgroundRun {
public:
    BackgroundRun(const std::filesystem::path& workingDirectory, const RunOptions& options = {});
    ~BackgroundRun(); // kills a run that finish() did not wait for
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    int processId() const { return child_; }
    // True once the process has ended (it is then collected by finish()).
    bool ended();
    // What the run has written so far to standard error where that is a
    // pipe or a terminal (StandardError::Pipe, Terminal); finish() still
    // returns all of it.
    std::string errorSoFar();
    // Waits for the end, within the run's time limit.
    RunResult finish();

private:
    RunOptions options_;
    int child_ = -1;
    int outFile_ = -1;
    int errFile_ = -1;
    int errPipe_ = -1;
    bool collected_ = false;
    int waitStatus_ = 0; // as waitpid gives it, once collected
    std::string errorRead_;
};

// The program run under strace, which changes each use of `call` as
// `injection` says (its -e inject=CALL:INJECTION), standing in for a
// moment a real file system or a scheduler could make.
RunOptions underStrace(const std::string& call, const std::string& injection);

// The words of the command in the environment variable `name`, split at
// blanks; none where it is unset or empty.
std::vector<std::string> commandFromEnvironment(const char* name);

// Waits for the child process to end: its exit status, or -1 where it did
// not exit normally.
int waitForChild(pid_t child);
