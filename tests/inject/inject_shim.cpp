// Failure injection for the whole program: linked into a test build of
// savedump with the linker's --wrap, it stands between the program (zlib
// included) and the C library's file calls and allocations, and makes the
// n-th use of one of them fail.
//
//   SAVEDUMP_INJECT=<call>:<n>     the call to fail, and at which use (from 1)
//   SAVEDUMP_INJECT_FIRED=<path>   created when the failure is injected
//   SAVEDUMP_HOLD=<call>:<n>:<dir> holds the run just before that use of the
//                                  call: creates <dir>/held, then waits until
//                                  <dir>/go exists (a test does something
//                                  meanwhile that needs the run at that point)
//   SAVEDUMP_HOLD_AFTER=write:<n>:<dir>
//                                  the same, just after that use of write has
//                                  taken its bytes, before the program learns
//                                  that it has
//   SAVEDUMP_INJECT_NOTHING=1      the failing write takes no byte and reports
//                                  no error (returns 0), as some file systems
//                                  answer
//
// Calls: open, fstat, fcntl, flock, read, close, write, fchmod, fchown, lstat,
// faccessat, rename, unlink, alloc (malloc, calloc, realloc and operator
// new). The failure is the call's own: -1 with errno set, or a null
// allocation.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_fstat(int fd, struct stat* status);
int __real_fcntl(int fd, int command, ...);
int __real_flock(int fd, int operation);
ssize_t __real_read(int fd, void* buffer, size_t count);
int __real_close(int fd);
ssize_t __real_write(int fd, const void* buffer, size_t count);
int __real_fchmod(int fd, mode_t mode);
int __real_fchown(int fd, uid_t owner, gid_t group);
int __real_lstat(const char* path, struct stat* status);
int __real_faccessat(int dirfd, const char* path, int mode, int flags);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace {

enum Call {
    Open,
    Fstat,
    Fcntl,
    Flock,
    Read,
    Close,
    Write,
    Fchmod,
    Fchown,
    Lstat,
    Faccessat,
    Rename,
    Unlink,
    Alloc,
    CallCount,
    None = CallCount
};

const char* const kNames[CallCount] = {"open",   "fstat",  "fcntl", "flock",     "read",   "close",  "write",
                                       "fchmod", "fchown", "lstat", "faccessat", "rename", "unlink", "alloc"};

struct Plan {
    bool parsed = false;
    Call call = None;
    unsigned long failAt = 0;
    unsigned long uses[CallCount] = {};
    bool writesNothing = false;
    struct Hold {
        Call call = None;
        unsigned long at = 0;
        unsigned long uses = 0;
        const char* dir = nullptr;
    } before, after;
};

Plan plan;

// "<call>:<n>" and what follows n: the call, or None.
Call parseCall(const char* wanted, unsigned long& n, const char*& rest)
{
    Call found = None;
    const char* colon = std::strchr(wanted, ':');
    if (!colon)
        return None;
    for (int call = 0; call < CallCount; ++call)
        if (std::strlen(kNames[call]) == static_cast<size_t>(colon - wanted) &&
            std::strncmp(wanted, kNames[call], static_cast<size_t>(colon - wanted)) == 0)
            found = static_cast<Call>(call);
    char* end = nullptr;
    n = std::strtoul(colon + 1, &end, 10);
    rest = end;
    return found;
}

void parse()
{
    plan.parsed = true;
    const char* rest = nullptr;
    if (const char* wanted = std::getenv("SAVEDUMP_INJECT"))
        plan.call = parseCall(wanted, plan.failAt, rest);
    plan.writesNothing = std::getenv("SAVEDUMP_INJECT_NOTHING") != nullptr;
    const auto parseHold = [&](const char* variable, Plan::Hold& hold) {
        if (const char* wanted = std::getenv(variable)) {
            hold.call = parseCall(wanted, hold.at, rest);
            if (rest && *rest == ':')
                hold.dir = rest + 1;
            else
                hold.call = None;
        }
    };
    parseHold("SAVEDUMP_HOLD", plan.before);
    parseHold("SAVEDUMP_HOLD_AFTER", plan.after);
}

// At the chosen use of the held call: says so, then waits to be let go.
// Bounded, so that a test that never lets go can't leave a run behind. No
// heap: the held call may be an allocation.
void holdIfAsked(Call call, Plan::Hold& hold)
{
    if (!plan.parsed)
        parse();
    if (call != hold.call || ++hold.uses != hold.at)
        return;
    char held[4096];
    char go[4096];
    (void)std::snprintf(held, sizeof held, "%s/held", hold.dir);
    (void)std::snprintf(go, sizeof go, "%s/go", hold.dir);
    const int marker = __real_open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker >= 0)
        __real_close(marker);
    const timespec pause{0, 1000000};
    for (int waited = 0; waited < 120000 && ::access(go, F_OK) != 0; ++waited)
        ::nanosleep(&pause, nullptr);
}

