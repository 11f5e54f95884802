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

// ---- Files (files.cpp) ----

// Closes a handle; kNoHandle is no handle and closes as a success. Safe to
// call from the processor-fault handler.
ErrorCode closeHandle(Handle handle) noexcept;

// An open file, closed when it goes out of scope. A close that fails there is
// not reported: a file whose close matters is closed with close().
class File {
public:
    constexpr File() = default;
    explicit File(Handle handle) : handle_(handle) {}
    ~File() { (void)closeHandle(handle_); }
    File(File&& other) noexcept : handle_(other.release()) {}
    File& operator=(File&& other) noexcept
    {
        File(std::move(other)).swap(*this);
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return handle_ != kNoHandle; }
    Handle handle() const { return handle_; }
    // Gives up the handle without closing it.
    Handle release() noexcept { return std::exchange(handle_, kNoHandle); }
    // Closes now, with the code of a failing close. Safe to call from the
    // processor-fault handler.
    ErrorCode close() noexcept { return closeHandle(release()); }

private:
    void swap(File& other) noexcept { std::swap(handle_, other.handle_); }
    Handle handle_ = kNoHandle;
};

// Which file a name led to: the device (volume) and the file's number on it.
// Two handles with the same known identity are one file, whatever the names.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool known = false;
};

// Opens an existing file for reading only: other readers are allowed, writers
// are excluded, and the system is told that the file is read from front to
// back. A special file (a FIFO, say) is opened without waiting for a peer.
// A file system without locks reads the file all the same.
// Where `identity` is given, it is set to the opened file's identity (left
// unknown where the system can't tell it), and that identity stays the
// file's own until releaseLoadedFile is called: where the system hands a
// freed file's number to the next new file (POSIX inodes), the file is kept
// in use until then, so that a save.txt that another run makes meanwhile
// can't look like it. Writers are excluded only until `file` is closed: what
// keeps the file in use excludes no one.
ErrorCode openForReading(const char* name, File& file, FileIdentity* identity = nullptr);

// The file's size as a 32-bit count. Fails for a file of 4 GiB or more with the
// system's code for a file that is too large.
ErrorCode fileSize(const File& file, std::uint32_t& size);

// Reads exactly `size` bytes. A file that ends first is a failure, reported
// with the system's code for reaching the end of a file.
ErrorCode readExactly(const File& file, void* buffer, std::uint32_t size);

// Writes all of the bytes. Safe to call from the processor-fault handler.
ErrorCode writeAll(Handle file, const void* bytes, std::size_t count) noexcept;

// ---- The report file's primitives (report_file.cpp) ----
// The order of the checks, the bounded wait and its notice are the
// program's own (record/report_file.h), written once for every system; the
// system only opens, describes, locks and empties.

// Opens the file for writing, making it where there is none, without
// emptying it; others may read and write it meanwhile. `created` is true only
// where this very open made the file, so that it can be no other file under
// a new name. Never waits: a FIFO without a reader fails at once, and a write
// to a special file fails where it would wait (a full pipe). A file that
// another holds (a lease, on POSIX) fails with a code heldElsewhere knows.
ErrorCode openReportFile(const char* name, File& file, bool& created);

// What the checks need to know of the open report file.
struct ReportFileFacts {
    FileIdentity identity;        // unknown where the system can't tell it
    std::uint32_t names = 1;      // how many names (hard links) the file has
    bool onDisk = true;           // a file with a length to cut and a lock to take, not a FIFO or a device
    ErrorCode refusesReplacing{}; // the code the system refuses to replace this existing file with, if any
};
ErrorCode describeReportFile(const File& file, ReportFileFacts& facts);

// The identity of the file `name` leads to now, links followed; unknown
// where there is no such file. Fails with the code of a name that can't be
// looked at, where whether it is some file can't be told.
ErrorCode identityOfName(const char* name, FileIdentity& identity);

// Whether two known identities are one file.
bool sameFile(const FileIdentity& one, const FileIdentity& other);

// The lock that runs of this program take on their report while they write
// it; it binds no other program. Tried once, never waited for: a lock that
// another holds fails with a code heldElsewhere knows. A file system without
// locks has none to take, and the call succeeds without one.
ErrorCode tryLockReport(const File& file);
ErrorCode unlockReport(const File& file);

// Whether a failure means that another program holds the file for now, and
// the same call may succeed if made again later.
bool heldElsewhere(ErrorCode code);

// Cuts the file to length 0.
ErrorCode emptyFile(const File& file);

// The loaded file (see openForReading) need no longer be kept in use: the
// report's checks are made.
void releaseLoadedFile() noexcept;

// ---- Time (clock.cpp) ----

// Milliseconds from some fixed moment, counting on while the process is
// stopped, never set back; only differences mean anything, taken as unsigned
// 32-bit numbers so that the count's wrap (after 49 days) does no harm.
std::uint32_t monotonicMilliseconds() noexcept;

// Sleeps for about that long; a signal may end it early.
void sleepMilliseconds(std::uint32_t milliseconds) noexcept;

// ---- The system's texts (system_text.cpp) ----

// The system's own description of an error code, in the user's language:
// one line, no closing line break, UTF-8; empty when the system has no text
// for the code. Where the system's text can't be turned into UTF-8 (the
// other family of Windows gives it in its ANSI code page), returns the code
// of that failure instead, and `text` is the system's text for that code,
// with any byte it can't show as '?'.
ErrorCode systemErrorText(ErrorCode code, std::string& text);

// ---- Standard error (console.cpp) ----

// Whether standard error is a terminal (a console on Windows) that a person
// may be watching, rather than a file or a pipe.
bool standardErrorIsTerminal() noexcept;

// How many characters a line of that terminal holds before it wraps; 0 where
// it can't be told.
unsigned standardErrorColumns() noexcept;

// What can be told of the console standard error goes to, for whether a
// failed run started by a double-click may keep its window open.
struct ConsoleFacts {
    bool errorIsConsole = false; // standard error is a console (a terminal on POSIX)
    unsigned processes = 0;      // how many processes share that console; 0 where it can't be told
    bool windowShown = false;    // the console has a window that a person can see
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

} // namespace platform
