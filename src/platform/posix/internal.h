// What the POSIX answers share between their files.
#pragma once

#include <cerrno>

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

// The answers of a file system that keeps no locks (some network and FUSE
// ones): there is no lock to take, and the file is used as it would be
// without them.
inline bool noLocksHere(int code) { return code == ENOLCK || code == EOPNOTSUPP || code == EINVAL || code == ENOSYS; }

} // namespace platform::posix
