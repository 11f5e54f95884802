#include "record/save_image.h"

#include <utility>

#include "driver/errors.h"

// Every bounds error names the save reader by this module name, with the
// reader's number (save_image.h): fixed texts of the error line, not names
// in these sources, which scripts that read the line match on.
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
