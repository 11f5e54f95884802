#include "record/report.h"

#include <algorithm>
#include <cstdio>

#include "record/report_stream.h"
#include "record/save_image.h"

namespace {

std::uint64_t readField(Reader reader)
{
    switch (reader) {
    case Reader::U8: return readU8();
    case Reader::U32: return readU32();
    case Reader::U64: return readU64();
    case Reader::None: break;
    }
    return 0;
}

} // namespace

std::string_view formatRow(const RecordRow& row, std::uint64_t value, char* scratch)
{
    int length = 0;
    switch (row.shown) {
    case Shown::Hidden: return {};
    case Shown::Blank: return row.format;
    case Shown::Value:
        // Fields are signed in two's complement as printed: a 4-byte
        // 0xFFFFFFFF shows as -1, an 8-byte value from 2^63 up as negative.
        if (row.reader == Reader::U64)
            length = std::snprintf(scratch, kLineCapacity, row.format,
                                   static_cast<long long>(static_cast<std::int64_t>(value)));
        else
            length = std::snprintf(scratch, kLineCapacity, row.format,
                                   static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))));
        break;
    case Shown::PlayTime: {
        // Seconds live in the low 32 bits, signed; the high half is unused.
        // Division truncates toward zero, so a negative time prints each part
        // with its own sign.
        const auto seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        length = std::snprintf(scratch, kLineCapacity, row.format, static_cast<int>(seconds / 3600),
                               static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
        break;
    }
    }
    // snprintf tells how long the whole line would be; a line longer than
    // the buffer was cut, and only what it wrote may be read.
    if (length <= 0)
        return {};
    return {scratch, std::min(static_cast<std::size_t>(length), kLineCapacity - 1)};
}

void writeRecordLines(const std::function<void(std::string_view)>& write)
{
    char line[kLineCapacity];
    for (const RecordRow& row : saveRecordRows()) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < row.reads; ++i)
            value = readField(row.reader);
        write(formatRow(row, value, line));
    }
}

void writeReport(const char* saveFileName, const platform::FileIdentity& loadedSave)
{
    ReportStream& report = reportStream();
    // Never the save file under another name: emptying it would destroy the
    // player's save.
    report.create(kReportFileName, saveFileName, loadedSave);
    writeRecordLines([&report](std::string_view line) { report.write(line); });
}
