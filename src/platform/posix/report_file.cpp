// The report file's primitives: open without emptying, describe, lock,
// empty. The order they are used in, and the wait, are the program's.

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os.h"
#include "platform/posix/internal.h"

namespace platform {

using posix::codeOf;
using posix::fd;

ErrorCode openReportFile(const char* name, File& file, bool& created)
{
    // Not truncated by the open: the program first makes sure that this is
    // not the save under another name, which emptying would destroy. Left
    // non-blocking for good: a FIFO without a reader fails (ENXIO) instead of
    // hanging the run, and so does a write into a full one (EAGAIN); a
    // regular file ignores the flag.
    constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // Made with O_EXCL first, since only then does the run know that it made
    // the file. Where there is one (or a symbolic link, which O_EXCL doesn't
    // follow), it is opened as it is; a name gone since is made again, not
    // known to be new.
    File opened(::open(name, kFlags | O_CREAT | O_EXCL, 0666));
    created = opened.isOpen();
    if (!created && errno == EEXIST)
        opened = File(::open(name, kFlags | O_CREAT, 0666));
    if (!opened.isOpen())
        return codeOf(errno);
    file = std::move(opened);
    return kSuccess;
}

ErrorCode describeReportFile(const File& file, ReportFileFacts& facts)
{
    struct stat status;
    if (::fstat(fd(file.handle()), &status) != 0)
        return codeOf(errno);
    facts.identity = posix::identityOf(status);
    facts.names = static_cast<std::uint32_t>(status.st_nlink);
    // Only a regular file has a length to cut; an open with O_TRUNC ignores
    // the others (/dev/null, a FIFO) too.
    facts.onDisk = S_ISREG(status.st_mode);
    facts.refusesReplacing = kSuccess;
    return kSuccess;
}

ErrorCode identityOfName(const char* name, FileIdentity& identity)
{
    identity = {};
    struct stat status;
    if (::stat(name, &status) != 0)
        return errno == ENOENT ? kSuccess : codeOf(errno);
    identity = posix::identityOf(status);
    return kSuccess;
}

bool sameFile(const FileIdentity& one, const FileIdentity& other)
{
    return one.known && other.known && one.device == other.device && one.file == other.file;
}

// flock binds only those who ask for it, which is what the report's lock
// must do: other programs read and write save.txt as they always could.
ErrorCode tryLockReport(const File& file)
{
    if (::flock(fd(file.handle()), LOCK_EX | LOCK_NB) == 0)
        return kSuccess;
    return posix::noLocksHere(errno) ? kSuccess : codeOf(errno);
}

ErrorCode unlockReport(const File& file) { return ::flock(fd(file.handle()), LOCK_UN) == 0 ? kSuccess : codeOf(errno); }

// A lock held by another, or a lease held by another that is being broken:
// both pass in time.
bool heldElsewhere(ErrorCode code) { return code == EWOULDBLOCK || code == EAGAIN; }

ErrorCode emptyFile(const File& file) { return ::ftruncate(fd(file.handle()), 0) == 0 ? kSuccess : codeOf(errno); }

} // namespace platform
