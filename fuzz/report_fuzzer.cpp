// The road from save-file bytes to report lines or an error message, in
// memory, with what must hold for any input:
// - a run ends with a report and no message, or with one message;
// - a complete report has 36 lines;
// - the report is always whole lines, each the line its row of the record
//   would write, from the first row on;
// - bytes after a complete zlib stream change nothing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "input/inflate.h"
#include "record/report.h"
#include "record/save_image.h"
#include "record/save_record.h"

#include "bytes_of.h"
#include "lines_in_memory.h"

namespace {

struct Outcome {
    bool inflated = false;
    bool failed = false;
    std::string report;
    std::string message;

    bool operator==(const Outcome&) const = default;
};

Outcome dump(const std::string& saveFile)
{
    Outcome outcome;
    LinesInMemory lines;
    try {
        Bytes inflated = uncompress(bytesOf(saveFile), 0, 15);
        outcome.inflated = true;
        installSaveImage(std::move(inflated));
        writeRecordLines(lines);
    } catch (const Exception& error) {
        outcome.failed = true;
        outcome.message = std::string(error.message());
    }
    outcome.report = std::move(lines.text);
    return outcome;
}

// What each printed row's line starts with, in order.
std::vector<std::string> lineStarts()
{
    std::vector<std::string> starts;
    for (const RecordRow& row : saveRecordRows())
        if (row.printedAs != PrintedAs::NotPrinted)
            starts.emplace_back(row.printedAs == PrintedAs::Blank ? std::string_view("\r\n") : row.label);
    return starts;
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void check(const Outcome& outcome)
{
    static const std::vector<std::string> starts = lineStarts();
    require(outcome.failed == !outcome.message.empty());
    require(outcome.message.find('\n') == std::string::npos);

    std::size_t lines = 0;
    std::size_t at = 0;
    while (at < outcome.report.size()) {
        const std::size_t end = outcome.report.find('\n', at);
        require(end != std::string::npos);                    // whole lines only
        require(end > at && outcome.report[end - 1] == '\r'); // each ending in CR LF
        require(lines < starts.size());
        const std::string line = outcome.report.substr(at, end + 1 - at);
        require(line.starts_with(starts[lines]));
        ++lines;
        at = end + 1;
    }
    if (!outcome.failed)
        require(lines == 36);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string saveFile(reinterpret_cast<const char*>(data), size);
    const Outcome outcome = dump(saveFile);
    check(outcome);
    if (outcome.inflated) {
        require(dump(saveFile + std::string("\x00\xFF trailing", 11)) == outcome);
        require(dump(saveFile + saveFile) == outcome);
    }
    return 0;
}
