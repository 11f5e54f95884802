// The system's own services (platform/os.h): the one class that each
// platform's folder defines, by concern (files.cpp, clock.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os.h"

namespace platform {

class ThisSystem final : public System {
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

} // namespace platform
