// Every line the program writes, to the report and to standard error, ends
// in CR LF: each "\n" becomes "\r\n" on the way into a buffer, and no other
// byte changes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

inline constexpr std::string_view kLineEnd = "\r\n";

// Appends `text` to `buffer`, which holds `used` of `capacity` bytes, a span
// at a time: the bytes up to the next line feed, then CR LF for it. Hands the
// buffer to `flush` whenever it is full, or when a CR LF pair, which is never
// split, would not fit. Uses no heap.
template <typename Flush>
void appendWithLineEnds(std::string_view text, char* buffer, std::size_t capacity, std::size_t& used,
                        const Flush& flush)
{
    for (;;) {
        const std::size_t feed = text.find('\n');
        std::string_view span = text.substr(0, feed);
        while (!span.empty()) {
            if (used == capacity) {
                flush();
                used = 0;
            }
            const std::size_t fits = std::min(span.size(), capacity - used);
            std::copy_n(span.begin(), fits, buffer + used);
            used += fits;
            span.remove_prefix(fits);
        }
        if (feed == std::string_view::npos)
            return;
        if (used + kLineEnd.size() > capacity) {
            flush();
            used = 0;
        }
        used = static_cast<std::size_t>(std::copy(kLineEnd.begin(), kLineEnd.end(), buffer + used) - buffer);
        text.remove_prefix(feed + 1);
    }
}
