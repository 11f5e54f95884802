// Opening, reading, writing, renaming and closing files.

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

bool clearNonBlocking(int file)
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
    if (!posix::clearNonBlocking(file))
        return codeOf(errno);
    return kSuccess;
}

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

ErrorCode ThisSystem::fileSize(const File& file, std::uint32_t& size) noexcept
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
        const ssize_t got = posix::uninterrupted([&] { return ::read(fd(file.handle()), next, chunk); });
        if (got < 0)
            return codeOf(errno);
        if (got == 0)
            return ENODATA; // the file ended before its size
        next += got;
        left -= static_cast<std::size_t>(got);
    }
    return kSuccess;
}

// O_EXCL doesn't follow a symbolic link: a link is a name taken. Nothing
// waits here: the name is new, so it is no FIFO.
ErrorCode ThisSystem::createNew(const char* name, std::uint32_t permissions, File& file) noexcept
{
    return opened(
        *this,
        ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(permissions & 0777)),
        file);
}

ErrorCode ThisSystem::writeAll(const File& file, const void* bytes, std::size_t count) noexcept
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t put = posix::uninterrupted([&] { return ::write(fd(file.handle()), next, count); });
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

ErrorCode ThisSystem::close(Handle handle) noexcept { return ::close(fd(handle)) == 0 ? kSuccess : codeOf(errno); }

ErrorCode ThisSystem::givePermissions(const File& file, std::uint32_t permissions) noexcept
{
    return ::fchmod(fd(file.handle()), static_cast<mode_t>(permissions)) == 0 ? kSuccess : codeOf(errno);
}

// The owner can be given only by root, and is asked for only there: any
// other run keeps its own, as it must.
ErrorCode ThisSystem::giveOwnership(const File& file, const NameFacts& facts) noexcept
{
    const uid_t owner = ::geteuid() == 0 ? static_cast<uid_t>(facts.owner) : static_cast<uid_t>(-1);
    return ::fchown(fd(file.handle()), owner, static_cast<gid_t>(facts.group)) == 0 ? kSuccess : codeOf(errno);
}

ErrorCode ThisSystem::lookAt(const char* name, NameFacts& facts) noexcept
{
    facts = {};
    struct stat status;
    if (::lstat(name, &status) != 0)
        return errno == ENOENT ? kSuccess : codeOf(errno);
    if (S_ISLNK(status.st_mode)) {
        facts.kind = NameKind::Link;
    } else if (S_ISDIR(status.st_mode)) {
        facts.kind = NameKind::Directory;
        facts.refusal = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
        facts.kind = NameKind::Special;
    } else {
        facts.kind = NameKind::File;
        facts.permissions = status.st_mode & 0777; // its reading and writing rights, none of the special bits
        facts.owner = static_cast<std::uint32_t>(status.st_uid);
        facts.group = static_cast<std::uint32_t>(status.st_gid);
        // A rename onto the name asks nothing of the file itself: a file its
        // user made read-only would be replaced all the same, so the run
        // asks what an open for writing would have been told.
        if (::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0 && errno == EACCES)
            facts.refusal = EACCES;
    }
    return kSuccess;
}

ErrorCode ThisSystem::replace(const char* from, const char* to) noexcept
{
    return ::rename(from, to) == 0 ? kSuccess : codeOf(errno);
}

ErrorCode ThisSystem::remove(const char* name) noexcept { return ::unlink(name) == 0 ? kSuccess : codeOf(errno); }

std::uint32_t ThisSystem::processId() noexcept { return static_cast<std::uint32_t>(::getpid()); }

bool ThisSystem::alreadyExists(ErrorCode code) noexcept { return code == EEXIST; }

// A rename waits for nobody here: an open file is replaced all the same.
bool ThisSystem::heldElsewhere(ErrorCode) noexcept { return false; }

} // namespace platform
