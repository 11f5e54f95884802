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
// file's own until the next createForWriting has made its checks: where the
// system hands a freed file's number to the next new file (POSIX inodes), the
// file is kept in use until then, so that a save.txt made meanwhile can't
// look like it.
ErrorCode openForReading(const char* name, File& file, FileIdentity* identity = nullptr);

// The file's size as a 32-bit count. Fails for a file of 4 GiB or more with the
// system's code for a file that is too large.
ErrorCode fileSize(const File& file, std::uint32_t& size);

// Reads exactly `size` bytes. A file that ends first is a failure, reported
// with the system's code for reaching the end of a file.
ErrorCode readExactly(const File& file, void* buffer, std::uint32_t size);

// Writes all of the bytes. Safe to call from the processor-fault handler.
ErrorCode writeAll(Handle file, const void* bytes, std::size_t count) noexcept;

// ---- The report file: its checks and its lock (report_file.cpp) ----

// The codes createForWriting fails with when `name` is the kept file, and
// when another holds the report's lock for longer than kLockWaitMilliseconds.
// No system uses them: on Windows they have the bit of codes that
// applications define, and no errno value comes near them.
inline constexpr ErrorCode kIsTheKeptFile = 0x20000001;
inline constexpr ErrorCode kLockedElsewhere = 0x20000002;

// How long a run waits for the report's lock: long enough for another run to
// write its report, short enough that a run held by a stopped or stuck
// program ends with a word instead of seeming to hang.
inline constexpr unsigned kLockWaitMilliseconds = 5000;

// Told when the report's lock is found held and the wait for it begins
// (true), and again when that wait is over, either way (false).
using LockWaitNotice = void (*)(bool waiting);

// Creates a file for writing, or empties it if it exists; others may read and
// write it meanwhile. The file is opened first and emptied only then, and
// neither happens to the kept file: not to the file `loaded` (the one the save
// was read from, wherever its name has gone since) nor to the file the name
// `keep` leads to now, under whatever other name (a symbolic or hard link):
// the call then fails with kIsTheKeptFile.
// From before the file is emptied until its handle is closed, the caller
// holds an exclusive lock on it that other runs of this program wait for and
// that binds no other program: two runs never write one report at once. The
// wait lasts at most kLockWaitMilliseconds, and `notice`, where given, is
// told of it; then the call fails with kLockedElsewhere. A file system
// without locks is written without one.
// A FIFO without a reader fails at once instead of waiting.
ErrorCode createForWriting(const char* name, const char* keep, const FileIdentity& loaded, File& file,
                           LockWaitNotice notice = nullptr);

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
