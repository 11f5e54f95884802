#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "bytes_of.h"
#include "lines_in_memory.h"
#include "record/conversions.h"
#include "record/report.h"
#include "record/save_image.h"
#include "report_layout.h"
#include "save_builder.h"

namespace {

// The report's lines for a record of zeros but for the field at `offset`,
// which holds `value` (big-endian, in the field's width), as the report's
// walk writes them.
std::string reportWith(std::size_t offset, std::uint64_t value)
{
    std::string record = recordBytes({});
    const unsigned width = fieldAt(offset).width;
    for (unsigned i = 0; i < width; ++i)
        record[offset + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
    installSaveImage(bytesOf(record));
    LinesInMemory lines;
    writeRecordLines(lines);
    EXPECT_EQ(lines.text, expectedRun(record).report) << "the tests' layout reads the field otherwise";
    return lines.text;
}

// Line `index` of a report, without its CR LF.
std::string lineAt(const std::string& report, std::size_t index)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i)
        at = report.find("\r\n", at) + 2;
    return report.substr(at, report.find("\r\n", at) - at);
}

// What the field at `offset` prints for `value`: its label, then the text.
std::string printed(std::size_t offset, std::uint64_t value)
{
    return lineAt(reportWith(offset, value), lineOfField(offset));
}

template <typename Int>
std::string converted(Int value, Conversion conversion)
{
    char text[kMostConverted<Int>];
    return std::string(text, convert(text, value, conversion));
}

} // namespace

// Each conversion as printf defines it: the value and the exact text.
TEST(Conversions, EachWritesWhatPrintfWould)
{
    constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        Conversion conversion;
        std::int64_t value;
        const char* expected;
    } cases[] = {
        {"%d", kPercentD, 0, "0"},
        {"%d", kPercentD, 1, "1"},
        {"%d", kPercentD, -1, "-1"},
        {"%d", kPercentD, 255, "255"},
        {"%d", kPercentD, 2147483647, "2147483647"},
        {"%d", kPercentD, int32Min, "-2147483648"},
        {"%d", kPercentD, 65536, "65536"},
        {"%10lld", kPercent10lld, 0, "         0"},
        {"%10lld", kPercent10lld, -1, "        -1"},
        {"%10lld", kPercent10lld, 12345678901, "12345678901"},
        {"%10lld", kPercent10lld, int64Min, "-9223372036854775808"},
        {"%10lld", kPercent10lld, int64Max, "9223372036854775807"},
        {"%3d", kPercent3d, 0, "  0"},
        {"%3d", kPercent3d, -1, " -1"},
        {"%3d", kPercent3d, 1000, "1000"},
        {"%3d", kPercent3d, -596523, "-596523"},
        {"%02d", kPercent02d, 0, "00"},
        {"%02d", kPercent02d, 5, "05"},
        {"%02d", kPercent02d, 59, "59"},
        {"%02d", kPercent02d, -1, "-1"},
        {"%02d", kPercent02d, -14, "-14"},
    };
    for (const auto& c : cases) {
        // "%10lld" takes a 64-bit value, the others a 32-bit one.
        const std::string text = c.conversion.width == kPercent10lld.width
            ? converted(c.value, c.conversion)
            : converted(static_cast<std::int32_t>(c.value), c.conversion);
        EXPECT_EQ(text, c.expected) << c.name << " of " << c.value;
    }
}

// Each field's value by its width (the fields named by where they lie in
// the record): one byte unsigned, four signed, eight signed and right-aligned.
TEST(SaveRecord, ValuesPrintSignedByWidth)
{
    const struct {
        std::size_t offset;
        std::uint64_t value;
        const char* text;
    } cases[] = {
        {0, 255, "255"},       // Max Zanki, one byte
        {2, 0xFFFFFFFF, "-1"}, // Max Ink, four bytes
        {2, 0x80000000, "-2147483648"},
        {2, 0x00010000, "65536"},
        {2, 0x7FFFFFFF, "2147483647"},
        {7, 0, "         0"}, // Easy HighScore, eight bytes
        {7, 12345678901, "12345678901"},
        {7, 0xFFFFFFFFFFFFFFFF, "        -1"},
        {7, 1ull << 63, "-9223372036854775808"},
        {19, 42, "        42"}, // Normal HighScore
        {90, 200, "200"},       // Extra BossPerfect Clear, one byte
        {126, 7, "7"},          // Star Break, four bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(c.offset, c.value), fieldAt(c.offset).label + c.text) << c.offset << " " << c.value;
}

TEST(SaveRecord, PlayTimeFromTheLowHalfWithTruncatingDivision)
{
    constexpr std::size_t kPlayTime = 118;
    const struct {
        std::uint64_t field;
        const char* text;
    } cases[] = {
        {0, "  0:00:00"},
        {3661, "  1:01:01"},
        {359999, " 99:59:59"},
        {360000, "100:00:00"},
        {3600000, "1000:00:00"},
        {0x0000000100000E10, "  1:00:00"},
        {0x00000000FFFFFFFF, "  0:00:-1"},
        {0x00000000FFFFFFC3, "  0:-1:-1"},
        {0x00000000FFFFF1F0, " -1:00:00"},
        {0x0000000080000000, "-596523:-14:-8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(kPlayTime, c.field), fieldAt(kPlayTime).label + c.text) << std::hex << c.field;
}
