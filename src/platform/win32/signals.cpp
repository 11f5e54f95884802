// Being told to stop: Ctrl-C, Ctrl-Break and the console's window closed,
// which the system reports on a thread of its own while the job's thread
// goes on.

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/internal.h"

namespace platform {

namespace {

// What the system's own handler ends a process with on these events.
constexpr UINT kControlCExit = 0xC000013A; // STATUS_CONTROL_C_EXIT

StopHandler stopHandler = nullptr;
HANDLE jobThread = nullptr;

// The job's thread is held where it is, as a signal holds a POSIX process,
// before the handler looks at what the job has made: the handler then
// meets the same states a processor fault in the job would. GetThreadContext
// returns only once the thread has really stopped. The process then ends at
// once, closing every handle, without the runtime's exit (the job's thread
// may be held inside it, with a lock taken). The window's close gives a
// handler about five seconds, which the report's finishing keeps well within.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: break;
    default: return FALSE; // a log-off or shut-down: the system's own way
    }
    if (jobThread && ::SuspendThread(jobThread) != static_cast<DWORD>(-1)) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        (void)::GetThreadContext(jobThread, &context);
    }
    if (stopHandler)
        stopHandler();
    ::TerminateProcess(::GetCurrentProcess(), kControlCExit);
    return TRUE;
}

} // namespace

void catchStops(StopHandler handler)
{
    stopHandler = handler;
    HANDLE self = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self,
                          THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0))
        jobThread = self;
    (void)::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

} // namespace platform
