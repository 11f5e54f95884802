// The report file: created without emptying, checked against the kept file,
// locked for the length of the run's writing, and only then emptied.

#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/os.h"
#include "platform/posix/internal.h"

namespace platform {

using posix::codeOf;
using posix::fd;

namespace {

bool sameFile(const FileIdentity& one, const FileIdentity& other)
{
    return one.known && other.known && one.device == other.device && one.file == other.file;
}

// kSuccess when the open file `status` describes is neither the loaded file
// nor the file that the name `keep` leads to now (or no file of that name
// exists); kIsTheKeptFile when it is; the code of a `keep` that can't be
// looked at, since then the file can't be told safe to empty.
ErrorCode keptFileCode(const struct stat& status, const char* keep, const FileIdentity& loaded)
{
    const FileIdentity opened = posix::identityOf(status);
    if (sameFile(opened, loaded))
        return kIsTheKeptFile;
    struct stat kept;
    if (::stat(keep, &kept) != 0)
        return errno == ENOENT ? kSuccess : codeOf(errno);
    return sameFile(opened, posix::identityOf(kept)) ? kIsTheKeptFile : kSuccess;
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
ErrorCode lockExclusively(int file, LockWaitNotice notice)
{
    if (::flock(file, LOCK_EX | LOCK_NB) == 0)
        return kSuccess;
    if (errno != EWOULDBLOCK)
        return posix::noLocksHere(errno) ? kSuccess : codeOf(errno);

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

    ErrorCode code = kSuccess;
    while (::flock(file, LOCK_EX) != 0) {
        if (errno == EINTR && monotonicMilliseconds() < deadline)
            continue; // another signal, or the timer early: wait on
        code = errno == EINTR ? kLockedElsewhere : posix::noLocksHere(errno) ? kSuccess : codeOf(errno);
        break;
    }

    const itimerval off{};
    (void)::setitimer(ITIMER_REAL, &off, nullptr);
    (void)::sigaction(SIGALRM, &previous, nullptr);
    if (notice)
        notice(false);
    return code;
}

// Checks, locks and empties the report file just opened. Only a regular
// file has a length to cut; an open with O_TRUNC ignores the others
// (/dev/null, a FIFO) too. The check is made again once the lock is held,
// since a run may wait there a while, and the names in the folder may change
// meanwhile.
ErrorCode checkLockAndEmpty(int file, const char* keep, const FileIdentity& loaded, LockWaitNotice notice)
{
    struct stat status;
    if (::fstat(file, &status) != 0)
        return codeOf(errno);
    if (S_ISREG(status.st_mode)) {
        if (const ErrorCode code = keptFileCode(status, keep, loaded))
            return code;
        if (const ErrorCode code = lockExclusively(file, notice))
            return code;
        if (const ErrorCode code = keptFileCode(status, keep, loaded))
            return code;
        if (::ftruncate(file, 0) != 0)
            return codeOf(errno);
    }
    return posix::waitFromNowOn(file) ? kSuccess : codeOf(errno);
}

} // namespace

ErrorCode createForWriting(const char* name, const char* keep, const FileIdentity& loaded, File& file,
                           LockWaitNotice notice)
{
    // Not truncated by the open: first it is made sure that this is not the
    // kept file under another name, which emptying would destroy. Opened
    // without waiting, so a FIFO with no reader fails (ENXIO) instead of
    // hanging the run.
    File opened(::open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
    ErrorCode code = opened.isOpen() ? checkLockAndEmpty(fd(opened.handle()), keep, loaded, notice) : codeOf(errno);
    // The checks are made: the loaded file need no longer be kept in use.
    posix::releaseLoadedFile();
    if (code == kSuccess)
        file = std::move(opened);
    return code;
}

} // namespace platform
