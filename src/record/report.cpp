#include "record/report.h"

#include "record/conversions.h"
#include "record/report_stream.h"

// A row's value never takes more room than the table allows for it.
static_assert(kMostValueText >= kMostConverted<std::int64_t> && kMostValueText >= 3 * kMostConverted<std::int32_t> + 2);

char* formatRow(char* out, const RecordRow& row, std::uint64_t value) noexcept
{
    out += row.label.copy(out, row.label.size()); // none for a blank row or one not printed
    // Fields are signed in two's complement as printed: a 4-byte 0xFFFFFFFF
    // shows as -1, an 8-byte value from 2^63 up as negative.
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    switch (row.printedAs) {
    case PrintedAs::Decimal: return convert(out, low, kPercentD);
    case PrintedAs::Decimal10: return convert(out, static_cast<std::int64_t>(value), kPercent10lld);
    case PrintedAs::PlayTime:
        // Seconds live in the low 32 bits, signed; the high half is unused.
        // Division truncates toward zero, so a negative time prints each part
        // with its own sign.
        out = convert(out, low / 3600, kPercent3d);
        *out++ = ':';
        out = convert(out, (low / 60) % 60, kPercent02d);
        *out++ = ':';
        return convert(out, low % 60, kPercent02d);
    case PrintedAs::Blank:
    case PrintedAs::NotPrinted: break;
    }
    return out;
}

void writeReport()
{
    ReportStream& report = reportStream();
    report.create(kReportFileName);
    writeRecordLines(report);
}
