// A sink for the report's lines (writeRecordLines) that keeps them in
// memory, for the tests, the fuzzer and the benchmarks.
#pragma once

#include <cstddef>
#include <string>

struct LinesInMemory {
    std::string text;

    char* room(std::size_t count)
    {
        const std::size_t used = text.size();
        text.resize(used + count);
        return text.data() + used;
    }
    void commit(const char* end) { text.resize(static_cast<std::size_t>(end - text.data())); }
};
