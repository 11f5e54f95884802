// An owned run of bytes with a 32-bit length: the loaded save file, and the
// inflated SaveImage.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

class Bytes {
public:
    Bytes() = default;

    // Storage of `size` bytes, left as the allocator gives it: inflate writes
    // only what it produces, and pages it never touches need never be made.
    // Size 0 holds no storage. Raises OutOfMemoryException.
    static Bytes allocate(std::uint32_t size);

    std::uint8_t* data() { return storage_.get(); }
    const std::uint8_t* data() const { return storage_.get(); }
    std::uint32_t size() const { return size_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(storage_.get()), size_}; }

    // Keeps the first `size` bytes and gives the rest back to the system.
    void shrinkTo(std::uint32_t size) noexcept;

private:
    struct Free {
        void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
    };

    std::unique_ptr<std::uint8_t, Free> storage_;
    std::uint32_t size_ = 0;
};
