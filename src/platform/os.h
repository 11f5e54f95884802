// The one seam between the program and the operating system. Everything the
// stages need from the system is asked here, and each platform answers it in
// its own directory, in files of the same names, one concern each; the stages
// themselves hold no platform conditionals.
//
// Failures are values: a call that can fail returns the system's code for
// the failure (errno on POSIX, GetLastError's code on Windows), or kSuccess.
// No call leaves a code behind for a later one to read, so a caller may close
// files and free memory before it reports the code it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

using ErrorCode = std::uint32_t;
inline constexpr ErrorCode kSuccess = 0;

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// ---- Process start and end (process.cpp) ----

// Process set-up that must precede the job and the opening of any file (on
// POSIX, standard descriptors and signals that would let a hostile set-up take
// the error line or kill the run; on Windows, the choice of the file-name API).
//
// The Windows program is built for Windows XP SP3 and later: its header asks
// for 5.1, which Windows 95, 98 and Me refuse to load, and it imports only
// what XP SP3 has (both checked by tests/check_windows_exe.sh). Its NT-family
// branch (wide file names, UTF-16 system texts) runs on those systems. Its
// other branch (ANSI names and texts) runs where the system reports itself
// as one of the 95 family: under a compatibility mode for Windows 95, 98 or
// Me, which a player can set on the program, and under Wine's win98 mode,
// where the end-to-end suite runs it. The branch stays for those runs.
void startUp();

// Ends the process with the status. exitProcess runs the runtime's exit
// handlers first; exitNow is for the fault handler and runs nothing.
[[noreturn]] void exitProcess(int status);
[[noreturn]] void exitNow(int status) noexcept;

// ---- Files and time (files.cpp, clock.cpp) ----

// What a name in the folder is, as looked at without opening it and
// without following a link.
enum class NameKind {
    None,      // no such name
    File,      // a regular file
    Link,      // a symbolic link (or another reparse point), to anything or nothing
    Directory, // a directory
    Special,   // a FIFO, a socket or a device
};

struct NameFacts {
    NameKind kind = NameKind::None;
    // The file's own permission bits, owner and group (POSIX), for the file
    // that replaces it.
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // The code the system refuses to replace this name with, where it would
    // (a directory; a file its user made read-only), or kSuccess.
    ErrorCode refusal{};
};

class System;

// An open file: a handle, and the System that opened it and closes it. It
// is closed when it goes out of scope; a close that fails there is not
// reported, so a file whose close matters is closed with close().
class File {
public:
    constexpr File() = default;
    File(System& system, Handle handle) : system_(&system), handle_(handle) {}
    ~File() { (void)close(); }
    File(File&& other) noexcept
        : system_(std::exchange(other.system_, nullptr)), handle_(std::exchange(other.handle_, kNoHandle))
    {
    }
    File& operator=(File&& other) noexcept
    {
        File(std::move(other)).swap(*this);
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return handle_ != kNoHandle; }
    Handle handle() const { return handle_; }
    // Both safe in the processor-fault handler.
    inline ErrorCode writeAll(const void* bytes, std::size_t count) const noexcept;
    inline ErrorCode close() noexcept;

private:
    void swap(File& other) noexcept
    {
        std::swap(system_, other.system_);
        std::swap(handle_, other.handle_);
    }
    System* system_ = nullptr;
    Handle handle_ = kNoHandle;
};

// The services of the system that the loader and the report's writing use,
// as one object: the system's own (theSystem()), or one that a test
// scripts. Each call is one service, tried once and never waited for; the
// order they are used in, and any wait between tries, are the program's.
// A call that can fail returns the system's code for the failure.
class System {
public:
    // ---- Reading the save ----

    // Opens an existing file for reading only: other readers are allowed,
    // writers are excluded until it is closed, and the system is told that
    // the file is read from front to back. A special file (a FIFO) is opened
    // without waiting for a peer. A file system without locks reads the
    // file all the same.
    virtual ErrorCode openForReading(const char* name, File& file) = 0;
    // The file's size as a 32-bit count: for a file this run made, how many
    // bytes its writes have taken. Fails for a file of 4 GiB or more with the
    // system's code for a file that is too large. Safe in the processor-fault
    // handler.
    virtual ErrorCode fileSize(const File& file, std::uint32_t& size) noexcept = 0;
    // Reads exactly `size` bytes. A file that ends first is a failure,
    // reported with the system's code for reaching the end of a file.
    virtual ErrorCode readExactly(const File& file, void* buffer, std::uint32_t size) = 0;

    // ---- Writing the report ----

