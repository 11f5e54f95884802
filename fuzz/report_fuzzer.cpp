// The road from save-file bytes to report lines or an error message, in
// memory, with what must hold for any input:
// - a run ends with a report and no message, or with one message;
// - once the stream inflates, the report and the message are the ones the
//   tests' own layout of the report gives for the inflated bytes
//   (tests/support/report_layout.txt): every line from the first on, up to
//   the field the bytes don't hold;
// - bytes after a complete zlib stream change nothing.

#include <algorithm>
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
#include "report_layout.h"

namespace {

struct Outcome {
    bool inflated = false;
    bool failed = false;
    std::string content; // the record's bytes of the inflated ones, where the stream inflated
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
        outcome.content.assign(reinterpret_cast<const char*>(inflated.data()),
                               std::min<std::size_t>(inflated.size(), 130));
        installSaveImage(std::move(inflated));
        writeRecordLines(lines);
    } catch (const Exception& error) {
        outcome.failed = true;
        outcome.message = std::string(error.message());
    }
    outcome.report = std::move(lines.text);
    return outcome;
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void check(const Outcome& outcome)
{
    require(outcome.failed == !outcome.message.empty());
    require(outcome.message.find('\n') == std::string::npos);
    if (outcome.inflated) {
        const ExpectedRun expected = expectedRun(outcome.content);
        require(outcome.report == expected.report);
        require(outcome.message == expected.error);
    } else {
        require(outcome.report.empty());
    }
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
