// Builds save files for tests from named field values, independently of the
// program's own record table, so that a fault in the table shows up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct SaveFields {
    struct Mode {
        std::uint64_t highScore = 0;
        std::uint32_t clear = 0;
    };
    struct SpecialClears {
        std::uint8_t noContinue = 0;
        std::uint8_t noMiss = 0;
        std::uint8_t noBomb = 0;
        std::uint8_t bossPerfect = 0;
    };

    std::uint8_t maxZanki = 0;
    std::uint8_t maxBomb = 0;
    std::uint32_t maxInk = 0;
    std::uint8_t maxCredit = 0;
    std::array<Mode, 4> modes{}; // Easy, Normal, Panic, Extra
    std::uint64_t unprinted55 = 0;
    std::uint32_t unprinted63 = 0;
    std::uint32_t gameOver = 0;
    std::uint32_t correctItemMax = 0;
    std::array<SpecialClears, 4> special{};
    std::array<std::uint8_t, 4> unprinted91{};
    std::array<std::uint8_t, 23> unprinted95{};
    std::uint64_t playTime = 0;
    std::uint32_t starBreak = 0;
};

// The record's bytes (recordSize(), report_layout.h), big-endian.
std::string recordBytes(const SaveFields& fields);

// One zlib stream (header, deflate data, Adler-32 trailer) around `content`.
std::string zlibStream(std::string_view content, int level = -1, int strategy = 0);

// One zlib stream of `size` zero bytes, made without holding them.
std::string zlibStreamOfZeros(std::size_t size);

// The report for a record of zero bytes, as the program must write it
// (report_layout.h's).
std::string zeroReport();
