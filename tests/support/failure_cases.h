// The failing inputs that both the stage tests and the end-to-end tests try,
// with what each must give: one table each, so that the two levels can't
// drift apart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The module the bounds error names, and the number each bounds error ends with, by the width of the read that runs
// past the end (the error line names the reader as a module and a line in
// it: fixed numbers, no lines of the program's sources).
inline constexpr const char* kBoundsModule = "Varnholt_SaveDataReader";
inline constexpr unsigned kU8Line = 28;
inline constexpr unsigned kU32Line = 20;
inline constexpr unsigned kU64Line = 11;

// The message of the bounds error raised at `line`.
std::string boundsError(unsigned line);

// Lengths to cut the record to: nothing at all, and inside each kind of
// read, printed or not (a field of 1, 4 and 8 bytes, the play time, the runs
// of single bytes left out). What a run over each must give is
// expectedRun's (report_layout.h).
inline constexpr std::size_t kShortRecordLengths[] = {0, 1, 5, 60, 66, 75, 93, 100, 125, 129};

// Bytes that are not one good zlib stream, and zlib's message for each.
struct BrokenStream {
    const char* name;
    std::string saveFile;
    std::string_view message;
};
std::vector<BrokenStream> brokenStreams();

// Bytes that look like noise and don't compress, the same every time.
std::string pseudoRandom(std::size_t size);
