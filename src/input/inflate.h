#pragma once

#include <cstdint>

#include "input/bytes.h"

// Inflates one zlib stream whose inflated size is stored nowhere: each attempt
// inflates the whole input into a buffer, and a buffer that proves too small
// is thrown away for one twice as large. `initialSize` 0 starts at 2n + 1 for
// n input bytes. Raises ZlibException or OutOfMemoryException.
Bytes uncompress(const Bytes& compressed, std::uint32_t initialSize, int windowBits);

// The attempt sizes, in 32 bits that never wrap: they stop at the largest
// count, and an attempt of that size has no larger one after it.
std::uint32_t firstAttemptSize(std::uint32_t inputLength, std::uint32_t initialSize);
std::uint32_t nextAttemptSize(std::uint32_t size);
