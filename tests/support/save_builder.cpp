#include "save_builder.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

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
    if (out.size() != kRecordSize)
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

std::string zeroReport()
{
    static const char* const lines[] = {
        "Max Zanki:0",
        "Max Bomb:0",
        "Max Ink:0",
        "Max Credit:0",
        "",
        "Easy HighScore   :         0",
        "Easy Clear:0",
        "Normal HighScore :         0",
        "Normal Clear:0",
        "Panic HighScore  :         0",
        "Panic Clear:0",
        "Extra HighScore  :         0",
        "Extra Clear:0",
        "",
        "Game Over:0",
        "Correct Item Max:0",
        "",
        "Easy Nocontinue Clear:0",
        "Easy NoMiss Clear:0",
        "Easy NoBomb Clear:0",
        "Easy BossPerfect Clear:0",
        "Normal Nocontinue Clear:0",
        "Normal NoMiss Clear:0",
        "Normal NoBomb Clear:0",
        "Normal BossPerfect Clear:0",
        "Panic Nocontinue Clear:0",
        "Panic NoMiss Clear:0",
        "Panic NoBomb Clear:0",
        "Panic BossPerfect Clear:0",
        "Extra Nocontinue Clear:0",
        "Extra NoMiss Clear:0",
        "Extra NoBomb Clear:0",
        "Extra BossPerfect Clear:0",
        "",
        "PlayTime   0:00:00",
        "Star Break:0",
    };
    std::string report;
    for (const char* line : lines) {
        report += line;
        report += "\r\n";
    }
    return report;
}

std::string firstLines(std::string_view report, std::size_t lines)
{
    std::size_t end = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        end = report.find("\r\n", end);
        if (end == std::string_view::npos)
            throw std::logic_error("report has fewer lines than asked for");
        end += 2;
    }
    return std::string(report.substr(0, end));
}