    // Makes the file and opens it for writing, or fails (alreadyExists)
    // where the name is taken, by a file or a link: the one answer that
    // tells, at the moment of the open itself, that this call made the file
    // and that it is no other file under a new name. The file is made with
    // at most `permissions` (POSIX; the umask may narrow them), so it is
    // never wider than that for a moment. Others may read it meanwhile, and
    // its name may be removed while it is open (remove), so that a handler
    // that can't tell whether the open has answered yet removes it by name.
    // Safe in the processor-fault handler, as is every call of this group.
    virtual ErrorCode createNew(const char* name, std::uint32_t permissions, File& file) noexcept = 0;
    virtual ErrorCode writeAll(const File& file, const void* bytes, std::size_t count) noexcept = 0;
    virtual ErrorCode close(Handle handle) noexcept = 0;
    // Gives the open file the permission bits another file had (POSIX);
    // nothing to do where files have none of their own.
    virtual ErrorCode givePermissions(const File& file, std::uint32_t permissions) noexcept = 0;
    // Gives the open file the group another file had, and its owner where
    // this process may (POSIX, run as root); nothing to do where files have
    // none of their own. Fails where the group or owner can't be given.
    virtual ErrorCode giveOwnership(const File& file, const NameFacts& facts) noexcept = 0;
    // What `name` is now (NameFacts), opening nothing.
    virtual ErrorCode lookAt(const char* name, NameFacts& facts) noexcept = 0;
    // Renames the file `from` onto `to` in one step, replacing whatever `to`
    // names (a link itself, never what it leads to): readers of `to` find
    // the old file or the new one, never a mix.
    virtual ErrorCode replace(const char* from, const char* to) noexcept = 0;
    virtual ErrorCode remove(const char* name) noexcept = 0;
    // This process's number, which no other running process has.
    virtual std::uint32_t processId() noexcept = 0;

    // ---- What a failure means ----

    // The name was taken (createNew).
    virtual bool alreadyExists(ErrorCode code) noexcept = 0;
    // Another program holds the file open for now so that it can't be
    // replaced (Windows), and the same call may succeed if made again later.
    virtual bool heldElsewhere(ErrorCode code) noexcept = 0;

    // ---- Time ----

    // Milliseconds from some fixed moment, counting on while the process is
    // stopped, never set back; only differences mean anything, taken as
    // unsigned 32-bit numbers so that the count's wrap (after 49 days) does
    // no harm.
    virtual std::uint32_t milliseconds() noexcept = 0;
    // Sleeps for about that long; a signal may end it early.
    virtual void sleep(std::uint32_t milliseconds) noexcept = 0;

protected:
    ~System() = default;
};

// The system's own answers.
System& theSystem() noexcept;

ErrorCode File::writeAll(const void* bytes, std::size_t count) const noexcept
{
    return system_->writeAll(*this, bytes, count);
}

// The handle is given up before the system is asked to close it, so that a
// handler that cuts the close short and closes the file again asks nothing:
// a handle is never closed twice.
ErrorCode File::close() noexcept
{
    if (!isOpen())
        return kSuccess;
    return system_->close(std::exchange(handle_, kNoHandle));
}

// ---- The system's texts (system_text.cpp) ----

// The system's own description of an error code, in the user's language:
// one line, no closing line break, UTF-8; empty when the system has no text
// for the code. Where the system's text can't be turned into UTF-8 (the
// other family of Windows gives it in its ANSI code page), returns the code
// of that failure instead, and `text` is the system's text for that code,
// with any byte it can't show as '?'.
ErrorCode systemErrorText(ErrorCode code, std::string& text);

// ---- Standard error (console.cpp) ----

// What can be told of the console standard error goes to, for whether a
// failed run started by a double-click may keep its window open.
struct ConsoleFacts {
    bool errorIsConsole = false; // standard error is a console (a terminal on POSIX)
    unsigned processes = 0;      // how many processes share that console; 0 where it can't be told
    bool windowShown = false;    // the console has a window that a person can see
    // The system shows its own words in Japanese (its display language) and
    // the console shows Japanese characters (its output code page, 932).
    bool speaksJapanese = false;
};
ConsoleFacts standardErrorConsole() noexcept;

// Waits until a key is pressed on the console of this process, or for at
// most `milliseconds`; keys typed before the call don't count. Returns at
// once where there is no console to read.
void waitForKeyPress(std::uint32_t milliseconds) noexcept;

// Standard error, unbuffered. A failure to write is ignored: there is nowhere
// left to report it. Safe to call from the processor-fault handler.
void writeStandardError(const char* bytes, std::size_t count) noexcept;

// ---- Processor faults (faults.cpp) ----

// Called on a processor fault in the running thread, with the Windows
// exception code of the fault (platform/fault_codes.h; POSIX signals are
// mapped onto those codes). It runs in a restricted context (a signal
// handler on POSIX) and must not return.
using FaultHandler = void (*)(std::uint32_t exceptionCode);
void catchProcessorFaults(FaultHandler handler);

// ---- Being told to stop (signals.cpp) ----

// Called when the process is told to stop from outside: SIGINT, SIGTERM,
// SIGHUP or SIGQUIT on POSIX (those this process was started with ignored
// stay ignored: a run under nohup outlives its terminal); Ctrl-C, Ctrl-Break
// or the console's window closed on Windows. The job is held where it is
// while the handler runs (a signal handler on POSIX; on Windows, on a thread
// of the system's, with the job's thread suspended), and the process then
// ends as the event asks: by the same signal on POSIX, so that whoever
// started the run sees how it ended; on Windows with the system's code for
// a console's Ctrl-C. The handler must be safe in a signal handler and
// must return.
using StopHandler = void (*)();
void catchStops(StopHandler handler);

} // namespace platform
