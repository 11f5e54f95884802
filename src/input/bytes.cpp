#include "input/bytes.h"

#include <cstring>

#include "driver/errors.h"

Bytes Bytes::allocate(std::uint32_t size)
{
    Bytes bytes;
    if (size == 0)
        return bytes;
    bytes.storage_.reset(static_cast<std::uint8_t*>(std::malloc(size)));
    if (!bytes.storage_)
        OutOfMemoryException::raise();
    bytes.size_ = size;
    return bytes;
}

void Bytes::shrinkTo(std::uint32_t size) noexcept
{
    if (size >= size_)
        return;
    if (size == 0) {
        storage_.reset();
        size_ = 0;
        return;
    }
    // realloc takes the block over: on success it hands back the block to
    // own (the old one is gone), and a shrinking realloc that fails leaves
    // the old one as it was, still valid and still ours.
    std::uint8_t* const block = storage_.release();
    void* const smaller = std::realloc(block, size);
    storage_.reset(smaller != nullptr ? static_cast<std::uint8_t*>(smaller) : block);
    size_ = size;
}
