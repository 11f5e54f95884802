// The parts of the Windows error text that need no system to test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::win32 {

// The r characters the system returned, without the last two (every system
// text ends in CR LF); a text of one character stays whole.
template <typename Char>
std::basic_string<Char> keepSystemText(const Char* text, std::size_t r)
{
    if (r >= 2)
        r -= 2;
    return std::basic_string<Char>(text, r);
}

// UTF-16 as UTF-8. A surrogate without its pair can't be written in UTF-8 and
// becomes U+FFFD, the replacement character; nothing else is changed.
std::string utf8FromUtf16(std::wstring_view text);

bool isPlainAscii(const std::string& text);

// A system text in `codePage` (the ANSI code page, for the system's own) as
// UTF-8; plain ASCII is kept as it is. Raises Exception "Couldn't convert
// string: " and the system's text for the conversion's failure when the text
// can't be converted.
std::string systemTextAsUtf8(const std::string& text, unsigned codePage);

} // namespace platform::win32
