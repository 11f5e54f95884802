// The report file: created without emptying, checked against the kept file,
// locked for the length of the run's writing, and only then emptied.

#include <utility>

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/internal.h"

namespace platform {

namespace {

// Wine answers a volume serial number of 0 for an open file whose name
// another process has since renamed (it looks the volume up by the name), so
// 0 is taken as any volume: at worst a false refusal, where two volumes hold
// files of one number, and never a missed one.
bool sameFile(const FileIdentity& one, const FileIdentity& other)
{
    return one.known && other.known && one.file == other.file &&
        (one.device == other.device || one.device == 0 || other.device == 0);
}

// The identity of the file `name` leads to now, asked with no access to its
// content, so that neither a writer nor a reader is disturbed; unknown where
// it can't be looked at.
FileIdentity identityOf(const char* name)
{
    // Older Windows refuses the delete-sharing flag.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (win32::ntFamily ? FILE_SHARE_DELETE : 0);
    const File file(win32::handleFrom(win32::openExisting(name, 0, sharing, 0)));
    return file.isOpen() ? win32::identityOf(win32::handleOf(file.handle())) : FileIdentity{};
}

// Whether the open file that `opened` tells of is the loaded file or the one
// `keep` leads to now (a hard link, or a symbolic link that the system
// follows). Where it is not known which file was loaded, a file of several
// names may be it, and is kept too.
bool isKeptFile(const BY_HANDLE_FILE_INFORMATION& opened, const char* keep, const FileIdentity& loaded)
{
    if (!loaded.known && opened.nNumberOfLinks > 1)
        return true;
    const FileIdentity identity = win32::identityOf(opened);
    return sameFile(identity, loaded) || sameFile(identity, identityOf(keep));
}

// The byte that runs of this program lock while they write the report: far
// beyond any report, so other programs still read and write the report's own
// bytes as the sharing mode allows, and bound by nothing of this lock.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// A system or file system without byte-range locks (the oldest Windows,
// some network shares) has none to take: the run goes on as it would
// without them.
bool noLocksHere(DWORD code)
{
    return code == ERROR_CALL_NOT_IMPLEMENTED || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

// How often a waiting run asks for the lock again: a synchronous handle's
// LockFileEx can wait, but not for a bounded time.
constexpr DWORD kLockPollMilliseconds = 20;

// Takes that lock, waiting at most kLockWaitMilliseconds for whoever holds
// it.
ErrorCode lockExclusively(HANDLE file, LockWaitNotice notice)
{
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD started = ::GetTickCount();
    bool waiting = false;
    ErrorCode code = kSuccess;
    while (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        code = ::GetLastError();
        if (noLocksHere(code)) {
            code = kSuccess;
            break;
        }
        if (code != ERROR_LOCK_VIOLATION)
            break;
        if (!waiting && notice)
            notice(true);
        waiting = true;
        // Unsigned, so the tick count's wrap after 49 days does no harm.
        if (::GetTickCount() - started >= kLockWaitMilliseconds) {
            code = kLockedElsewhere;
            break;
        }
        ::Sleep(kLockPollMilliseconds);
        code = kSuccess;
    }
    if (waiting && notice)
        notice(false);
    return code;
}

// With CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL, the system refuses to
// replace an existing file with these attributes; the report's open keeps
// that refusal.
constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Checks, locks and empties the report file just opened; `existed` tells
// whether the open found it there. One look at the open file serves the
// first check and its attributes; it is looked at again once the lock is
// held, as its links may have changed meanwhile. A file that can't be looked
// at is no file to protect.
ErrorCode checkLockAndEmpty(HANDLE file, bool existed, const char* keep, const FileIdentity& loaded,
                            LockWaitNotice notice)
{
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = win32::informationOf(file, information);
    if (known && isKeptFile(information, keep, loaded))
        return kIsTheKeptFile;
    if (existed && known && (information.dwFileAttributes & kRefusedAttributes) != 0)
        return ERROR_ACCESS_DENIED;
    // Only a file on a disk has a length to cut and a lock to take; a device
    // (NUL, say) is written as CREATE_ALWAYS would have opened it.
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return kSuccess;
    if (const ErrorCode code = lockExclusively(file, notice))
        return code;
    if (win32::informationOf(file, information) && isKeptFile(information, keep, loaded))
        return kIsTheKeptFile;
    // The handle is at offset 0: the file is emptied.
    return ::SetEndOfFile(file) ? kSuccess : ::GetLastError();
}

} // namespace

ErrorCode createForWriting(const char* name, const char* keep, const FileIdentity& loaded, File& file,
                           LockWaitNotice notice)
{
    // Opened without emptying it (OPEN_ALWAYS, where CREATE_ALWAYS would empty
    // it at once), then compared by the identity of this very handle, so no
    // name can be swapped between the check and the emptying; the check is
    // made again once the lock is held, since a run may wait there a while.
    const HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    File opened(win32::handleFrom(handle));
    if (const ErrorCode code = checkLockAndEmpty(handle, existed, keep, loaded, notice))
        return code;
    file = std::move(opened);
    return kSuccess;
}

} // namespace platform
