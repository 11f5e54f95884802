// Time, for the short retry of a report whose name another program holds
// open: the tick count, which every
// Windows has (GetTickCount64 came with Vista), and a sleep.

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/internal.h"

namespace platform {

std::uint32_t ThisSystem::milliseconds() noexcept { return ::GetTickCount(); }

void ThisSystem::sleep(std::uint32_t milliseconds) noexcept { ::Sleep(milliseconds); }

} // namespace platform
