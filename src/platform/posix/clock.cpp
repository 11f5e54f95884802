// Time, for the short retry of a report whose name another program holds:
// a clock that no one can set back, and a sleep. A POSIX rename waits for
// no one (heldElsewhere is never true here), so a run asks neither; they
// answer for the seam all the same. No timers and no signals: a wait built
// on them would depend on a signal mask that a parent may have left blocked.

#include <ctime>

#include "platform/os.h"
#include "platform/posix/internal.h"

namespace platform {

std::uint32_t ThisSystem::milliseconds() noexcept
{
    timespec now{};
    (void)::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

void ThisSystem::sleep(std::uint32_t milliseconds) noexcept
{
    timespec span{};
    span.tv_sec = static_cast<time_t>(milliseconds / 1000);
    span.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    (void)::nanosleep(&span, nullptr);
}

} // namespace platform
