// The inflated save data and the cursor that reads it from front to back.
#pragma once

#include <cstdint>

#include "input/bytes.h"

// Bytes with a read position that only ever grows. A multi-byte read that
// meets the end has taken the bytes that were left when it raises
// ArrayBoundsError, as a test before every single byte would have it.
class SaveImage {
public:
    SaveImage() = default;
    explicit SaveImage(Bytes bytes) : bytes_(static_cast<Bytes&&>(bytes)) {}

    std::uint32_t readU8() { return read<std::uint32_t, 1>(kErrorLineU8); }   // one byte, 0 to 255
    std::uint32_t readU32() { return read<std::uint32_t, 4>(kErrorLineU32); } // big-endian
    std::uint64_t readU64() { return read<std::uint64_t, 8>(kErrorLineU64); } // big-endian

    std::uint32_t length() const { return bytes_.size(); }
    std::uint32_t position() const { return position_; }

private:
    // The number in parentheses that each reader's bounds error ends with
    // ("Error: ArrayBoundsError Varnholt_SaveDataReader(28)"). It names no
    // line of these sources: the error line gives the reader as a module
    // and a line in it, fixed texts that scripts reading the line match on,
    // and a number of its own for each reader tells which width of read
    // met the end.
    static constexpr std::uint32_t kErrorLineU64 = 11;
    static constexpr std::uint32_t kErrorLineU32 = 20;
    static constexpr std::uint32_t kErrorLineU8 = 28;

    // Where the whole field is there, it is taken at once, in line: the
    // report reads every field of the record this way. Otherwise the bytes
    // are taken one by one up to the end, which raises the reader's error.
    template <typename Result, unsigned Width>
    Result read(std::uint32_t lineNumber)
    {
        if (bytes_.size() - position_ < Width)
            takeTheRestAndFail(lineNumber);
        Result result = 0;
        for (unsigned i = 0; i < Width; ++i)
            result = static_cast<Result>(result << 8) | bytes_.data()[position_ + i];
        position_ += Width;
        return result;
    }
    [[noreturn]] void takeTheRestAndFail(std::uint32_t lineNumber);

    Bytes bytes_;
    std::uint32_t position_ = 0;
};

// The process's one SaveImage, installed by the driver after the inflate
// stage and read by the record table (record/save_record.h).
void installSaveImage(Bytes inflated);
SaveImage& saveImage();
