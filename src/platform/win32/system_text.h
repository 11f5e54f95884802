// The parts of the Windows error text that need no system to test.
#pragma once

#include <cstddef>
#include <string>

namespace platform::win32 {

// The r characters the system returned, without the last two (every system
// text ends in CR LF); a text of one character stays whole.
std::string keepSystemText(const char* text, std::size_t r);

bool isPlainAscii(const std::string& text);

// A system text in `codePage` (the ANSI code page, for the system's own) as
// UTF-8; plain ASCII is kept as it is. Raises Exception "Couldn't convert
// string: " and the system's text for the conversion's failure when the text
// can't be converted.
std::string systemTextAsUtf8(const std::string& text, unsigned codePage);

} // namespace platform::win32
