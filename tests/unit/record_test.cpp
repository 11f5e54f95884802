#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "record/conversions.h"
#include "record/report.h"
#include "record/save_record.h"

namespace {

const RecordRow& rowWithLabel(std::string_view label)
{
    for (const RecordRow& row : saveRecordRows())
        if (row.label.starts_with(label))
            return row;
    throw std::logic_error("no row " + std::string(label));
}

// The row's line as the report writes it, its line end as "\n".
std::string line(const RecordRow& row, std::uint64_t value)
{
    char scratch[kMostLineBytes];
    return std::string(scratch, formatRow(scratch, row, value)) + "\n";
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

TEST(SaveRecord, ValuesPrintSignedByWidth)
{
    const struct {
        const char* label;
        std::uint64_t value;
        const char* expected;
    } cases[] = {
        {"Max Zanki", 255, "Max Zanki:255\n"},
        {"Max Ink", 0xFFFFFFFF, "Max Ink:-1\n"},
        {"Max Ink", 0x80000000, "Max Ink:-2147483648\n"},
        {"Max Ink", 0x00010000, "Max Ink:65536\n"},
        {"Max Ink", 0x7FFFFFFF, "Max Ink:2147483647\n"},
        {"Easy HighScore", 0, "Easy HighScore   :         0\n"},
        {"Easy HighScore", 12345678901, "Easy HighScore   :12345678901\n"},
        {"Easy HighScore", 0xFFFFFFFFFFFFFFFF, "Easy HighScore   :        -1\n"},
        {"Easy HighScore", 1ull << 63, "Easy HighScore   :-9223372036854775808\n"},
        {"Normal HighScore", 42, "Normal HighScore :        42\n"},
        {"Star Break", 7, "Star Break:7\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(rowWithLabel(c.label), c.value), c.expected) << c.label << " " << c.value;
}

TEST(SaveRecord, PlayTimeFromTheLowHalfWithTruncatingDivision)
{
    const struct {
        std::uint64_t field;
        const char* expected;
    } cases[] = {
        {0, "PlayTime   0:00:00\n"},
        {3661, "PlayTime   1:01:01\n"},
        {359999, "PlayTime  99:59:59\n"},
        {360000, "PlayTime 100:00:00\n"},
        {3600000, "PlayTime 1000:00:00\n"},
        {0x0000000100000E10, "PlayTime   1:00:00\n"},
        {0x00000000FFFFFFFF, "PlayTime   0:00:-1\n"},
        {0x00000000FFFFFFC3, "PlayTime   0:-1:-1\n"},
        {0x00000000FFFFF1F0, "PlayTime  -1:00:00\n"},
        {0x0000000080000000, "PlayTime -596523:-14:-8\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(rowWithLabel("PlayTime"), c.field), c.expected) << std::hex << c.field;
}

TEST(SaveRecord, BlankRowsWriteAnEmptyLineAndHiddenRowsNothing)
{
    for (const RecordRow& row : saveRecordRows()) {
        if (row.printedAs == PrintedAs::Blank) {
            EXPECT_EQ(line(row, 99), "\n");
        }
        if (row.printedAs == PrintedAs::NotPrinted) {
            EXPECT_EQ(line(row, 99), "\n"); // the helper's line end alone: the row wrote nothing
        }
    }
}
