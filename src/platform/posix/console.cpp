// Standard error, where the error line and the notice of a wait go.

#include <cerrno>

#include <unistd.h>

#include "platform/os.h"

namespace platform {

bool standardErrorIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

void writeStandardError(const char* bytes, std::size_t count) noexcept
{
    while (count > 0) {
        const ssize_t put = ::write(STDERR_FILENO, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

} // namespace platform
