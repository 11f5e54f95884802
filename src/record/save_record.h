// The layout of the SaveRecord: which field lies where, how it is read and how
// it is printed. The offsets follow from the order of the rows.
#pragma once

#include <cstdint>
#include <span>

enum class Reader : std::uint8_t { None, U8, U32, U64 };

enum class Shown : std::uint8_t {
    Value,    // the value read, by the row's format (%d for 1 and 4 bytes, %lld for 8)
    PlayTime, // seconds from the low 32 bits, as hours, minutes and seconds
    Hidden,   // read and discarded
    Blank,    // reads nothing, writes the format
};

struct RecordRow {
    Reader reader;
    std::uint8_t reads; // how many times the reader runs
    Shown shown;
    const char* format;
};

std::span<const RecordRow> saveRecordRows();

// Bytes one reader takes.
std::uint32_t readerWidth(Reader reader);
