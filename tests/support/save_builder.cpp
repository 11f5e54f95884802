#include "save_builder.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

#include "report_layout.h"

namespace {

void putBigEndian(std::string& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string recordBytes(const SaveFields& f)
{
    std::string out;
    putBigEndian(out, f.maxZanki, 1);
    putBigEndian(out, f.maxBomb, 1);
    putBigEndian(out, f.maxInk, 4);
    putBigEndian(out, f.maxCredit, 1);
    for (const auto& mode : f.modes) {
        putBigEndian(out, mode.highScore, 8);
        putBigEndian(out, mode.clear, 4);
    }
    putBigEndian(out, f.unprinted55, 8);
    putBigEndian(out, f.unprinted63, 4);
    putBigEndian(out, f.gameOver, 4);
    putBigEndian(out, f.correctItemMax, 4);
    for (const auto& clears : f.special) {
        putBigEndian(out, clears.noContinue, 1);
        putBigEndian(out, clears.noMiss, 1);
        putBigEndian(out, clears.noBomb, 1);
        putBigEndian(out, clears.bossPerfect, 1);
    }
    for (auto byte : f.unprinted91)
        putBigEndian(out, byte, 1);
    for (auto byte : f.unprinted95)
        putBigEndian(out, byte, 1);
    putBigEndian(out, f.playTime, 8);
    putBigEndian(out, f.starBreak, 4);
    if (out.size() != recordSize())
        throw std::logic_error("record builder lays out the wrong size");
    return out;
}

std::string zlibStream(std::string_view content, int level, int strategy)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

std::string zlibStreamOfZeros(std::size_t size)
{
    z_stream stream{};
    // Run-length matching finds the longest matches at once, and fast.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    static const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        const std::size_t chunk = std::min(size, zeros.size());
        size -= chunk;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(chunk);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, size == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

std::string zeroReport() { return expectedRun(recordBytes({})).report; }
