#include <gtest/gtest.h>

#include <zlib.h>

#include "driver/errors.h"
#include "driver/top_level.h"
#include "failure_cases.h"
#include "messages.h"
#include "platform/os.h"

TEST(Errors, ZlibMessagesByResult)
{
    const struct {
        int result;
        std::string_view message;
    } cases[] = {
        {Z_STREAM_END, kStreamEnd}, {Z_NEED_DICT, kNeedDict},
        {Z_ERRNO, kErrnoResult},    {Z_STREAM_ERROR, kStreamError},
        {Z_DATA_ERROR, kDataError}, {Z_MEM_ERROR, kMemError},
        {Z_BUF_ERROR, kBufError},   {Z_VERSION_ERROR, kVersionError},
        {Z_OK, kUnknownResult},     {-7, kUnknownResult},
        {3, kUnknownResult},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZlibException(c.result).message(), c.message) << "result " << c.result;
}

TEST(Errors, BoundsErrorNamesModuleAndLine)
{
    const ArrayBoundsError error(kBoundsModule, kU8Line);
    EXPECT_EQ(error.message(), boundsError(kU8Line));
    EXPECT_EQ(error.moduleName(), kBoundsModule);
    EXPECT_EQ(error.lineNumber(), kU8Line);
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
        EXPECT_EQ(error.message(), kOutOfMemory);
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
        std::string_view message;
    } cases[] = {
        {0xC0000094, kIntegerDivideByZero},  {0xC000008E, kFloatDivideByZero},
        {0xC0000005, kAccessViolation},      {0xC00000FD, kStackOverflow},
        {0x80000002, kDatatypeMisalignment}, {0xC000008C, kArrayBoundsExceeded},
        {0xC000001D, kOtherFault},           {0, kOtherFault},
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
