#include "input/load.h"

#include <string>

#include "driver/errors.h"
#include "platform/os.h"

namespace {

// The code is taken only now, after the failing step has closed the file and
// released the buffer, as the loader's contract says.
[[noreturn]] void fail(std::string_view name) { throw FileException(name, platform::lastErrorCode()); }

} // namespace

Bytes readFile(std::string_view name, platform::FileIdentity* identity)
{
    const std::string path(name); // the system wants it zero-terminated

    const platform::Handle file = platform::openForReading(path.c_str(), identity);
    if (file == platform::kNoHandle)
        fail(name);

    std::uint32_t size = 0;
    if (!platform::fileSize(file, size)) {
        platform::closeFile(file);
        fail(name);
    }

    Bytes bytes = Bytes::tryAllocate(size);
    if (bytes.size() != size) {
        platform::closeFile(file);
        OutOfMemoryException::raise();
    }

    if (size > 0 && !platform::readExactly(file, bytes.data(), size)) {
        platform::closeFile(file);
        bytes = Bytes();
        fail(name);
    }

    if (!platform::closeFile(file)) {
        bytes = Bytes();
        fail(name);
    }
    return bytes;
}
