#include "input/inflate.h"

#include <zlib.h>

#include "driver/errors.h"

namespace {

constexpr std::uint32_t kLargestSize = 0xFFFFFFFFu;

} // namespace

std::uint32_t firstAttemptSize(std::uint32_t inputLength, std::uint32_t initialSize)
{
    if (initialSize != 0)
        return initialSize;
    if (inputLength > (kLargestSize - 1) / 2)
        return kLargestSize;
    return 2 * inputLength + 1;
}

std::uint32_t nextAttemptSize(std::uint32_t size) { return size > kLargestSize / 2 ? kLargestSize : 2 * size; }

Bytes uncompress(const Bytes& compressed, std::uint32_t initialSize, int windowBits)
{
    std::uint32_t size = firstAttemptSize(compressed.size(), initialSize);
    for (;;) {
        Bytes buffer = Bytes::allocate(size);

        // A fresh, zero-filled record each time: null zalloc, zfree and
        // opaque make zlib use its own allocation.
        z_stream stream{};
        stream.next_in = const_cast<Bytef*>(compressed.data());
        stream.avail_in = compressed.size();
        stream.next_out = buffer.data();
        stream.avail_out = size;

        const int started = inflateInit2(&stream, windowBits);
        if (started != Z_OK)
            throw ZlibException(started);

        // The whole input and the whole buffer in one call.
        const int result = inflate(&stream, Z_NO_FLUSH);
        switch (result) {
        case Z_STREAM_END: {
            // The stream is complete; bytes after its trailer stay unread.
            buffer.shrinkTo(static_cast<std::uint32_t>(stream.total_out));
            const int ended = inflateEnd(&stream);
            if (ended != Z_OK)
                throw ZlibException(ended);
            return buffer;
        }
        case Z_OK:
            (void)inflateEnd(&stream);
            // Room left over means zlib consumed all the input and still
            // wanted more: the stream is cut short, and no larger buffer can
            // finish it. zlib's own uncompress calls that a data error.
            if (stream.avail_out > 0)
                throw ZlibException(Z_DATA_ERROR);
            // The buffer filled: more room may finish the stream, unless this
            // attempt already had the largest room a 32-bit size allows.
            if (size == kLargestSize)
                throw ZlibException(Z_BUF_ERROR);
            size = nextAttemptSize(size);
            break; // the buffer goes before the next is made
        default:
            // Z_NEED_DICT (no dictionary is ever supplied), Z_DATA_ERROR,
            // Z_MEM_ERROR, Z_BUF_ERROR (no progress possible: empty input),
            // Z_STREAM_ERROR: none is helped by another attempt.
            (void)inflateEnd(&stream);
            throw ZlibException(result);
        }
    }
}
