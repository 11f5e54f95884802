#include "driver/dump.h"

#include <utility>

#include "input/inflate.h"
#include "input/load.h"
#include "record/report.h"
#include "record/save_image.h"

namespace {

// zlib header and Adler-32 trailer required, windows of up to 32 KiB.
constexpr int kZlibWindowBits = 15;

} // namespace

int runDump()
{
    Bytes save = readFile(kSaveFileName);
    Bytes inflated = uncompress(save, 0, kZlibWindowBits);
    save = Bytes(); // the loaded bytes are not needed past this point
    installSaveImage(std::move(inflated));

    writeReport(); // the end of the run finishes it (driver/top_level.cpp)
    return 0;
}
