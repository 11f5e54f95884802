#include "record/save_image.h"

#include <utility>

#include "driver/errors.h"

namespace {

// Every bounds error names this reader module and the reader's own line;
// scripts that read the error line match on these exact texts.
constexpr const char* kReaderModule = "Varnholt_SaveDataReader";
constexpr std::uint32_t kLineU64 = 11;
constexpr std::uint32_t kLineU32 = 20;
constexpr std::uint32_t kLineU8 = 28;

} // namespace

template <typename Result, unsigned Width>
Result SaveImage::read(std::uint32_t lineNumber)
{
    Result result = 0;
    for (unsigned i = 0; i < Width; ++i) {
        if (position_ >= bytes_.size())
            throw ArrayBoundsError(kReaderModule, lineNumber);
        result |= static_cast<Result>(bytes_.data()[position_]) << (8 * (Width - 1 - i));
        ++position_;
    }
    return result;
}

std::uint32_t SaveImage::readU8() { return read<std::uint32_t, 1>(kLineU8); }
std::uint32_t SaveImage::readU32() { return read<std::uint32_t, 4>(kLineU32); }
std::uint64_t SaveImage::readU64() { return read<std::uint64_t, 8>(kLineU64); }

namespace {

SaveImage theImage;

} // namespace

void installSaveImage(Bytes inflated) { theImage = SaveImage(std::move(inflated)); }

std::uint32_t readU8() { return theImage.readU8(); }
std::uint32_t readU32() { return theImage.readU32(); }
std::uint64_t readU64() { return theImage.readU64(); }
