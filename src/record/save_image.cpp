#include "record/save_image.h"

#include <utility>

#include "driver/errors.h"

// Every bounds error names this reader module and the reader's own line;
// scripts that read the error line match on these exact texts.
void SaveImage::readToTheEnd(std::uint32_t lineNumber)
{
    // Fewer bytes are left than the read takes: all of them are taken, as a
    // read a byte at a time would take them before meeting the end.
    position_ = bytes_.size();
    throw ArrayBoundsError("Varnholt_SaveDataReader", lineNumber);
}

namespace {

SaveImage theImage;

} // namespace

void installSaveImage(Bytes inflated) { theImage = SaveImage(std::move(inflated)); }

std::uint32_t readU8() { return theImage.readU8(); }
std::uint32_t readU32() { return theImage.readU32(); }
std::uint64_t readU64() { return theImage.readU64(); }

std::uint64_t readFields(Reader reader, unsigned count)
{
    // One loop per reader: the hidden spans read up to 23 fields in a row.
    std::uint64_t value = 0;
    switch (reader) {
    case Reader::U8:
        for (unsigned i = 0; i < count; ++i)
            value = theImage.readU8();
        break;
    case Reader::U32:
        for (unsigned i = 0; i < count; ++i)
            value = theImage.readU32();
        break;
    case Reader::U64:
        for (unsigned i = 0; i < count; ++i)
            value = theImage.readU64();
        break;
    case Reader::None: break;
    }
    return value;
}
