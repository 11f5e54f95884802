// Bytes as the program holds a file's or a SaveImage's, made from a text: for
// a test or a benchmark that hands a stage its input as the stage before
// would. The program itself never makes them from a text.
#pragma once

#include <cstring>
#include <string_view>

#include "input/bytes.h"

inline Bytes bytesOf(std::string_view bytes)
{
    Bytes held = Bytes::allocate(static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(held.data(), bytes.data(), bytes.size());
    return held;
}
