// The Windows error text: what is kept of the system's message, and what a
// code without one gives.

#include <gtest/gtest.h>

#include <windows.h>

#include "driver/errors.h"
#include "platform/os.h"
#include "platform/win32/system_text.h"

using platform::win32::isPlainAscii;
using platform::win32::keepSystemText;
using platform::win32::systemTextAsUtf8;
using platform::win32::utf8FromUtf16;

namespace {

// The system's message for a code, less its closing line break.
std::string messageOf(DWORD code)
{
    char* buffer = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = length >= 2 ? std::string(buffer, length - 2) : std::string();
    ::LocalFree(buffer);
    return text;
}

} // namespace

TEST(Win32SystemText, TheLastTwoCharactersAreDroppedFromTwoOn)
{
    EXPECT_EQ(keepSystemText("", 0), "");
    EXPECT_EQ(keepSystemText("x", 1), "x");
    EXPECT_EQ(keepSystemText("\r\n", 2), "");
    EXPECT_EQ(keepSystemText("Access denied.\r\n", 16), "Access denied.");
    // Whatever the last two are: they are not looked at.
    EXPECT_EQ(keepSystemText("abcd", 4), "ab");
    EXPECT_EQ(keepSystemText(L"x", 1), L"x");
    EXPECT_EQ(keepSystemText(L"\x041E\x0442\r\n", 4), L"\x041E\x0442");
}

TEST(Win32SystemText, Utf16BecomesUtf8AndALoneSurrogateTheReplacementCharacter)
{
    const struct {
        const wchar_t* utf16;
        const char* utf8;
    } cases[] = {
        {L"", ""},
        {L"File not found.", "File not found."},
        {L"Acc\x00E8s refus\x00E9.", "Acc\xC3\xA8s refus\xC3\xA9."},                       // Accès refusé.
        {L"\x041E\x0442\x043A\x0430\x0437", "\xD0\x9E\xD1\x82\xD0\xBA\xD0\xB0\xD0\xB7"},   // Отказ
        {L"\x30D5\x30A1\x30A4\x30EB", "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"}, // ファイル
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"}, // a pair: one character beyond U+FFFF
        {L"a\xD83D", "a\xEF\xBF\xBD"},         // a high surrogate at the end
        {L"\xDE00"
         L"b",
         "\xEF\xBF\xBD"
         "b"},                                                       // a low surrogate alone
        {L"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},     // a high one, then a pair
        {L"\xFFFF\x07FF\x0800", "\xEF\xBF\xBF\xDF\xBF\xE0\xA0\x80"}, // the edges of the lengths
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8FromUtf16(c.utf16), c.utf8) << c.utf8;
}

TEST(Win32SystemText, OnlyTextWithHighBytesIsConverted)
{
    EXPECT_TRUE(isPlainAscii("File not found."));
    EXPECT_TRUE(isPlainAscii(""));
    EXPECT_FALSE(isPlainAscii("Datei nicht gefunden \xE4"));
}

TEST(Win32SystemText, MatchesTheSystemsMessageLessItsLineEnd)
{
    const std::string expected = messageOf(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(platform::systemErrorText(ERROR_FILE_NOT_FOUND), expected);
}

TEST(Win32SystemText, TextInTheSystemsCodePageBecomesUtf8)
{
    const struct {
        unsigned codePage;
        const char* text;
        const char* utf8;
    } cases[] = {
        {1252, "Acc\xE8s refus\xE9.", "Acc\xC3\xA8s refus\xC3\xA9."}, // French: Accès refusé.
        {1251, "\xCE\xF2\xEA\xE0\xE7\xE0\xED\xEE",
         "\xD0\x9E\xD1\x82\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB0\xD0\xBD\xD0\xBE"}, // Russian: Отказано
        {932, "\x83\x74\x83\x40\x83\x43\x83\x8B",
         "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"}, // Japanese: ファイル
        {932, "File not found.", "File not found."},          // plain ASCII is kept whatever the code page
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemTextAsUtf8(c.text, c.codePage), c.utf8) << c.codePage << " " << c.text;
}

TEST(Win32SystemText, TextThatCantBeConvertedSaysWhy)
{
    // A lead byte of code page 932 with no byte after it to complete it.
    try {
        (void)systemTextAsUtf8("Fichier \x81", 932);
        FAIL() << "converted";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(), "Couldn't convert string: " + messageOf(ERROR_NO_UNICODE_TRANSLATION));
    }
}

TEST(Win32SystemText, ACodeWithoutTextEndsTheMessageAfterTheColon)
{
    const std::uint32_t noSuchCode = 0x2000ABCD; // customer bit set: never a system code
    EXPECT_EQ(platform::systemErrorText(noSuchCode), "");
    EXPECT_EQ(FileException("savedata", noSuchCode).message(), "savedata: ");
}
