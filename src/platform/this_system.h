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
    ErrorCode fileSize(const File& file, std::uint32_t& size) noexcept override;
    ErrorCode readExactly(const File& file, void* buffer, std::uint32_t size) override;
    ErrorCode createNew(const char* name, std::uint32_t permissions, File& file) noexcept override;
    ErrorCode writeAll(const File& file, const void* bytes, std::size_t count) noexcept override;
    ErrorCode close(Handle handle) noexcept override;
    ErrorCode givePermissions(const File& file, std::uint32_t permissions) noexcept override;
    ErrorCode giveOwnership(const File& file, const NameFacts& facts) noexcept override;
    ErrorCode lookAt(const char* name, NameFacts& facts) noexcept override;
    ErrorCode replace(const char* from, const char* to) noexcept override;
    ErrorCode remove(const char* name) noexcept override;
    std::uint32_t processId() noexcept override;
    bool alreadyExists(ErrorCode code) noexcept override;
    bool heldElsewhere(ErrorCode code) noexcept override;
    std::uint32_t milliseconds() noexcept override;
    void sleep(std::uint32_t milliseconds) noexcept override;
};

} // namespace platform
