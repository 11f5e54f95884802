#include <gtest/gtest.h>

#include <zlib.h>

#include "driver/errors.h"
#include "driver/top_level.h"
#include "platform/os.h"

TEST(Errors, ZlibMessagesByResult)
{
    const struct {
        int result;
        const char* message;
    } cases[] = {
        {Z_STREAM_END, "stream end"}, {Z_NEED_DICT, "need dict"},
        {Z_ERRNO, "errno"},           {Z_STREAM_ERROR, "stream error"},
        {Z_DATA_ERROR, "data error"}, {Z_MEM_ERROR, "mem error"},
        {Z_BUF_ERROR, "buf error"},   {Z_VERSION_ERROR, "version error"},
        {Z_OK, "unknown error"},      {-7, "unknown error"},
        {3, "unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZlibException(c.result).message(), c.message) << "result " << c.result;
}

TEST(Errors, BoundsErrorNamesModuleAndLine)
{
    const ArrayBoundsError error("Varnholt_SaveDataReader", 28);
    EXPECT_EQ(error.message(), "ArrayBoundsError Varnholt_SaveDataReader(28)");
    EXPECT_EQ(error.moduleName(), "Varnholt_SaveDataReader");
    EXPECT_EQ(error.lineNumber(), 28u);
    EXPECT_EQ(ArrayBoundsError("", 4294967295u).message(), "ArrayBoundsError (4294967295)");
    const std::string longName(1000, 'm');
    EXPECT_EQ(ArrayBoundsError(longName, 0).message(), "ArrayBoundsError " + longName + "(0)");
    // It is an Error, and so an Exception, answering through the same operation.
    const Exception& asException = error;
    EXPECT_EQ(asException.message(), error.message());
}

TEST(Errors, FileMessageIsNameColonAndSystemText)
{
    const std::uint32_t code = 2;
    const FileException error("savedata", code);
    std::string text;
    EXPECT_EQ(platform::systemErrorText(code, text), platform::kSuccess);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(error.message(), "savedata: " + text);
    EXPECT_EQ(error.systemCode(), code);
}

TEST(Errors, OutOfMemoryIsRaisedAsThePreparedInstance)
{
    OutOfMemoryException::prepare();
    const Exception* first = nullptr;
    const Exception* second = nullptr;
    try {
        OutOfMemoryException::raise();
    } catch (const Exception& error) {
        first = &error;
        EXPECT_EQ(error.message(), "Out of memory");
    }
    try {
        OutOfMemoryException::raise();
    } catch (const Exception& error) {
        second = &error;
    }
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

TEST(Errors, FaultMessagesByExceptionCode)
{
    const struct {
        std::uint32_t code;
        const char* message;
    } cases[] = {
        {0xC0000094, "Integer Divide by Zero"}, {0xC000008E, "Float Divide by Zero"},
        {0xC0000005, "Access Violation"},       {0xC00000FD, "Stack Overflow"},
        {0x80000002, "Datatype Misalignment"},  {0xC000008C, "Array Bounds Exceeded"},
        {0xC000001D, "Win32 Exception"},        {0, "Win32 Exception"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faultMessage(c.code), c.message) << std::hex << c.code;
}

// A code the system has no text for still gets words after the colon: the
// system's own where it makes some up (the C library's "Unknown error"),
// else the code itself.
TEST(Errors, ACodeWithoutASystemTextStillSaysSomething)
{
    const std::uint32_t noSuchCode = 0x2000ABCD; // no system uses it
    std::string text;
    EXPECT_EQ(platform::systemErrorText(noSuchCode, text), platform::kSuccess);
    EXPECT_EQ(FileException("savedata", noSuchCode).message(),
              "savedata: " + (text.empty() ? std::string("error 0x2000ABCD") : text));
}
