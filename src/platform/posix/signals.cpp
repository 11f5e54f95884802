// Being told to stop: the termination signals, caught so that the run
// leaves nothing half made, then raised again so that whoever started it
// sees it end by that signal, as if it had not been caught.

#include <csignal>

#include <unistd.h>

#include "platform/os.h"
#include "platform/posix/internal.h"

namespace platform {

namespace {

StopHandler stopHandler = nullptr;

void onStop(int signal)
{
    if (stopHandler)
        stopHandler();
    // The signal's own action ends the process, now that nothing is left to
    // clean up: it is delivered as soon as it is no longer blocked here.
    (void)::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    (void)::raise(signal);
    (void)::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal); // not reached: the default action of each of these ends the process
}

} // namespace

void catchStops(StopHandler handler)
{
    stopHandler = handler;
    struct sigaction action = {};
    action.sa_handler = onStop;
    // One stop at a time: a second signal waits, and is never delivered,
    // since the first one ends the process.
    posix::blockedInHandlers(action.sa_mask);
    for (const int signal : posix::kStopSignals) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        (void)::sigaction(signal, &action, nullptr);
    }
}

} // namespace platform
