// The Windows error text: what is kept of the system's message, and what a
// code without one gives.

#include <gtest/gtest.h>

#include <windows.h>

#include "driver/errors.h"
#include "platform/os.h"
#include "platform/win32/system_text.h"

using platform::win32::isPlainAscii;
using platform::win32::keepSystemText;

TEST(Win32SystemText, TheLastTwoCharactersAreDroppedFromTwoOn)
{
    EXPECT_EQ(keepSystemText("", 0), "");
    EXPECT_EQ(keepSystemText("x", 1), "x");
    EXPECT_EQ(keepSystemText("\r\n", 2), "");
    EXPECT_EQ(keepSystemText("Access denied.\r\n", 16), "Access denied.");
    // Whatever the last two are: they are not looked at.
    EXPECT_EQ(keepSystemText("abcd", 4), "ab");
}

TEST(Win32SystemText, OnlyTextWithHighBytesIsConverted)
{
    EXPECT_TRUE(isPlainAscii("File not found."));
    EXPECT_TRUE(isPlainAscii(""));
    EXPECT_FALSE(isPlainAscii("Datei nicht gefunden \xE4"));
}

TEST(Win32SystemText, MatchesTheSystemsMessageLessItsLineEnd)
{
    char* buffer = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    ASSERT_GE(length, 2u);
    const std::string expected(buffer, length - 2);
    ::LocalFree(buffer);
    EXPECT_EQ(platform::systemErrorText(ERROR_FILE_NOT_FOUND), expected);
}

TEST(Win32SystemText, ACodeWithoutTextEndsTheMessageAfterTheColon)
{
    const std::uint32_t noSuchCode = 0x2000ABCD; // customer bit set: never a system code
    EXPECT_EQ(platform::systemErrorText(noSuchCode), "");
    EXPECT_EQ(FileException("savedata", noSuchCode).message(), "savedata: ");
}
