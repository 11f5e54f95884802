#include "record/save_image.h"

#include <utility>

#include "driver/errors.h"

// Every bounds error names this reader module and the reader's own line;
// scripts that read the error line match on these exact texts.
void SaveImage::takeTheRestAndFail(std::uint32_t lineNumber)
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

SaveImage& saveImage() { return theImage; }
