// What the POSIX answers share between their files.
#pragma once

#include <cerrno>
#include <csignal>

#include <sys/stat.h>

#include "platform/os.h"
#include "platform/this_system.h"

namespace platform::posix {

inline int fd(Handle handle) { return static_cast<int>(handle); }

inline ErrorCode codeOf(int error) { return static_cast<ErrorCode>(error); }

// Files are opened without waiting for a peer (a FIFO); from then on, reads
// and writes wait as usual. False, with errno set, when that can't be set.
bool clearNonBlocking(int file);

// A call that a signal may cut short before it has done anything (EINTR),
// made again until it answers otherwise. Safe in a signal handler.
template <typename Call>
auto uninterrupted(const Call& call) noexcept
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// The signals that tell a run to stop, and those of a processor fault.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// What stays blocked while a fault or a stop is handled: every other stop,
// and every other fault sent by another process (a fault of the handler's
// own still ends the process, by the system's action), so that one run
// ends once, with at most one error line.
inline void blockedInHandlers(sigset_t& set)
{
    sigemptyset(&set);
    for (const int signal : kStopSignals)
        sigaddset(&set, signal);
    for (const int signal : kFaultSignals)
        sigaddset(&set, signal);
}

// The answers of a file system that keeps no locks (some network and FUSE
// ones): there is no lock to take, and the file is used as it would be
// without them.
inline bool noLocksHere(int code) { return code == ENOLCK || code == EOPNOTSUPP || code == EINVAL || code == ENOSYS; }

} // namespace platform::posix
