// The inflated save data and the cursor that reads it from front to back.
#pragma once

#include <cstdint>

#include "input/bytes.h"

// Bytes with a read position that only ever grows. The end is tested before
// every single byte, so a multi-byte read that meets the end has taken the
// bytes that were left when it raises ArrayBoundsError.
class SaveImage {
public:
    SaveImage() = default;
    explicit SaveImage(Bytes bytes) : bytes_(static_cast<Bytes&&>(bytes)) {}

    std::uint32_t readU8();  // one byte, 0 to 255
    std::uint32_t readU32(); // big-endian
    std::uint64_t readU64(); // big-endian

    std::uint32_t length() const { return bytes_.size(); }
    std::uint32_t position() const { return position_; }

private:
    template <typename Result, unsigned Width>
    Result read(std::uint32_t lineNumber);

    Bytes bytes_;
    std::uint32_t position_ = 0;
};

// The process's one SaveImage, installed by the driver after the inflate
// stage, and the readers of the record over it.
void installSaveImage(Bytes inflated);

std::uint32_t readU8();
std::uint32_t readU32();
std::uint64_t readU64();
