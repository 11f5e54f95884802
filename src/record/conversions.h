// The report's four number conversions, each defined to the byte, written
// once: "%d", "%10lld", "%3d" and "%02d" as printf would write them, with the
// standard library's digits and no locale, no format string and no heap.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>

struct Conversion {
    std::uint8_t width; // at least this many characters
    bool zeros;         // zeros after the sign make up the width, where spaces ahead of it would
};

inline constexpr Conversion kPercentD{0, false};
inline constexpr Conversion kPercent10lld{10, false};
inline constexpr Conversion kPercent3d{3, false};
inline constexpr Conversion kPercent02d{2, true};

// The most characters a conversion of an `Int` writes: all its digits and a
// sign (11 for 32 bits, 20 for 64; the widths above are all shorter).
template <std::signed_integral Int>
inline constexpr std::size_t kMostConverted = std::numeric_limits<Int>::digits10 + 2;

// Writes `value` at `out`, which has room for kMostConverted<Int> characters,
// by the conversion and returns the end: decimal digits with "-" ahead of a
// negative number, no "+"; made up to the width by spaces ahead of the sign,
// or by zeros after it; a longer number is written whole. "%d" and its widths
// take a 32-bit value, "%10lld" a 64-bit one.
template <std::signed_integral Int>
char* convert(char* out, Int value, Conversion conversion) noexcept
{
    char* const end = std::to_chars(out, out + kMostConverted<Int>, value).ptr;
    const auto length = static_cast<std::size_t>(end - out);
    if (length >= conversion.width)
        return end;
    // Short of the width: what must stand behind the padding moves right.
    // No width goes past the room the caller has (no conversion's does), so
    // the text never runs past it.
    const std::size_t padding = std::min<std::size_t>(conversion.width, kMostConverted<Int>) - length;
    char* const from = conversion.zeros && value < 0 ? out + 1 : out;
    std::copy_backward(from, end, end + padding);
    std::fill_n(from, padding, conversion.zeros ? '0' : ' ');
    return end + padding;
}
