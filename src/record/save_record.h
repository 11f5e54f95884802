// The layout of the SaveRecord: which field lies where, how it is read and how
// it is printed. The table is checked when the program is compiled (the
// offsets against the order of the rows, each reader against its
// conversion, the 130 bytes and the 36 lines): a row that reads or prints
// wrongly does not build.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "record/save_image.h"

// How a row's value is printed: one of a closed set, each defined to the
// byte by the report's number conversions (record/conversions.h).
enum class Shown : std::uint8_t {
    Decimal,   // "%d": a 1- or 4-byte field as a signed 32-bit number
    Decimal10, // "%10lld": an 8-byte field as a signed 64-bit number, right-aligned to 10
    PlayTime,  // "%3d:%02d:%02d": seconds from the low 32 bits, as hours, minutes and seconds
    Blank,     // reads nothing, writes an empty line
    Hidden,    // read and discarded
};

struct RecordRow {
    std::uint8_t offset; // where the row's first read starts; unused for a blank line
    Reader reader;
    std::uint8_t reads; // how many times the reader runs
    Shown shown;
    std::string_view label; // written ahead of the value
};

// The longest text one conversion writes: a signed 32-bit number (11
// characters with its sign) for "%d"; a signed 64-bit one (20) for "%10lld";
// the play time, three 32-bit numbers and two colons.
inline constexpr std::size_t kMostValueText = 35;

// The most bytes one row's line takes, its CR LF included: a label and the
// longest value of any conversion (checked against the table).
inline constexpr std::size_t kMostLineBytes = 64;

std::span<const RecordRow> saveRecordRows();
