// The layout of the SaveRecord: which field lies where, how it is read and how
// it is printed. The table is checked when the program is compiled (the
// offsets against the order of the rows, each reader against its
// conversion, the 130 bytes and kReportLines): a row that reads or prints
// wrongly does not build.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The cursor's readers by name, for the table.
enum class Reader : std::uint8_t { None, U8, U32, U64 };

// Bytes one reader takes.
constexpr std::uint32_t readerWidth(Reader reader)
{
    switch (reader) {
    case Reader::U8: return 1;
    case Reader::U32: return 4;
    case Reader::U64: return 8;
    case Reader::None: break;
    }
    return 0;
}

// Runs the reader `count` times over the process's SaveImage, as that many
// calls of it would, and returns the last value read (0 where it reads
// nothing).
std::uint64_t readFields(Reader reader, unsigned count);

// How a row's value is printed: one of a closed set, each defined to the
// byte by the report's number conversions (record/conversions.h).
enum class PrintedAs : std::uint8_t {
    Decimal,    // "%d": a 1- or 4-byte field as a signed 32-bit number
    Decimal10,  // "%10lld": an 8-byte field as a signed 64-bit number, right-aligned to 10
    PlayTime,   // "%3d:%02d:%02d": seconds from the low 32 bits, as hours, minutes and seconds
    Blank,      // reads nothing, writes an empty line
    NotPrinted, // read and discarded
};

struct RecordRow {
    std::uint8_t offset; // where the row's first read starts; unused for a blank line
    Reader reader;
    std::uint8_t reads; // how many times the reader runs
    PrintedAs printedAs;
    std::string_view label; // written ahead of the value
};

// The longest text one conversion writes: a signed 32-bit number (11
// characters with its sign) for "%d"; a signed 64-bit one (20) for "%10lld";
// the play time, three 32-bit numbers and two colons.
inline constexpr std::size_t kMostValueText = 35;

// The most bytes one row's line takes, its CR LF included: a label and the
// longest value of any conversion (checked against the table).
inline constexpr std::size_t kMostLineBytes = 64;

// The report's lines, its blank ones included, which the table must print:
// a field newly printed makes one more here.
inline constexpr int kReportLines = 36;

std::span<const RecordRow> saveRecordRows();
