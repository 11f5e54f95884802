// The POSIX answers to the platform seam.

#include "platform/os.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

// The code of the last failing call, kept here rather than read from errno so
// that the releasing done after a failure (free, close) can't overwrite it:
// the loader takes the code only after that clean-up.
std::uint32_t lastError = 0;

bool fail(int code)
{
    lastError = static_cast<std::uint32_t>(code);
    return false;
}

Handle failHandle(int code)
{
    fail(code);
    return kNoHandle;
}

int fd(Handle handle) { return static_cast<int>(handle); }

// Files are opened without waiting for a peer (a FIFO); from then on, reads
// and writes wait as usual. False, with errno set, when that can't be set.
bool waitFromNowOn(int file)
{
    const int flags = ::fcntl(file, F_GETFL);
    return flags >= 0 && ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The answers of a file system that keeps no locks (some network and FUSE
// ones): there is no lock to take, and the file is used as it would be
// without them.
bool noLocksHere(int code) { return code == ENOLCK || code == EOPNOTSUPP || code == EINVAL || code == ENOSYS; }

// A second descriptor of the file last loaded with its identity asked for.
// While it is open, the file's inode stays in use even when every name of it
// is gone (a game saving by renaming a new file over it), so the file system
// can't give that number to a save.txt made meanwhile, which would then be
// taken for the loaded save and refused. Closed once the report's checks are
// made.
int loadedFileKept = -1;

void releaseLoadedFile()
{
    if (loadedFileKept >= 0)
        (void)::close(std::exchange(loadedFileKept, -1));
}

} // namespace

void startUp()
{
    // A closed standard descriptor would be the number the next open hands
    // out: save.txt would become standard error, and the error line would be
    // written into the report. Each closed one is taken by /dev/null first,
    // in order, so each open lands on the number it is meant for.
    // Where there is no /dev/null (a bare chroot or sandbox), the root folder,
    // opened for reading, takes the number: nothing can be written to it, so
    // the error line is lost there, but no file of the job becomes standard
    // error.
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(standard, F_GETFD) < 0 && errno == EBADF)
            if (::open("/dev/null", (standard == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY) < 0)
                (void)::open("/", O_RDONLY | O_DIRECTORY);
    // A write that can't be made (standard error a pipe nobody reads, a
    // file-size limit) must fail with its code, not kill the run before the
    // report's lines reach the file and the status is set.
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGXFSZ, SIG_IGN);
    // The system's error texts in the user's language and character set, as
    // every tool there gives them; without a usable locale they stay English.
    // All categories at once: a static C library loads a single category of
    // messages on its own only as "C". The report's bytes are the same in
    // every locale all the same: its conversions (%d, %lld with width or
    // zeros) use no locale, and numbers, the only category that could
    // format anything of it, go back to "C".
    (void)::setlocale(LC_ALL, "");
    (void)::setlocale(LC_NUMERIC, "C");
}

namespace {

FileIdentity identityOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true};
}

} // namespace

Handle openForReading(const char* name, FileIdentity* identity)
{
    const int file = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return failHandle(errno);
    // Opening a directory for reading succeeds here, where Windows refuses it;
    // refuse it at the same step. Readers share the file and writers are kept
    // out: a shared advisory lock is the POSIX form of that rule, so a writer
    // that holds the exclusive lock makes the open fail.
    int code = 0;
    struct stat status;
    if (::fstat(file, &status) != 0)
        code = errno; // NOLINT(bugprone-branch-clone): two calls, each failing with its own errno
    else if (S_ISDIR(status.st_mode))
        code = EISDIR;
    else if (::flock(file, LOCK_SH | LOCK_NB) != 0 && !noLocksHere(errno))
        code = errno;
    else if (!waitFromNowOn(file))
        code = errno;
    if (code == 0 && identity) {
        releaseLoadedFile();
        loadedFileKept = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
        if (loadedFileKept < 0)
            code = errno;
    }
    if (code != 0) {
        ::close(file);
        return failHandle(code);
    }
    if (identity)
        *identity = identityOf(status);
    // Only a hint; a system that ignores it reads the file all the same.
    (void)::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

bool fileSize(Handle file, std::uint32_t& size)
{
    struct stat status;
    if (::fstat(fd(file), &status) != 0)
        return fail(errno);
    // A size that doesn't fit the 32-bit count must not be cut to its low
    // part: that would load a prefix of the file as if it were the whole.
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > 0xFFFFFFFFull)
        return fail(EFBIG);
    size = static_cast<std::uint32_t>(status.st_size);
    return true;
}

