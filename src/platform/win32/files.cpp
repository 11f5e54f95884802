// Opening, describing, locking, reading, writing and closing files.

#include <string>

#include <windows.h>

#include "platform/os.h"
#include "platform/win32/internal.h"

namespace platform {

using win32::handleOf;

namespace win32 {

bool wideFrom(std::string_view text, UINT codePage, std::wstring& wide)
{
    wide.clear();
    if (text.empty())
        return true;
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(length));
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) == length;
}

bool narrowFrom(std::wstring_view wide, UINT codePage, std::string& text)
{
    text.clear();
    if (wide.empty())
        return true;
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return false;
    text.resize(static_cast<std::size_t>(length));
    return ::WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), length, nullptr, nullptr) == length;
}

HANDLE openExisting(const char* name, DWORD access, DWORD sharing, DWORD flags)
{
    std::wstring wide;
    if (!wideFrom(name, CP_UTF8, wide))
        return INVALID_HANDLE_VALUE;
    if (ntFamily)
        return ::CreateFileW(wide.c_str(), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
    std::string ansi;
    if (!narrowFrom(wide, CP_ACP, ansi))
        return INVALID_HANDLE_VALUE;
    return ::CreateFileA(ansi.c_str(), access, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
}

} // namespace win32

System& theSystem() noexcept
{
    static constinit ThisSystem system;
    return system;
}

namespace {

// Wine looks the volume up by the file's name, and can fail while another
// process renames the file: a few more tries, a moment apart, get past that,
// where a failure that lasts costs only those tries.
bool informationOf(HANDLE file, BY_HANDLE_FILE_INFORMATION& information)
{
    bool known = ::GetFileInformationByHandle(file, &information) != 0;
    for (int attempt = 1; attempt < 5 && !known; ++attempt) {
        ::Sleep(1);
        known = ::GetFileInformationByHandle(file, &information) != 0;
    }
    return known;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information)
{
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, true};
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

// The report's name is the program's own, plain ASCII, so the ANSI call
// serves every Windows unchanged; others may read and write it meanwhile.
ErrorCode openForWriting(System& system, const char* name, DWORD disposition, File& file)
{
    const HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    file = File(system, win32::handleFrom(handle));
    return kSuccess;
}

} // namespace

ErrorCode ThisSystem::openForReading(const char* name, File& file)
{
    // Other processes may read the file meanwhile, but not write it; an open
    // fails with a sharing violation while a writer has it.
    const HANDLE opened =
        win32::openExisting(name, GENERIC_READ, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (opened == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    file = File(*this, win32::handleFrom(opened));
    return kSuccess;
}

ErrorCode ThisSystem::fileSize(const File& file, std::uint32_t& size)
{
    // The high part is asked for too: cut to its low part, the size of a file
    // of 4 GiB or more would load a prefix of it as if it were the whole.
    // With the high part, all bits set is a valid low part, so failure is told
    // by the error code, which therefore starts clear.
    ::SetLastError(NO_ERROR);
    DWORD high = 0;
    const DWORD low = ::GetFileSize(handleOf(file.handle()), &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR)
        return ::GetLastError();
    if (high != 0)
        return ERROR_FILE_TOO_LARGE;
    size = low;
    return kSuccess;
}

ErrorCode ThisSystem::readExactly(const File& file, void* buffer, std::uint32_t size)
{
    DWORD got = 0;
    if (::ReadFile(handleOf(file.handle()), buffer, size, &got, nullptr) != 1)
        return ::GetLastError();
    // ReadFile succeeded, so the system's code would still say so; say
    // instead what happened.
    return got == size ? kSuccess : ERROR_HANDLE_EOF;
}

// A file on a disk whose identity can't be told can't be told apart from
// the save either: that is a failure (Wine can't tell it while another
// process renames or relinks the file). A device (NUL, say) has no identity
// to tell, and is written as CREATE_ALWAYS would have opened it.
ErrorCode ThisSystem::describe(const File& file, FileFacts& facts)
{
    const HANDLE handle = handleOf(file.handle());
    facts = {};
    facts.regular = ::GetFileType(handle) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!informationOf(handle, information)) {
        const DWORD code = ::GetLastError();
        return facts.regular ? (code != NO_ERROR ? code : ERROR_GEN_FAILURE) : kSuccess;
    }
    facts.identity = identityOf(information);
    facts.links = information.nNumberOfLinks;
    if ((information.dwFileAttributes & kRefusedAttributes) != 0)
        facts.refusesReplacing = ERROR_ACCESS_DENIED;
    return kSuccess;
}

// Nothing is kept: an open save would stop the game from saving, which
// replaces the file by renaming a new one over it.
ErrorCode ThisSystem::keepIdentity(const File&, File&) { return kSuccess; }

// Asked with no access to the file's content, so that neither a writer nor a
// reader is disturbed; unknown where it can't be looked at.
ErrorCode ThisSystem::identityOfName(const char* name, FileIdentity& identity)
{
    // Older Windows refuses the delete-sharing flag.
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (win32::ntFamily ? FILE_SHARE_DELETE : 0);
    const HANDLE handle = win32::openExisting(name, 0, sharing, 0);
    identity = {};
    if (handle == INVALID_HANDLE_VALUE)
        return kSuccess;
    BY_HANDLE_FILE_INFORMATION information{};
    if (informationOf(handle, information))
        identity = identityOf(information);
    ::CloseHandle(handle);
    return kSuccess;
}

// Wine answers a volume serial number of 0 for an open file whose name
// another process has since renamed (it looks the volume up by the name), so
// 0 is taken as any volume: at worst a false refusal, where two volumes hold
// files of one number, and never a missed one.
bool ThisSystem::sameFile(const FileIdentity& one, const FileIdentity& other)
{
    return one.known && other.known && one.file == other.file &&
        (one.device == other.device || one.device == 0 || other.device == 0);
}

ErrorCode ThisSystem::createNew(const char* name, File& file) { return openForWriting(*this, name, CREATE_NEW, file); }

// OPEN_ALWAYS, where CREATE_ALWAYS would empty the file at once. Its answer
// of whether it made the file is not asked: Wine gives it from a look-up of
// the name made before the open, which another process can overtake.
ErrorCode ThisSystem::openWithoutTruncating(const char* name, File& file)
{
    return openForWriting(*this, name, OPEN_ALWAYS, file);
}

// The byte that runs of this program lock while they write the report: far
// beyond any report, so other programs still read and write the report's own
// bytes as the sharing mode allows, and bound by nothing of this lock.
ErrorCode ThisSystem::tryExclusiveLock(const File& file)
{
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFF;
    if (::LockFileEx(handleOf(file.handle()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return kSuccess;
    const DWORD code = ::GetLastError();
    return noLocksHere(code) ? kSuccess : code;
}

// The handle is at offset 0, where the open left it: the file is emptied.
ErrorCode ThisSystem::truncate(const File& file)
{
    return ::SetEndOfFile(handleOf(file.handle())) ? kSuccess : ::GetLastError();
}

ErrorCode ThisSystem::writeAll(const File& file, const void* bytes, std::size_t count) noexcept
{
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD put = 0;
        if (!::WriteFile(handleOf(file.handle()), next, chunk, &put, nullptr))
            return ::GetLastError();
        if (put == 0)
            return ERROR_WRITE_FAULT;
        next += put;
        count -= put;
    }
    return kSuccess;
}

// A byte-range lock ends with the handle it was taken through.
ErrorCode ThisSystem::close(Handle handle) noexcept
{
    return ::CloseHandle(handleOf(handle)) ? kSuccess : ::GetLastError();
}

bool ThisSystem::alreadyExists(ErrorCode code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

bool ThisSystem::heldElsewhere(ErrorCode code) { return code == ERROR_LOCK_VIOLATION; }

} // namespace platform
