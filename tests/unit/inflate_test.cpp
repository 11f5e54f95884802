#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

#include "driver/errors.h"
#include "input/inflate.h"
#include "save_builder.h"

namespace {

Bytes bytesOf(std::string_view text) { return Bytes::copyOf(text); }

std::string inflateToString(std::string_view compressed)
{
    return std::string(uncompress(bytesOf(compressed), 0, 15).view());
}

// The message of the ZlibException that inflating `compressed` raises.
std::string inflateError(std::string_view compressed)
{
    try {
        uncompress(bytesOf(compressed), 0, 15);
    } catch (const ZlibException& error) {
        return std::string(error.message());
    }
    return "(no error)";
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

} // namespace

TEST(Inflate, RoundTripsAtEveryLevelAndStrategy)
{
    const std::string contents[] = {recordBytes({}), pseudoRandom(5000), std::string(100000, 'x')};
    for (const auto& content : contents)
        for (int level = 0; level <= 9; ++level)
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
                ASSERT_EQ(inflateToString(zlibStream(content, level, strategy)), content)
                    << "level " << level << " strategy " << strategy << " size " << content.size();
}

TEST(Inflate, EmptyContentGivesEmptyResult)
{
    const std::string stream("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);
    const Bytes result = uncompress(bytesOf(stream), 0, 15);
    EXPECT_EQ(result.size(), 0u);
}

TEST(Inflate, BytesAfterTheStreamAreIgnored)
{
    const std::string content = recordBytes({});
    EXPECT_EQ(inflateToString(zlibStream(content) + "trailing garbage"), content);
    EXPECT_EQ(inflateToString(zlibStream(content) + zlibStream("second stream")), content);
}

TEST(Inflate, ContentAroundTheFirstAttemptSizeInflates)
{
    // For n input bytes the first attempt has 2n + 1 bytes of room: content of
    // exactly that size must finish in it, and one byte more needs the next.
    bool found[2] = {false, false};
    for (std::size_t length = 1; length < 400; ++length) {
        const std::string content(length, 'a');
        const std::string stream = zlibStream(content, 9);
        const std::size_t room = 2 * stream.size() + 1;
        if (length == room || length == room + 1) {
            found[length - room] = true;
            EXPECT_EQ(inflateToString(stream), content) << "content " << length << " room " << room;
        }
    }
    EXPECT_TRUE(found[0] && found[1]) << "no content of 2n + 1 or 2n + 2 bytes was found";

    // And content far beyond the first room: many doublings.
    const std::string big(3 << 20, 'z');
    EXPECT_EQ(inflateToString(zlibStream(big, 9)), big);
}

TEST(Inflate, AttemptSizesDoubleWithoutWrapping)
{
    EXPECT_EQ(firstAttemptSize(0, 0), 1u);
    EXPECT_EQ(firstAttemptSize(10, 0), 21u);
    EXPECT_EQ(firstAttemptSize(10, 7), 7u);
    EXPECT_EQ(firstAttemptSize(0x7FFFFFFFu, 0), 0xFFFFFFFFu);
    EXPECT_EQ(firstAttemptSize(0x80000000u, 0), 0xFFFFFFFFu);
    EXPECT_EQ(firstAttemptSize(0xFFFFFFFFu, 0), 0xFFFFFFFFu);
    EXPECT_EQ(nextAttemptSize(21), 42u);
    EXPECT_EQ(nextAttemptSize(0x7FFFFFFFu), 0xFFFFFFFEu);
    EXPECT_EQ(nextAttemptSize(0x80000000u), 0xFFFFFFFFu);
    EXPECT_EQ(nextAttemptSize(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(Inflate, BadStreamsGiveTheirMessage)
{
    const std::string good = zlibStream(recordBytes({}));
    std::string badTrailer = good;
    badTrailer.back() = static_cast<char>(badTrailer.back() ^ 1);
    std::string corrupt = zlibStream(pseudoRandom(2000), 6);
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    std::string gzip("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    gzip += good.substr(2);
    const std::string rawDeflate = good.substr(2, good.size() - 6);
    // CMF 0x88: a window of 64 KiB; FLG chosen so the header check holds.
    const std::string hugeWindow("\x88\x1C\x03\x00\x00\x00\x00\x01", 8);
    // FDICT set: a preset dictionary, never supplied.
    const std::string dictionary("\x78\xBB\x00\x00\x00\x01\x03\x00", 8);

    const struct {
        const char* name;
        std::string input;
        const char* message;
    } cases[] = {
        {"empty input", "", "buf error"},
        {"one byte", good.substr(0, 1), "data error"},
        {"header alone", good.substr(0, 2), "data error"},
        {"trailer cut off", good.substr(0, good.size() - 1), "data error"},
        {"wrong Adler-32", badTrailer, "data error"},
        {"corrupt blocks", corrupt, "data error"},
        {"gzip wrapper", gzip, "data error"},
        {"raw deflate", rawDeflate, "data error"},
        {"window over 32 KiB", hugeWindow, "data error"},
        {"preset dictionary", dictionary, "need dict"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inflateError(c.input), c.message) << c.name;
}

TEST(Inflate, EveryPrefixOfAStreamEndsWithDataError)
{
    // A stream cut short once grew its buffers until memory ran out; each
    // prefix must now fail at once.
    const std::string stream = zlibStream(pseudoRandom(300), 6);
    for (std::size_t length = 1; length < stream.size(); ++length)
        ASSERT_EQ(inflateError(stream.substr(0, length)), "data error") << "prefix of " << length;
}
