#include <gtest/gtest.h>

#include <string>

#include "record/report.h"
#include "record/save_record.h"

namespace {

const RecordRow& rowWithLabel(std::string_view label)
{
    for (const RecordRow& row : saveRecordRows())
        if (row.format && std::string_view(row.format).starts_with(label))
            return row;
    throw std::logic_error("no row " + std::string(label));
}

std::string line(const RecordRow& row, std::uint64_t value)
{
    char scratch[kLineCapacity];
    return std::string(formatRow(row, value, scratch));
}

} // namespace

TEST(SaveRecord, TableConsumes130BytesIn36Lines)
{
    std::uint32_t bytes = 0;
    int lines = 0;
    int blanks = 0;
    for (const RecordRow& row : saveRecordRows()) {
        bytes += readerWidth(row.reader) * row.reads;
        if (row.shown == Shown::Blank)
            ++blanks;
        if (row.shown != Shown::Hidden)
            ++lines;
    }
    EXPECT_EQ(bytes, 130u);
    EXPECT_EQ(lines, 36);
    EXPECT_EQ(blanks, 4);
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

TEST(SaveRecord, BlankAndHiddenRows)
{
    for (const RecordRow& row : saveRecordRows()) {
        if (row.shown == Shown::Blank) {
            EXPECT_EQ(line(row, 99), "\n");
        }
        if (row.shown == Shown::Hidden) {
            EXPECT_EQ(line(row, 99), "");
        }
    }
}
