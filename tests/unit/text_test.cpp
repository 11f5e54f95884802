// The text work of the platforms that needs no system: what is kept of a
// Windows system text, UTF-16 to UTF-8, and whole UTF-8 sequences.

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

using platform::dropLineEnd;
using platform::isPlainAscii;
using platform::utf8FromUtf16;
using platform::wholeUtf8Sequences;

TEST(SystemText, TheLastTwoCharactersAreDroppedFromTwoOn)
{
    EXPECT_EQ(dropLineEnd("", 0), "");
    EXPECT_EQ(dropLineEnd("x", 1), "x");
    EXPECT_EQ(dropLineEnd("\r\n", 2), "");
    EXPECT_EQ(dropLineEnd("Access denied.\r\n", 16), "Access denied.");
    // Whatever the last two are: they are not looked at.
    EXPECT_EQ(dropLineEnd("abcd", 4), "ab");
    EXPECT_EQ(dropLineEnd(u"x", 1), std::u16string(u"x"));
    EXPECT_EQ(dropLineEnd(u"\x041E\x0442\r\n", 4), std::u16string(u"\x041E\x0442"));
}

TEST(SystemText, Utf16BecomesUtf8AndALoneSurrogateTheReplacementCharacter)
{
    const struct {
        const char16_t* utf16;
        const char* utf8;
    } cases[] = {
        {u"", ""},
        {u"File not found.", "File not found."},
        {u"Acc\x00E8s refus\x00E9.", "Acc\xC3\xA8s refus\xC3\xA9."},                       // Accès refusé.
        {u"\x041E\x0442\x043A\x0430\x0437", "\xD0\x9E\xD1\x82\xD0\xBA\xD0\xB0\xD0\xB7"},   // Отказ
        {u"\x30D5\x30A1\x30A4\x30EB", "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"}, // ファイル
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"}, // a pair: one character beyond U+FFFF
        {u"a\xD83D", "a\xEF\xBF\xBD"},         // a high surrogate at the end
        {u"\xDE00"
         u"b",
         "\xEF\xBF\xBD"
         "b"},                                                       // a low surrogate alone
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},     // a high one, then a pair
        {u"\xFFFF\x07FF\x0800", "\xEF\xBF\xBF\xDF\xBF\xE0\xA0\x80"}, // the edges of the lengths
        {u"\x007F\x0080", "\x7F\xC2\x80"},                           // and of one byte and two
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8FromUtf16(c.utf16), c.utf8) << c.utf8;
}

TEST(SystemText, OnlyTextWithHighBytesIsConverted)
{
    EXPECT_TRUE(isPlainAscii("File not found."));
    EXPECT_TRUE(isPlainAscii(""));
    EXPECT_FALSE(isPlainAscii("Datei nicht gefunden \xE4"));
}

TEST(SystemText, APieceEndsBeforeAUtf8SequenceItCutsShort)
{
    const struct {
        const char* text;
        std::size_t whole;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xC3\xA9", 3},         // é whole
        {"a\xC3", 1},             // é cut after its lead
        {"a\xE3\x83", 1},         // a three-byte sequence cut after two
        {"a\xE3\x83\x95", 4},     // and whole
        {"a\xF0\x9F\x98", 1},     // a four-byte sequence cut after three
        {"a\xF0\x9F\x98\x80", 5}, // and whole
        {"\x80\x80\x80", 3},      // continuation bytes with no lead near: passed on as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(wholeUtf8Sequences(c.text, std::char_traits<char>::length(c.text)), c.whole) << c.text;
}
