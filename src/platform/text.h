// Text work the platforms need that asks nothing of a system: kept apart so
// that it is built and tested everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The r characters a Windows system text came with, without the last two
// (every one ends in CR LF); a text of one character stays whole.
template <typename Char>
std::basic_string<Char> dropLineEnd(const Char* text, std::size_t r)
{
    if (r >= 2)
        r -= 2;
    return std::basic_string<Char>(text, r);
}

// UTF-16 as UTF-8. A surrogate without its pair can't be written in UTF-8 and
// becomes U+FFFD, the replacement character; nothing else is changed.
// Written here rather than asked of the system's WideCharToMultiByte, which
// serves the code pages only the system knows: older Windows drop a lone
// surrogate or fail on it, where the error line must come out whole on every
// Windows, and this way the conversion is tested on Linux too.
std::string utf8FromUtf16(std::u16string_view text);

bool isPlainAscii(std::string_view text) noexcept;

// How many of the first `count` bytes of `text` are whole UTF-8 sequences:
// a sequence that the end cuts short is left for the bytes that follow.
std::size_t wholeUtf8Sequences(const char* text, std::size_t count) noexcept;

} // namespace platform
