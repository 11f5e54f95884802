// The failing inputs that both the stage tests and the end-to-end tests try,
// with what each must give: one table each, so that the two levels can't
// drift apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The lines of the record's reader that raise the bounds error, by the width
// of the read that runs past the end.
inline constexpr unsigned kU8Line = 28;
inline constexpr unsigned kU32Line = 20;
inline constexpr unsigned kU64Line = 11;

// The message of the bounds error raised at `line`.
std::string boundsError(unsigned line);

// A record cut to `length` bytes: the report keeps its first `lines` lines,
// and the read that fails is the one at `line`.
struct ShortRecord {
    std::size_t length;
    std::size_t lines;
    unsigned line;
};
inline constexpr ShortRecord kShortRecords[] = {
    {0, 0, kU8Line},   {1, 1, kU8Line},   {5, 2, kU32Line},   {60, 13, kU64Line},  {66, 13, kU32Line},
    {75, 17, kU8Line}, {93, 33, kU8Line}, {100, 34, kU8Line}, {125, 34, kU64Line}, {129, 35, kU32Line},
};

// Bytes that are not one good zlib stream, and zlib's message for each.
struct BrokenStream {
    const char* name;
    std::string saveFile;
    const char* message;
};
std::vector<BrokenStream> brokenStreams();

// Bytes that look like noise and don't compress, the same every time.
std::string pseudoRandom(std::size_t size);
