#include "driver/dump.h"

#include <utility>

#include "input/inflate.h"
#include "input/load.h"
#include "record/report.h"
#include "record/report_stream.h"
#include "record/save_image.h"

namespace {

// zlib header and Adler-32 trailer required, windows of up to 32 KiB.
constexpr int kZlibWindowBits = 15;

} // namespace

int runDump()
{
    // What is known of the save file outlives its bytes: its name may lead
    // elsewhere by the time the report is made (a game saves by renaming a
    // new file over the old one), and the report must never be that file.
    LoadedFile save = readFile(kSaveFileName);
    Bytes inflated = uncompress(save.bytes, 0, kZlibWindowBits);
    save.bytes = Bytes(); // the loaded bytes are not needed past this point
    installSaveImage(std::move(inflated));

    writeReport(kSaveFileName, save.identity);

    // Closing here rather than at the end of the process lets a report that
    // can't be written (a full disk) end the run as a failure.
    reportStream().close();
    return 0;
}
