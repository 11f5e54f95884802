// Opening, reading, writing and closing files.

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

namespace posix {

bool waitFromNowOn(int file)
{
    const int flags = ::fcntl(file, F_GETFL);
    return flags >= 0 && ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

namespace {

int loadedFileKept = -1;
// The descriptor the loaded file was read through, until it is closed.
int loadedFileRead = -1;

} // namespace

ErrorCode keepLoadedFile(int file)
{
    platform::releaseLoadedFile();
    loadedFileKept = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (loadedFileKept < 0)
        return codeOf(errno);
    loadedFileRead = file;
    return kSuccess;
}

} // namespace posix

void releaseLoadedFile() noexcept
{
    if (posix::loadedFileKept >= 0)
        (void)::close(std::exchange(posix::loadedFileKept, -1));
}

ErrorCode closeHandle(Handle handle) noexcept
{
    if (handle == kNoHandle)
        return kSuccess;
    // The kept copy of the loaded file shares its shared lock, which would
    // then outlive the read and hold up a game saving while the run waits
    // for its report: the lock ends with the read.
    if (fd(handle) == posix::loadedFileRead) {
        (void)::flock(fd(handle), LOCK_UN);
        posix::loadedFileRead = -1;
    }
    return ::close(fd(handle)) == 0 ? kSuccess : codeOf(errno);
}

namespace {

// Opening a directory for reading succeeds here, where Windows refuses it;
// it is refused at the same step. Readers share the file and writers are
// kept out: a shared advisory lock is the POSIX form of that rule, so a
// writer that holds the exclusive lock makes the open fail.
ErrorCode checkForReading(int file, struct stat& status)
{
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

} // namespace

ErrorCode openForReading(const char* name, File& file, FileIdentity* identity)
{
    File opened(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!opened.isOpen())
        return codeOf(errno);
    struct stat status;
    if (const ErrorCode code = checkForReading(fd(opened.handle()), status))
        return code;
    if (identity) {
        if (const ErrorCode code = posix::keepLoadedFile(fd(opened.handle())))
            return code;
        *identity = posix::identityOf(status);
    }
    // Only a hint; a system that ignores it reads the file all the same.
    (void)::posix_fadvise(fd(opened.handle()), 0, 0, POSIX_FADV_SEQUENTIAL);
    file = std::move(opened);
    return kSuccess;
}

ErrorCode fileSize(const File& file, std::uint32_t& size)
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

ErrorCode readExactly(const File& file, void* buffer, std::uint32_t size)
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

ErrorCode writeAll(Handle file, const void* bytes, std::size_t count) noexcept
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t put = ::write(fd(file), next, count);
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

} // namespace platform
