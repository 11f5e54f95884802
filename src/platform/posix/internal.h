// What the POSIX answers share between their files.
#pragma once

#include <cerrno>

#include <sys/stat.h>

#include "platform/os.h"

namespace platform::posix {

inline int fd(Handle handle) { return static_cast<int>(handle); }

inline ErrorCode codeOf(int error) { return static_cast<ErrorCode>(error); }

// Files are opened without waiting for a peer (a FIFO); from then on, reads
// and writes wait as usual. False, with errno set, when that can't be set.
bool waitFromNowOn(int file);

// The answers of a file system that keeps no locks (some network and FUSE
// ones): there is no lock to take, and the file is used as it would be
// without them.
inline bool noLocksHere(int code) { return code == ENOLCK || code == EOPNOTSUPP || code == EINVAL || code == ENOSYS; }

inline FileIdentity identityOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true};
}

// The system's own services (platform/os.h), defined by concern in
// files.cpp and clock.cpp.
class PosixSystem final : public System {
public:
    ErrorCode openForReading(const char* name, File& file) override;
    ErrorCode fileSize(const File& file, std::uint32_t& size) override;
    ErrorCode readExactly(const File& file, void* buffer, std::uint32_t size) override;
    ErrorCode describe(const File& file, FileFacts& facts) override;
    ErrorCode keepIdentity(const File& file, File& keeper) override;
    ErrorCode identityOfName(const char* name, FileIdentity& identity) override;
    bool sameFile(const FileIdentity& one, const FileIdentity& other) override;
    ErrorCode createNew(const char* name, File& file) override;
    ErrorCode openWithoutTruncating(const char* name, File& file) override;
    ErrorCode tryExclusiveLock(const File& file) override;
    ErrorCode truncate(const File& file) override;
    ErrorCode writeAll(const File& file, const void* bytes, std::size_t count) noexcept override;
    ErrorCode close(Handle handle) noexcept override;
    bool alreadyExists(ErrorCode code) override;
    bool heldElsewhere(ErrorCode code) override;
    std::uint32_t milliseconds() override;
    void sleep(std::uint32_t milliseconds) override;
};

} // namespace platform::posix
