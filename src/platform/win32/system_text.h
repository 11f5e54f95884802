// The parts of the Windows error text that need no system to test.
#pragma once

#include <cstddef>
#include <string>

namespace platform::win32 {

// The r characters the system returned, without the last two (every system
// text ends in CR LF); a text of one character stays whole.
std::string keepSystemText(const char* text, std::size_t r);

bool isPlainAscii(const std::string& text);

} // namespace platform::win32
