#include "failure_cases.h"

#include <cstdint>

#include "messages.h"
#include "save_builder.h"

std::string boundsError(unsigned line)
{
    return std::string("ArrayBoundsError ") + kBoundsModule + "(" + std::to_string(line) + ")";
}

std::vector<BrokenStream> brokenStreams()
{
    const std::string good = zlibStream(recordBytes({}));
    std::string badTrailer = good;
    badTrailer.back() = static_cast<char>(badTrailer.back() ^ 1);
    std::string corrupt = zlibStream(pseudoRandom(2000), 6);
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    std::string gzip("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    gzip += good.substr(2);
    return {
        {"empty input", "", kBufError},
        {"one byte", good.substr(0, 1), kDataError},
        {"header alone", good.substr(0, 2), kDataError},
        {"cut in half", good.substr(0, good.size() / 2), kDataError},
        {"trailer cut off", good.substr(0, good.size() - 1), kDataError},
        {"wrong Adler-32", badTrailer, kDataError},
        {"corrupt blocks", corrupt, kDataError},
        {"gzip wrapper", gzip, kDataError},
        {"raw deflate", good.substr(2, good.size() - 6), kDataError},
        // CMF 0x88: a window of 64 KiB; FLG chosen so the header check holds.
        {"window over 32 KiB", std::string("\x88\x1C\x03\x00\x00\x00\x00\x01", 8), kDataError},
        // FDICT set: a preset dictionary, never supplied.
        {"preset dictionary", std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8), kNeedDict},
    };
}

std::string pseudoRandom(std::size_t size)
{
    std::string out(size, '\0');
    std::uint32_t state = 12345;
    for (auto& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}
