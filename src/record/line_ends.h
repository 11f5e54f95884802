// Every line the program writes, to the report and to standard error, ends
// in CR LF: each "\n" becomes "\r\n" on the way into a buffer, and no other
// byte changes.
#pragma once

#include <cstddef>
#include <string_view>

// Appends `text` to `buffer`, which holds `used` of `capacity` bytes, handing
// the buffer to `flush` whenever the next byte (or CR LF pair, which is never
// split) would not fit. Uses no heap.
template <typename Flush>
void appendWithLineEnds(std::string_view text, char* buffer, std::size_t capacity, std::size_t& used,
                        const Flush& flush)
{
    for (const char c : text) {
        if (used + 2 > capacity) {
            flush();
            used = 0;
        }
        if (c == '\n')
            buffer[used++] = '\r';
        buffer[used++] = c;
    }
}