bool readExactly(Handle file, void* buffer, std::uint32_t size)
{
    // read() may return less than asked for; reading on until the size is
    // reached is the POSIX form of one whole read.
    auto* next = static_cast<unsigned char*>(buffer);
    std::size_t left = size;
    while (left > 0) {
        const std::size_t chunk = left < (1u << 30) ? left : (1u << 30);
        const ssize_t got = ::read(fd(file), next, chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (got == 0)
            return fail(ENODATA); // the file ended before its size
        next += got;
        left -= static_cast<std::size_t>(got);
    }
    return true;
}

bool closeFile(Handle file)
{
    if (::close(fd(file)) != 0)
        return fail(errno);
    return true;
}

namespace {

bool sameFile(const FileIdentity& one, const FileIdentity& other)
{
    return one.known && other.known && one.device == other.device && one.file == other.file;
}

// 0 when the open file `status` describes is neither the loaded file nor the
// file that the name `keep` leads to now (or no file of that name exists);
// kIsTheKeptFile when it is; the errno of a `keep` that can't be looked at,
// since then the file can't be told safe to empty.
int keptFileCode(const struct stat& status, const char* keep, const FileIdentity& loaded)
{
    const FileIdentity opened = identityOf(status);
    if (sameFile(opened, loaded))
        return static_cast<int>(kIsTheKeptFile);
    struct stat kept;
    if (::stat(keep, &kept) != 0)
        return errno == ENOENT ? 0 : errno;
    return sameFile(opened, identityOf(kept)) ? static_cast<int>(kIsTheKeptFile) : 0;
}

void onWaitOver(int) {}

std::int64_t monotonicMilliseconds()
{
    timespec now{};
    (void)::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Takes the exclusive lock that runs of this program take on the report,
// waiting at most kLockWaitMilliseconds for whoever holds it. The wait
// itself is a blocking flock, so the lock passes on the moment it is
// released and a waiter is seen as one (/proc/locks). A timer's signal
// interrupts it at the deadline, and every tenth of a second after, so that
// a signal spent before the call began (the run stopped and resumed right
// there) can't leave it waiting for good. A file system without locks has
// none to take: the run goes on as it would without them.
int lockExclusively(int file, LockWaitNotice notice)
{
    if (::flock(file, LOCK_EX | LOCK_NB) == 0)
        return 0;
    if (errno != EWOULDBLOCK)
        return noLocksHere(errno) ? 0 : errno;

    if (notice)
        notice(true);
    const std::int64_t deadline = monotonicMilliseconds() + kLockWaitMilliseconds;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = onWaitOver; // no SA_RESTART: the signal ends the wait with EINTR
    sigemptyset(&action.sa_mask);
    (void)::sigaction(SIGALRM, &action, &previous);
    itimerval timer{};
    timer.it_value.tv_sec = kLockWaitMilliseconds / 1000;
    timer.it_value.tv_usec = static_cast<suseconds_t>(kLockWaitMilliseconds % 1000) * 1000;
    timer.it_interval.tv_usec = 100000;
    (void)::setitimer(ITIMER_REAL, &timer, nullptr);

    int code = 0;
    while (::flock(file, LOCK_EX) != 0) {
        if (errno == EINTR && monotonicMilliseconds() < deadline)
            continue; // another signal, or the timer early: wait on
        code = errno == EINTR ? static_cast<int>(kLockedElsewhere) : noLocksHere(errno) ? 0 : errno;
        break;
    }

    const itimerval off{};
    (void)::setitimer(ITIMER_REAL, &off, nullptr);
    (void)::sigaction(SIGALRM, &previous, nullptr);
    if (notice)
        notice(false);
    return code;
}

// Opens, checks, locks and empties the report file.
Handle createChecked(const char* name, const char* keep, const FileIdentity& loaded, LockWaitNotice notice)
{
    // Not truncated by the open: first it is made sure that this is not the
    // kept file under another name, which emptying would destroy. Opened
    // without waiting, so a FIFO with no reader fails (ENXIO) instead of
    // hanging the run.
    const int file = ::open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (file < 0)
        return failHandle(errno);
    int code = 0;
    struct stat status;
    if (::fstat(file, &status) != 0) {
        code = errno;
    } else if (S_ISREG(status.st_mode)) {
        // Only a regular file has a length to cut; an open with O_TRUNC
        // ignores the others (/dev/null, a FIFO) too. The check is made again
        // once the lock is held, since a run may wait there a while, and the
        // names in the folder may change meanwhile.
        code = keptFileCode(status, keep, loaded);
        if (code == 0)
            code = lockExclusively(file, notice);
        if (code == 0)
            code = keptFileCode(status, keep, loaded);
        if (code == 0 && ::ftruncate(file, 0) != 0)
            code = errno;
    }
    if (code == 0 && !waitFromNowOn(file))
        code = errno;
    if (code != 0) {
        ::close(file);
        return failHandle(code);
    }
    return file;
}

} // namespace

Handle createForWriting(const char* name, const char* keep, const FileIdentity& loaded, LockWaitNotice notice)
{
    const Handle file = createChecked(name, keep, loaded, notice);
    // The checks are made: the loaded file need no longer be kept in use.
    releaseLoadedFile();
    return file;
}

bool standardErrorIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

bool writeAll(Handle file, const void* bytes, std::size_t count) noexcept
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t put = ::write(fd(file), next, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        next += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

std::uint32_t lastErrorCode() noexcept { return lastError; }

std::string systemErrorText(std::uint32_t code)
{
    char text[256];
    // The GNU strerror_r returns the text, which may or may not be in `text`.
    const char* message = ::strerror_r(static_cast<int>(code), text, sizeof text);
    return message ? std::string(message) : std::string();
}

void writeStandardError(const char* bytes, std::size_t count) noexcept
{
    while (count > 0) {
        const ssize_t put = ::write(STDERR_FILENO, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

namespace {

FaultHandler faultHandler = nullptr;

// The running thread's stack, to tell a stack overflow from any other bad
// access: both arrive as SIGSEGV.
std::uintptr_t stackLow = 0;
std::uintptr_t stackHigh = 0;

// Stack exhaustion leaves no stack to run the handler on, so it runs on its own.
alignas(16) char alternateStack[64 * 1024];

constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kInPageError = 0xC0000006;
constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
constexpr std::uint32_t kFloatDenormalOperand = 0xC000008D;
constexpr std::uint32_t kFloatDivideByZero = 0xC000008E;
constexpr std::uint32_t kFloatInexactResult = 0xC000008F;
constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090;
constexpr std::uint32_t kFloatOverflow = 0xC0000091;
constexpr std::uint32_t kFloatUnderflow = 0xC0000093;
constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr std::uint32_t kIntegerOverflow = 0xC0000095;
constexpr std::uint32_t kStackOverflow = 0xC00000FD;
constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;

// Below the lowest stack address lie the guard pages that an overflowing
// stack runs into.
constexpr std::uintptr_t kGuardReach = std::uintptr_t{1024} * 1024;

bool onStack(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return stackLow != 0 && at < stackHigh && at + kGuardReach >= stackLow;
}

std::uint32_t exceptionCodeOf(int signal, const siginfo_t& info)
{
    switch (signal) {
    case SIGSEGV: return onStack(info.si_addr) ? kStackOverflow : kAccessViolation;
    case SIGBUS: return info.si_code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGFPE:
        switch (info.si_code) {
        case FPE_INTDIV: return kIntegerDivideByZero;
        case FPE_INTOVF: return kIntegerOverflow;
        case FPE_FLTDIV: return kFloatDivideByZero;
        case FPE_FLTOVF: return kFloatOverflow;
        case FPE_FLTUND: return kFloatUnderflow;
        case FPE_FLTRES: return kFloatInexactResult;
        case FPE_FLTSUB: return kArrayBoundsExceeded;
        case FPE_FLTINV: return kFloatInvalidOperation;
        default: return kFloatDenormalOperand;
        }
    default: return kIllegalInstruction;
    }
}

void onSignal(int signal, siginfo_t* info, void*)
{
    if (faultHandler)
        faultHandler(exceptionCodeOf(signal, *info));
    // No handler: SA_RESETHAND has restored the default action, which the
    // faulting instruction meets again on return.
}

// The main thread's stack reaches from near this frame down by the stack
// limit. Asking the limit is one cheap call; the thread attributes are asked
// only when there is no limit, since glibc reads /proc for them.
void findStack()
{
    char here;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        constexpr std::uintptr_t kAboveThisFrame = std::uintptr_t{64} * 1024; // main's caller and the environment
        stackHigh = reinterpret_cast<std::uintptr_t>(&here) + kAboveThisFrame;
        stackLow = stackHigh - std::min<std::uintptr_t>(limit.rlim_cur, stackHigh);
        return;
    }
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attributes, &low, &size) == 0) {
        stackLow = reinterpret_cast<std::uintptr_t>(low);
        stackHigh = stackLow + size;
    }
    ::pthread_attr_destroy(&attributes);
}

} // namespace

void catchProcessorFaults(FaultHandler handler)
{
    faultHandler = handler;
    findStack();

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        ::sigaction(signal, &action, nullptr);
}

void exitProcess(int status) { std::exit(status); }

void exitNow(int status) noexcept { ::_exit(status); }

} // namespace platform
