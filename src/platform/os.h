// The one seam between the program and the operating system. Everything the
// stages need from the system is asked here, and each platform answers it in
// its own directory; the stages themselves hold no platform conditionals.
//
// Failures follow the Windows model on every platform: a call reports failure
// through its result, and lastErrorCode() then gives the system's code for it.
// A call that succeeds leaves that code as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Process set-up that must precede the job and the opening of any file (on
// POSIX, standard descriptors and signals that would let a hostile set-up take
// the error line or kill the run; on Windows, the choice of the file-name API).
void startUp();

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
// look like it. Returns kNoHandle on failure.
Handle openForReading(const char* name, FileIdentity* identity = nullptr);

// The file's size as a 32-bit count. Fails for a file of 4 GiB or more with the
// system's code for a file that is too large.
bool fileSize(Handle file, std::uint32_t& size);

// Reads exactly `size` bytes. A file that ends first is a failure, reported
// with the system's code for reaching the end of a file.
bool readExactly(Handle file, void* buffer, std::uint32_t size);

bool closeFile(Handle file);

// The codes createForWriting fails with when `name` is the kept file, and
// when another holds the report's lock for longer than kLockWaitMilliseconds.
// No system uses them: on Windows they have the bit of codes that
// applications define, and no errno value comes near them.
inline constexpr std::uint32_t kIsTheKeptFile = 0x20000001;
inline constexpr std::uint32_t kLockedElsewhere = 0x20000002;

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
// Returns kNoHandle on failure.
Handle createForWriting(const char* name, const char* keep, const FileIdentity& loaded,
                        LockWaitNotice notice = nullptr);

// Writes all of the bytes. Safe to call from the processor-fault handler.
bool writeAll(Handle file, const void* bytes, std::size_t count) noexcept;

std::uint32_t lastErrorCode() noexcept;

// The system's own description of an error code: one line, no closing line
// break, UTF-8. Empty when the system has no text for the code.
std::string systemErrorText(std::uint32_t code);

// Whether standard error is a terminal (a console on Windows) that a person
// may be watching, rather than a file or a pipe.
bool standardErrorIsTerminal() noexcept;

// Standard error, unbuffered. A failure to write is ignored: there is nowhere
// left to report it. Safe to call from the processor-fault handler.
void writeStandardError(const char* bytes, std::size_t count) noexcept;

// Called on a processor fault in the running thread, with the Windows
// exception code of the fault (POSIX signals are mapped onto those codes). It
// runs in a restricted context (a signal handler on POSIX) and must not return.
using FaultHandler = void (*)(std::uint32_t exceptionCode);
void catchProcessorFaults(FaultHandler handler);

// Ends the process with the status. exitProcess runs the runtime's exit
// handlers first; exitNow is for the fault handler and runs nothing.
[[noreturn]] void exitProcess(int status);
[[noreturn]] void exitNow(int status) noexcept;

} // namespace platform
