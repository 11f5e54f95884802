// The start of the process and its end.

#include <cstdlib>

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/internal.h"

namespace platform {

namespace win32 {

bool ntFamily = true;

} // namespace win32

void startUp() { win32::ntFamily = (::GetVersion() & 0x80000000u) == 0; }

void exitProcess(int status)
{
    // exit runs the runtime's exit handlers and flushes its streams, then ends
    // the process through ExitProcess.
    std::exit(status);
}

void exitNow(int status) noexcept { ::ExitProcess(static_cast<UINT>(status)); }

} // namespace platform
