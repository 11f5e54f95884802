// Time, for the short retry of the report: the tick count, which every
// Windows has (GetTickCount64 came with Vista), and a sleep.

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/internal.h"

namespace platform::win32 {

std::uint32_t Win32System::milliseconds() { return ::GetTickCount(); }

void Win32System::sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

} // namespace platform::win32