// True when this use of `call` is the one to fail.
bool shouldFail(Call call)
{
    if (!plan.parsed)
        parse();
    holdIfAsked(call, plan.before);
    if (call != plan.call || ++plan.uses[call] != plan.failAt)
        return false;
    if (const char* fired = std::getenv("SAVEDUMP_INJECT_FIRED")) {
        const int marker = __real_open(fired, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (marker >= 0)
            __real_close(marker);
    }
    return true;
}

template <typename Result>
Result failWith(int code, Result result)
{
    errno = code;
    return result;
}

} // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int)); // NOLINT(clang-analyzer-valist.Uninitialized)
        va_end(arguments);
    }
    if (shouldFail(Open))
        return failWith(EACCES, -1);
    return __real_open(path, flags, mode);
}

int __wrap_fstat(int fd, struct stat* status)
{
    return shouldFail(Fstat) ? failWith(EIO, -1) : __real_fstat(fd, status);
}

// The program's commands take no argument or an int.
int __wrap_fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    const int argument = va_arg(arguments, int); // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(arguments);
    return shouldFail(Fcntl) ? failWith(EIO, -1) : __real_fcntl(fd, command, argument);
}

int __wrap_flock(int fd, int operation)
{
    return shouldFail(Flock) ? failWith(EWOULDBLOCK, -1) : __real_flock(fd, operation);
}

ssize_t __wrap_read(int fd, void* buffer, size_t count)
{
    return shouldFail(Read) ? failWith(EIO, ssize_t{-1}) : __real_read(fd, buffer, count);
}

int __wrap_close(int fd)
{
    // A failing close still releases the descriptor, as on Linux.
    if (shouldFail(Close)) {
        __real_close(fd);
        return failWith(EIO, -1);
    }
    return __real_close(fd);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t count)
{
    if (shouldFail(Write))
        return plan.writesNothing ? 0 : failWith(ENOSPC, ssize_t{-1});
    const ssize_t written = __real_write(fd, buffer, count);
    holdIfAsked(Write, plan.after);
    return written;
}

int __wrap_fchmod(int fd, mode_t mode) { return shouldFail(Fchmod) ? failWith(EPERM, -1) : __real_fchmod(fd, mode); }

int __wrap_fchown(int fd, uid_t owner, gid_t group)
{
    return shouldFail(Fchown) ? failWith(EPERM, -1) : __real_fchown(fd, owner, group);
}

int __wrap_lstat(const char* path, struct stat* status)
{
    return shouldFail(Lstat) ? failWith(EIO, -1) : __real_lstat(path, status);
}

int __wrap_faccessat(int dirfd, const char* path, int mode, int flags)
{
    return shouldFail(Faccessat) ? failWith(EIO, -1) : __real_faccessat(dirfd, path, mode, flags);
}

int __wrap_rename(const char* from, const char* to)
{
    return shouldFail(Rename) ? failWith(EIO, -1) : __real_rename(from, to);
}

int __wrap_unlink(const char* path) { return shouldFail(Unlink) ? failWith(EIO, -1) : __real_unlink(path); }

void* __wrap_malloc(size_t size) { return shouldFail(Alloc) ? failWith(ENOMEM, nullptr) : __real_malloc(size); }

void* __wrap_calloc(size_t count, size_t size)
{
    return shouldFail(Alloc) ? failWith(ENOMEM, nullptr) : __real_calloc(count, size);
}

void* __wrap_realloc(void* block, size_t size)
{
    return shouldFail(Alloc) ? failWith(ENOMEM, nullptr) : __real_realloc(block, size);
}

} // extern "C"

#ifndef SAVEDUMP_SANITIZED
// operator new as the standard has it, over the wrapped malloc, so that the
// program's own allocations (messages, the out-of-memory instance) fail too.
// Under the sanitizers their own operator new stays.
void* operator new(std::size_t size)
{
    for (;;) {
        if (void* block = __wrap_malloc(size ? size : 1))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#endif
