#include <gtest/gtest.h>

#include <string>

#include "bytes_of.h"
#include "driver/errors.h"
#include "failure_cases.h"
#include "record/save_image.h"
#include "record/save_record.h"

namespace {

SaveImage imageOf(std::string_view bytes) { return SaveImage(bytesOf(bytes)); }

template <typename Read>
std::string errorOf(Read read)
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
    EXPECT_EQ(errorOf([] { imageOf("").readU8(); }), boundsError(kU8Line));
    EXPECT_EQ(errorOf([] { imageOf("").readU32(); }), boundsError(kU32Line));
    EXPECT_EQ(errorOf([] { imageOf("").readU64(); }), boundsError(kU64Line));
}

TEST(SaveImage, TheEndIsTestedBeforeEveryByte)
{
    // Three bytes left for a 4-byte read: all three are taken before it fails.
    SaveImage three = imageOf("abc");
    EXPECT_EQ(errorOf([&] { three.readU32(); }), boundsError(kU32Line));
    EXPECT_EQ(three.position(), 3u);

    SaveImage seven = imageOf("abcdefg");
    EXPECT_EQ(errorOf([&] { seven.readU64(); }), boundsError(kU64Line));
    EXPECT_EQ(seven.position(), 7u);
}

TEST(SaveImage, AReadEndingAtTheLastByteSucceedsAndTheNextFails)
{
    SaveImage image = imageOf("abcd");
    EXPECT_EQ(image.readU32(), 0x61626364u);
    EXPECT_EQ(image.position(), 4u);
    EXPECT_EQ(errorOf([&] { image.readU8(); }), boundsError(kU8Line));
    EXPECT_EQ(image.position(), 4u);
}

TEST(SaveImage, TheRecordTableReadsTheProcessImage)
{
    installSaveImage(bytesOf(std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x03\x04\x05", 15)));
    EXPECT_EQ(readFields(Reader::U8, 1), 1u);
    EXPECT_EQ(readFields(Reader::U32, 1), 2u);
    EXPECT_EQ(readFields(Reader::U64, 1), 3u);
    EXPECT_EQ(readFields(Reader::None, 0), 0u);
    EXPECT_EQ(readFields(Reader::U8, 2), 5u) << "the last of the values read";
    EXPECT_EQ(errorOf([] { readFields(Reader::U8, 1); }), boundsError(kU8Line));
}
