#include <gtest/gtest.h>

#include <string>

#include "driver/errors.h"
#include "record/save_image.h"

namespace {

SaveImage imageOf(std::string_view bytes) { return SaveImage(Bytes::copyOf(bytes)); }

template <typename Read>
std::string boundsError(Read read)
{
    try {
        read();
    } catch (const ArrayBoundsError& error) {
        return std::string(error.message());
    }
    return "(no error)";
}

} // namespace

TEST(SaveImage, ReadsBigEndianBitPatterns)
{
    SaveImage image = imageOf(std::string("\x12\x34\x56\x78"
                                          "\xFF\xFF\xFF\xFF"
                                          "\x00\x00\x00\x00\x00\x00\x01\x00"
                                          "\x80\x00\x00\x00\x00\x00\x00\x00"
                                          "\xFF",
                                          25));
    EXPECT_EQ(image.readU32(), 0x12345678u);
    EXPECT_EQ(image.readU32(), 4294967295u);
    EXPECT_EQ(image.readU64(), 256u);
    EXPECT_EQ(image.readU64(), 1ull << 63);
    EXPECT_EQ(image.readU8(), 255u);
    EXPECT_EQ(image.position(), image.length());
}

TEST(SaveImage, EachReaderNamesItsLineAtTheEnd)
{
    EXPECT_EQ(boundsError([] { imageOf("").readU8(); }), "ArrayBoundsError Varnholt_SaveDataReader(28)");
    EXPECT_EQ(boundsError([] { imageOf("").readU32(); }), "ArrayBoundsError Varnholt_SaveDataReader(20)");
    EXPECT_EQ(boundsError([] { imageOf("").readU64(); }), "ArrayBoundsError Varnholt_SaveDataReader(11)");
}

TEST(SaveImage, TheEndIsTestedBeforeEveryByte)
{
    // Three bytes left for a 4-byte read: all three are taken before it fails.
    SaveImage three = imageOf("abc");
    EXPECT_EQ(boundsError([&] { three.readU32(); }), "ArrayBoundsError Varnholt_SaveDataReader(20)");
    EXPECT_EQ(three.position(), 3u);

    SaveImage seven = imageOf("abcdefg");
    EXPECT_EQ(boundsError([&] { seven.readU64(); }), "ArrayBoundsError Varnholt_SaveDataReader(11)");
    EXPECT_EQ(seven.position(), 7u);
}

TEST(SaveImage, AReadEndingAtTheLastByteSucceedsAndTheNextFails)
{
    SaveImage image = imageOf("abcd");
    EXPECT_EQ(image.readU32(), 0x61626364u);
    EXPECT_EQ(image.position(), 4u);
    EXPECT_EQ(boundsError([&] { image.readU8(); }), "ArrayBoundsError Varnholt_SaveDataReader(28)");
    EXPECT_EQ(image.position(), 4u);
}

TEST(SaveImage, ProcessImageIsReadThroughTheFreeReaders)
{
    installSaveImage(Bytes::copyOf(std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x03", 13)));
    EXPECT_EQ(readU8(), 1u);
    EXPECT_EQ(readU32(), 2u);
    EXPECT_EQ(readU64(), 3u);
    EXPECT_EQ(boundsError([] { readU8(); }), "ArrayBoundsError Varnholt_SaveDataReader(28)");
}
