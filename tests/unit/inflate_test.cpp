#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

#include "bytes_of.h"
#include "driver/errors.h"
#include "failure_cases.h"
#include "input/inflate.h"
#include "messages.h"
#include "save_builder.h"

namespace {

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
    for (const auto& c : brokenStreams())
        EXPECT_EQ(inflateError(c.saveFile), c.message) << c.name;
}

TEST(Inflate, EveryPrefixOfAStreamEndsWithDataError)
{
    // A stream cut short once grew its buffers until memory ran out; each
    // prefix must now fail at once.
    const std::string stream = zlibStream(pseudoRandom(300), 6);
    for (std::size_t length = 1; length < stream.size(); ++length)
        ASSERT_EQ(inflateError(stream.substr(0, length)), kDataError) << "prefix of " << length;
}
