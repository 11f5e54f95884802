// Time, for the bounded wait for the report's lock: the tick count, which
// every Windows has (GetTickCount64 came with Vista), and a sleep.

#include <windows.h>

#include "platform/os.h"

namespace platform {

std::uint32_t monotonicMilliseconds() noexcept { return ::GetTickCount(); }

void sleepMilliseconds(std::uint32_t milliseconds) noexcept { ::Sleep(milliseconds); }

} // namespace platform
