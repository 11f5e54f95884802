#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

std::vector<std::string> commandFromEnvironment(const char* name)
{
    std::vector<std::string> words;
    if (const char* command = std::getenv(name); command && *command) {
        std::istringstream in(command);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    return words;
}

std::vector<std::string> programCommand()
{
    std::vector<std::string> words = commandFromEnvironment("SAVEDUMP_COMMAND");
    if (words.empty())
        words.emplace_back(SAVEDUMP_NATIVE_PROGRAM);
    return words;
}

std::string targetUnderTest()
{
    const char* target = std::getenv("SAVEDUMP_TARGET");
    return target ? target : "native";
}

bool testingWindowsBuild() { return targetUnderTest().starts_with("Windows-"); }

std::vector<char*> argvOf(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

namespace {

int statusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

// The child's end as waitpid gives it.
int waitStatusOf(pid_t child)
{
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {}
    return waitStatus;
}

} // namespace

int waitForChild(pid_t child) { return statusOf(waitStatusOf(child)); }

namespace {

// Waits for the child at most `seconds`, then kills it. True when it ended
// by itself. `waitStatus` is its end as waitpid gives it.
bool waitAtMost(pid_t child, int seconds, int& waitStatus)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t ended = ::waitpid(child, &waitStatus, WNOHANG);
        if (ended == child)
            return true;
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    waitStatus = waitStatusOf(child);
    return false;
}

// Output is caught in unlinked temporary files rather than pipes: a process
// that the program leaves behind (Wine's services, started by the first
// program of a Wine session) would hold a pipe open long after the program
// has ended.
int captureFile()
{
    char name[] = "/tmp/savedump-output-XXXXXX";
    const int file = ::mkostemp(name, O_CLOEXEC);
    if (file < 0)
        throw std::runtime_error("mkostemp failed");
    ::unlink(name);
    return file;
}

// Reads what is left in `file`, and closes it.
std::string readAll(int file)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(file);
    return text;
}

std::string readCaptured(int file)
{
    ::lseek(file, 0, SEEK_SET);
    return readAll(file);
}

struct Started {
    pid_t child = -1;
    int outFile = -1;
    int errFile = -1;
    int errPipe = -1; // the reading end, for the pipe kinds of standard error
};

Started startCommand(std::vector<std::string> words, const std::filesystem::path& workingDirectory,
                     const RunOptions& options)
{
    std::vector<char*> argv = argvOf(words);
    std::vector<std::string> environment = options.environment;
    std::vector<char*> settings = argvOf(environment);
    Started started;
    started.outFile = captureFile();
    started.errFile = captureFile();

    // A pipe for standard error; for PipeWithoutReader its only reader is
    // gone before the program starts.
    int errPipe[2] = {-1, -1};
    if (options.standardError == StandardError::Pipe || options.standardError == StandardError::PipeWithoutReader ||
        options.standardError == StandardError::FullPipe) {
        if (::pipe2(errPipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        if (options.standardError == StandardError::PipeWithoutReader)
            ::close(std::exchange(errPipe[0], -1));
    }
    if (options.standardError == StandardError::FullPipe) {
        // Filled without waiting, up to its last byte; the program then gets
        // the writing end as a pipe that waits, as any pipe does.
        const int flags = ::fcntl(errPipe[1], F_GETFL);
        ::fcntl(errPipe[1], F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(errPipe[1], block.data(), block.size()) > 0 || ::write(errPipe[1], block.data(), 1) > 0) {}
        ::fcntl(errPipe[1], F_SETFL, flags);
    }

    // A terminal: the program's side passes bytes untouched (no CR added
    // before LF), so what it wrote is read back byte for byte.
    int terminal = -1;
    if (options.standardError == StandardError::Terminal) {
        errPipe[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (errPipe[0] < 0 || ::grantpt(errPipe[0]) != 0 || ::unlockpt(errPipe[0]) != 0)
            throw std::runtime_error("no pseudo-terminal");
        terminal = ::open(::ptsname(errPipe[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios modes{};
        if (terminal < 0 || ::tcgetattr(terminal, &modes) != 0)
            throw std::runtime_error("no pseudo-terminal");
        ::cfmakeraw(&modes);
        ::tcsetattr(terminal, TCSANOW, &modes);
        if (options.terminalColumns != 0) {
            const winsize size{.ws_row = 24, .ws_col = options.terminalColumns, .ws_xpixel = 0, .ws_ypixel = 0};
            ::ioctl(terminal, TIOCSWINSZ, &size);
        }
    }

    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(started.outFile, STDOUT_FILENO);
        switch (options.standardError) {
        case StandardError::Captured: ::dup2(started.errFile, STDERR_FILENO); break;
        case StandardError::Closed: ::close(STDERR_FILENO); break;
        case StandardError::Pipe:
        case StandardError::PipeWithoutReader:
        case StandardError::FullPipe: ::dup2(errPipe[1], STDERR_FILENO); break;
        case StandardError::Terminal: ::dup2(terminal, STDERR_FILENO); break;
        }
        // As a shell starts a program: whatever the test runner does with
        // these, the program meets their default actions.
        (void)::signal(SIGPIPE, SIG_DFL);
        (void)::signal(SIGXFSZ, SIG_DFL);
        for (const int ignored : options.ignoredSignals)
            (void)::signal(ignored, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : options.blockedSignals)
            sigaddset(&blocked, signal);
        (void)::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        if (::chdir(workingDirectory.c_str()) != 0)
            ::_exit(126);
        if (options.addressSpaceLimit != 0) {
            const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (options.fileSizeLimit >= 0) {
            const auto size = static_cast<rlim_t>(options.fileSizeLimit);
            const rlimit limit{size, size};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.runAsUser >= 0) {
            const gid_t noGroups[1] = {static_cast<gid_t>(options.runAsUser)};
            if (::setgroups(1, noGroups) != 0 || ::setgid(static_cast<gid_t>(options.runAsUser)) != 0 ||
                ::setuid(static_cast<uid_t>(options.runAsUser)) != 0)
                ::_exit(125);
        }
        for (char* setting : settings)
            if (setting)
                ::putenv(setting);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    if (errPipe[1] >= 0)
        ::close(errPipe[1]);
    if (terminal >= 0)
        ::close(terminal);
    started.child = child;
    started.errPipe = errPipe[0];
    return started;
}

RunResult collect(const Started& started, int waitStatus, bool timedOut)
{
    RunResult result;
    result.status = statusOf(waitStatus);
    result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    result.timedOut = timedOut;
    result.out = readCaptured(started.outFile);
    result.err = readCaptured(started.errFile);
    if (started.errPipe >= 0) {
        // A few short lines at most: the pipe's or the terminal's buffer
        // held them while the program ran. A terminal whose other side has
        // closed ends the reading with EIO.
        ::fcntl(started.errPipe, F_SETFL, O_NONBLOCK);
        result.err = readAll(started.errPipe);
    }
    return result;
}

std::vector<std::string> commandFor(const RunOptions& options)
{
    std::vector<std::string> words = options.program.empty() ? programCommand() : std::vector{options.program};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    if (options.withoutDevices)
        words.insert(words.begin(),
                     {"unshare", "--mount", "--", "sh", "-c", "mount -t tmpfs none /dev && exec \"$@\"", "sh"});
    if (options.fullFolder)
        words.insert(words.begin(),
                     {"unshare", "--mount", "--", "sh", "-c", R"(
            outside=$(mktemp -d) && mount --bind . "$outside" && mount -t tmpfs -o size=64k none "$PWD" &&
                cd "$PWD" && cp -a "$outside"/. . || exit 125
            cat /dev/zero > .filler 2>/dev/null
            "$@"
            status=$?
            rm -f .filler
            find "$outside" -mindepth 1 -maxdepth 1 -exec rm -rf {} + && cp -a ./. "$outside"/ || exit 125
            cd / && umount "$outside" && rmdir "$outside"
            exit $status)",
                      "sh"});
    return words;
}

} // namespace

RunResult runCommand(std::vector<std::string> words, const std::filesystem::path& workingDirectory,
                     const RunOptions& options)
{
    const Started started = startCommand(std::move(words), workingDirectory, options);
    int waitStatus = 0;
    const bool timedOut = !waitAtMost(started.child, options.timeLimitSeconds, waitStatus);
    return collect(started, waitStatus, timedOut);
}

std::string whyNoPrivateMounts()
{
    static const std::string why = [] {
        const RunResult tried = runCommand({"unshare", "--mount", "--", "true"}, std::filesystem::current_path(), {});
        if (tried.status == 0)
            return std::string();
        // unshare's own word: no right to make one (not root), or a root
        // that is no mount point (a chroot), whose propagation it can't set.
        std::string said = tried.err.substr(0, tried.err.find('\n'));
        return said.empty() ? "unshare ended with status " + std::to_string(tried.status) : said;
    }();
    return why;
}

RunResult runProgram(const std::filesystem::path& workingDirectory, const RunOptions& options)
{
    return runCommand(commandFor(options), workingDirectory, options);
}

BackgroundRun::BackgroundRun(const std::filesystem::path& workingDirectory, const RunOptions& options)
    : options_(options)
{
    const Started started = startCommand(commandFor(options), workingDirectory, options);
    child_ = started.child;
    outFile_ = started.outFile;
    errFile_ = started.errFile;
    errPipe_ = started.errPipe;
}

BackgroundRun::~BackgroundRun()
{
    if (child_ < 0)
        return;
    if (!collected_) {
        ::kill(child_, SIGKILL);
        waitForChild(child_);
    }
    for (const int file : {outFile_, errFile_, errPipe_})
        if (file >= 0)
            ::close(file);
}

bool BackgroundRun::ended()
{
    if (collected_)
        return true;
    if (::waitpid(child_, &waitStatus_, WNOHANG) != child_)
        return false;
    collected_ = true;
    return true;
}

std::string BackgroundRun::errorSoFar()
{
    if (errPipe_ < 0)
        return errorRead_;
    ::fcntl(errPipe_, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(errPipe_, buffer, sizeof buffer)) > 0)
        errorRead_.append(buffer, static_cast<std::size_t>(got));
    return errorRead_;
}

RunResult BackgroundRun::finish()
{
    bool timedOut = false;
    if (!collected_) {
        timedOut = !waitAtMost(child_, options_.timeLimitSeconds, waitStatus_);
        collected_ = true;
    }
    RunResult result = collect({child_, outFile_, errFile_, errPipe_}, waitStatus_, timedOut);
    if (errPipe_ >= 0)
        result.err.insert(0, errorRead_);
    outFile_ = errFile_ = errPipe_ = -1; // collect closed them
    return result;
}

// The program run under strace, which changes each use of `call` as
// `injection` says (its -e inject=CALL:INJECTION), standing in for a
// moment a real file system or a scheduler could make.
RunOptions underStrace(const std::string& call, const std::string& injection)
{
    RunOptions options{.arguments = {"-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                     "inject=" + call + ":" + injection, "--", programCommand().front()},
                       .program = "strace",
                       .timeLimitSeconds = 60};
#ifdef SAVEDUMP_SANITIZED
    // LeakSanitizer can't run under ptrace.
    options.environment = {"ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=0:exitcode=23"};
#endif
    return options;
}
