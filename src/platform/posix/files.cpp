// Opening, describing, locking, reading, writing and closing files.

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os.h"
#include "platform/posix/internal.h"

namespace platform {

using posix::codeOf;
using posix::fd;

namespace posix {

bool waitFromNowOn(int file)
{
    const int flags = ::fcntl(file, F_GETFL);
    return flags >= 0 && ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace posix

System& theSystem() noexcept
{
    static constinit ThisSystem system;
    return system;
}

namespace {

// Opening a directory for reading succeeds here, where Windows refuses it;
// it is refused at the same step. Readers share the file and writers are
// kept out: a shared advisory lock is the POSIX form of that rule, so a
// writer that holds the exclusive lock makes the open fail.
ErrorCode checkForReading(int file)
{
    struct stat status;
    if (::fstat(file, &status) != 0)
        return codeOf(errno);
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (::flock(file, LOCK_SH | LOCK_NB) != 0 && !posix::noLocksHere(errno))
        return codeOf(errno);
    if (!posix::waitFromNowOn(file))
        return codeOf(errno);
    return kSuccess;
}

// The report is opened for writing without waiting: a FIFO without a reader
// fails (ENXIO) instead of hanging the run, and so does a write into a full
// one (EAGAIN); a regular file ignores the flag.
constexpr int kForWriting = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

ErrorCode opened(System& system, int descriptor, File& file)
{
    if (descriptor < 0)
        return codeOf(errno);
    file = File(system, descriptor);
    return kSuccess;
}

} // namespace

ErrorCode ThisSystem::openForReading(const char* name, File& file)
{
    const int descriptor = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return codeOf(errno);
    File reading(*this, descriptor);
    if (const ErrorCode code = checkForReading(descriptor))
        return code;
    // Only a hint; a system that ignores it reads the file all the same.
    (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    file = std::move(reading);
    return kSuccess;
}

ErrorCode ThisSystem::fileSize(const File& file, std::uint32_t& size)
{
    struct stat status;
    if (::fstat(fd(file.handle()), &status) != 0)
        return codeOf(errno);
    // A size that doesn't fit the 32-bit count must not be cut to its low
    // part: that would load a prefix of the file as if it were the whole.
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > 0xFFFFFFFFull)
        return EFBIG;
    size = static_cast<std::uint32_t>(status.st_size);
    return kSuccess;
}

ErrorCode ThisSystem::readExactly(const File& file, void* buffer, std::uint32_t size)
{
    // read() may return less than asked for; reading on until the size is
    // reached is the POSIX form of one whole read.
    auto* next = static_cast<unsigned char*>(buffer);
    std::size_t left = size;
    while (left > 0) {
        const std::size_t chunk = left < (1u << 30) ? left : (1u << 30);
        const ssize_t got = ::read(fd(file.handle()), next, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return codeOf(errno);
        if (got == 0)
            return ENODATA; // the file ended before its size
        next += got;
        left -= static_cast<std::size_t>(got);
    }
    return kSuccess;
}

ErrorCode ThisSystem::describe(const File& file, FileFacts& facts)
{
    struct stat status;
    if (::fstat(fd(file.handle()), &status) != 0)
        return codeOf(errno);
    facts.identity = posix::identityOf(status);
    facts.links = static_cast<std::uint32_t>(status.st_nlink);
    // Only a regular file has a length to cut; an open with O_TRUNC ignores
    // the others (/dev/null, a FIFO) too.
    facts.regular = S_ISREG(status.st_mode);
    facts.refusesReplacing = kSuccess;
    return kSuccess;
}

// A second descriptor keeps the inode in use when every name of it is gone
// (a game saving by renaming a new file over it). It shares the read's lock
// until the read's descriptor is closed, which lets go of it (close below).
ErrorCode ThisSystem::keepIdentity(const File& file, File& keeper)
{
    return opened(*this, ::fcntl(fd(file.handle()), F_DUPFD_CLOEXEC, 0), keeper);
}

ErrorCode ThisSystem::identityOfName(const char* name, FileIdentity& identity)
{
    identity = {};
    struct stat status;
    if (::stat(name, &status) != 0)
        return errno == ENOENT ? kSuccess : codeOf(errno);
    identity = posix::identityOf(status);
    return kSuccess;
}

bool ThisSystem::sameFile(const FileIdentity& one, const FileIdentity& other)
{
    return one.known && other.known && one.device == other.device && one.file == other.file;
}

ErrorCode ThisSystem::createNew(const char* name, File& file)
{
    // O_EXCL doesn't follow a symbolic link: a link is a name taken.
    return opened(*this, ::open(name, kForWriting | O_CREAT | O_EXCL, 0666), file);
}

ErrorCode ThisSystem::openWithoutTruncating(const char* name, File& file)
{
    return opened(*this, ::open(name, kForWriting | O_CREAT, 0666), file);
}

// flock binds only those who ask for it, which is what the report's lock
// must do: other programs read and write save.txt as they always could.
ErrorCode ThisSystem::tryExclusiveLock(const File& file)
{
    if (::flock(fd(file.handle()), LOCK_EX | LOCK_NB) == 0)
        return kSuccess;
    return posix::noLocksHere(errno) ? kSuccess : codeOf(errno);
}

ErrorCode ThisSystem::truncate(const File& file)
{
    return ::ftruncate(fd(file.handle()), 0) == 0 ? kSuccess : codeOf(errno);
}

ErrorCode ThisSystem::writeAll(const File& file, const void* bytes, std::size_t count) noexcept
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t put = ::write(fd(file.handle()), next, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return codeOf(errno);
        // Nothing written and no error: trying again would spin for ever.
        if (put == 0)
            return EIO;
        next += put;
        count -= static_cast<std::size_t>(put);
    }
    return kSuccess;
}

// A lock belongs to the open file, which a copy of the descriptor shares (a
// kept identity): it is let go here, so that it ends with this handle, as a
// Windows handle's does. Unlocking a file without a lock does nothing.
ErrorCode ThisSystem::close(Handle handle) noexcept
{
    (void)::flock(fd(handle), LOCK_UN);
    return ::close(fd(handle)) == 0 ? kSuccess : codeOf(errno);
}

bool ThisSystem::alreadyExists(ErrorCode code) { return code == EEXIST; }

// A lock held by another, or a lease held by another that is being broken:
// both pass in time.
bool ThisSystem::heldElsewhere(ErrorCode code) { return code == EWOULDBLOCK || code == EAGAIN; }

} // namespace platform
