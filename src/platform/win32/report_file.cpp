// The report file's primitives: open without emptying, describe, lock,
// empty. The order they are used in, and the wait, are the program's.

#include <utility>

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/internal.h"

namespace platform {

using win32::handleOf;

namespace {

// The byte that runs of this program lock while they write the report: far
// beyond any report, so other programs still read and write the report's own
// bytes as the sharing mode allows, and bound by nothing of this lock.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

OVERLAPPED lockedByte()
{
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return at;
}

// A system or file system without byte-range locks (the oldest Windows,
// some network shares) has none to take: the run goes on as it would
// without them.
bool noLocksHere(DWORD code)
{
    return code == ERROR_CALL_NOT_IMPLEMENTED || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

// With CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL, the system refuses to
// replace an existing file with these attributes; the report's open keeps
// that refusal.
constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

} // namespace

ErrorCode openReportFile(const char* name, File& file, bool& created)
{
    // OPEN_ALWAYS, where CREATE_ALWAYS would empty the file at once: the
    // program first makes sure it is not the save under another name. The
    // report's name is the program's own, plain ASCII, so the ANSI call
    // serves every Windows unchanged. The system tells whether the file was
    // there (ERROR_ALREADY_EXISTS), and so whether this open made it.
    const HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    file = File(win32::handleFrom(handle));
    return kSuccess;
}

// A file that can't be looked at is no file to protect: its identity stays
// unknown.
ErrorCode describeReportFile(const File& file, ReportFileFacts& facts)
{
    const HANDLE handle = handleOf(file.handle());
    facts = {};
    BY_HANDLE_FILE_INFORMATION information{};
    if (win32::informationOf(handle, information)) {
        facts.identity = win32::identityOf(information);
        facts.names = information.nNumberOfLinks;
        if ((information.dwFileAttributes & kRefusedAttributes) != 0)
            facts.refusesReplacing = ERROR_ACCESS_DENIED;
    }
    // Only a file on a disk has a length to cut and a lock to take; a device
    // (NUL, say) is written as CREATE_ALWAYS would have opened it.
    facts.onDisk = ::GetFileType(handle) == FILE_TYPE_DISK;
    return kSuccess;
}

// Asked with no access to the file's content, so that neither a writer nor a
// reader is disturbed; unknown where it can't be looked at.
ErrorCode identityOfName(const char* name, FileIdentity& identity)
{
    // Older Windows refuses the delete-sharing flag.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (win32::ntFamily ? FILE_SHARE_DELETE : 0);
    const File file(win32::handleFrom(win32::openExisting(name, 0, sharing, 0)));
    identity = file.isOpen() ? win32::identityOf(handleOf(file.handle())) : FileIdentity{};
    return kSuccess;
}

// Wine answers a volume serial number of 0 for an open file whose name
// another process has since renamed (it looks the volume up by the name), so
// 0 is taken as any volume: at worst a false refusal, where two volumes hold
// files of one number, and never a missed one.
bool sameFile(const FileIdentity& one, const FileIdentity& other)
{
    return one.known && other.known && one.file == other.file &&
        (one.device == other.device || one.device == 0 || other.device == 0);
}

ErrorCode tryLockReport(const File& file)
{
    OVERLAPPED at = lockedByte();
    if (::LockFileEx(handleOf(file.handle()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return kSuccess;
    const DWORD code = ::GetLastError();
    return noLocksHere(code) ? kSuccess : code;
}

ErrorCode unlockReport(const File& file)
{
    OVERLAPPED at = lockedByte();
    return ::UnlockFileEx(handleOf(file.handle()), 0, 1, 0, &at) ? kSuccess : ::GetLastError();
}

bool heldElsewhere(ErrorCode code) { return code == ERROR_LOCK_VIOLATION; }

// The handle is at offset 0, where the open left it: the file is emptied.
ErrorCode emptyFile(const File& file) { return ::SetEndOfFile(handleOf(file.handle())) ? kSuccess : ::GetLastError(); }

// The loaded file is closed once read, not kept: an open save would stop the
// game from saving, which replaces the file by renaming a new one over it.
void releaseLoadedFile() noexcept {}

} // namespace platform
