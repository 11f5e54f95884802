#include "input/load.h"

#include <string>

#include "driver/errors.h"

Bytes readFile(std::string_view name, platform::System& system)
{
    const std::string path(name); // the system wants it zero-terminated

    // Every failure below leaves by a throw, and the file closes on the way
    // out: the code is a value, so the close can't overwrite it.
    platform::File file;
    if (const platform::ErrorCode code = system.openForReading(path.c_str(), file))
        throw FileException(name, code);

    std::uint32_t size = 0;
    if (const platform::ErrorCode code = system.fileSize(file, size))
        throw FileException(name, code);

    Bytes bytes = Bytes::allocate(size);

    if (size > 0)
        if (const platform::ErrorCode code = system.readExactly(file, bytes.data(), size)) {
            bytes = Bytes(); // the error's text may need memory that the buffer holds
            throw FileException(name, code);
        }

    // A close can fail (a network file system reports its errors there); the
    // bytes are then not trusted.
    if (const platform::ErrorCode code = file.close()) {
        bytes = Bytes();
        throw FileException(name, code);
    }
    return bytes;
}
