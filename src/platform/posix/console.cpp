// Standard error, where the error line goes.

#include <cerrno>

#include <unistd.h>

#include "platform/os.h"
#include "platform/posix/internal.h"

namespace platform {

// A terminal is always some shell's or some other program's, which stays
// after the run ends: there is no window of the run's own to keep open.
ConsoleFacts standardErrorConsole() noexcept { return {::isatty(STDERR_FILENO) == 1, 0, false}; }

void waitForKeyPress(std::uint32_t) noexcept {}

void writeStandardError(const char* bytes, std::size_t count) noexcept
{
    while (count > 0) {
        const ssize_t put = posix::uninterrupted([&] { return ::write(STDERR_FILENO, bytes, count); });
        if (put <= 0)
            return;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

} // namespace platform
