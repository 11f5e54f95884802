// Opening, reading, writing, renaming and closing files.

#include <cstring>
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

// With CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL, the system refuses to
// replace an existing file with these attributes, and a rename onto a
// read-only one; the report keeps those refusals.
constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The report's names are the program's own, plain ASCII, so the ANSI calls
// serve every Windows unchanged, and need no memory for a wide name.
DWORD attributesOf(const char* name) { return ::GetFileAttributesA(name); }

} // namespace

ErrorCode ThisSystem::openForReading(const char* name, File& file)
{
    // Other processes may read the file meanwhile, but not write it; an open
    // fails with a sharing violation while a writer has it. The NT family
    // also shares deletion: a game may move the save away or delete it while
    // a run reads it (the run reads the old file whole), and the game's own
    // rename, which holds the file for deletion, doesn't shut a run out.
    // A rename over the open file goes through only where the system lets a
    // rename replace an open file that shares deletion (Wine doesn't). The
    // other family has no such sharing.
    const DWORD sharing = win32::ntFamily ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
    const HANDLE opened =
        win32::openExisting(name, GENERIC_READ, sharing, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (opened == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    file = File(*this, win32::handleFrom(opened));
    return kSuccess;
}

ErrorCode ThisSystem::fileSize(const File& file, std::uint32_t& size) noexcept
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

// Others may read the new file, and write it as the report's file always
// let them; its name may be removed while it is open, as a handler that
// lost track of the handle does (the file goes when the handle is closed,
// at the latest as the process ends). A new file takes the folder's
// permissions, as a file made in place did: there are no bits to give.
ErrorCode ThisSystem::createNew(const char* name, std::uint32_t, File& file) noexcept
{
    const HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    file = File(*this, win32::handleFrom(handle));
    return kSuccess;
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

ErrorCode ThisSystem::close(Handle handle) noexcept
{
    return ::CloseHandle(handleOf(handle)) ? kSuccess : ::GetLastError();
}

ErrorCode ThisSystem::givePermissions(const File&, std::uint32_t) noexcept { return kSuccess; }

ErrorCode ThisSystem::giveOwnership(const File&, const NameFacts&) noexcept { return kSuccess; }

// GetFileAttributes opens no handle that a program of the caller's could
// see: nothing of the name is held.
ErrorCode ThisSystem::lookAt(const char* name, NameFacts& facts) noexcept
{
    facts = {};
    const DWORD attributes = attributesOf(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? kSuccess : code;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        facts.kind = NameKind::Directory;
        facts.refusal = ERROR_ACCESS_DENIED;
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        facts.kind = NameKind::Link;
    } else {
        facts.kind = NameKind::File;
        if ((attributes & kRefusedAttributes) != 0)
            facts.refusal = ERROR_ACCESS_DENIED;
    }
    return kSuccess;
}

namespace {

// Why a rename onto `name` was refused with ERROR_ACCESS_DENIED, which the
// system answers alike for a file another program holds open and for one
// this user may not delete: asked of the file itself, by an open for
// deletion, which meets the same rules as the rename did. A sharing
// violation is a holder, and so is a name gone since (its holder moved it
// away, which clears the way for the next try): both are worth another
// try. A denial is final, and is told at once in the system's words. Where
// the open goes through, the file is asked what it is: one made read-only
// or a directory meanwhile is refused; otherwise the holder has let go.
ErrorCode whyNotReplaced(const char* name) noexcept
{
    const HANDLE file =
        ::CreateFileA(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return code == ERROR_SHARING_VIOLATION || code == ERROR_FILE_NOT_FOUND ? ERROR_SHARING_VIOLATION : code;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    const bool known = ::GetFileInformationByHandle(file, &facts) != 0;
    ::CloseHandle(file);
    if (known && (facts.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SHARING_VIOLATION;
}

// The other family has no MoveFileEx, and its MoveFile takes no name that
// is taken: the old file is moved aside (to `from` and ".old"), the new one
// moved in, and only then the old one deleted. Where the new one can't be
// moved in, the old one is put back: a failed run never loses the report.
BOOL replaceOnTheOtherFamily(const char* from, const char* to) noexcept
{
    char aside[MAX_PATH];
    const std::size_t length = std::strlen(from);
    if (length + sizeof ".old" > sizeof aside) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    // A folder is refused, as MoveFileEx refuses it, rather than moved aside.
    const DWORD attributes = attributesOf(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::memcpy(aside, from, length);
    std::memcpy(aside + length, ".old", sizeof ".old");
    (void)::DeleteFileA(aside); // one a run stopped meanwhile left
    const bool movedAside = ::MoveFileA(to, aside) != 0;
    if (!movedAside && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return FALSE;
    if (::MoveFileA(from, to)) {
        if (movedAside)
            (void)::DeleteFileA(aside);
        return TRUE;
    }
    const DWORD code = ::GetLastError();
    if (movedAside)
        (void)::MoveFileA(aside, to);
    ::SetLastError(code);
    return FALSE;
}

} // namespace

ErrorCode ThisSystem::replace(const char* from, const char* to) noexcept
{
    const BOOL moved =
        win32::ntFamily ? ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) : replaceOnTheOtherFamily(from, to);
    if (moved)
        return kSuccess;
    const DWORD code = ::GetLastError();
    return code == ERROR_ACCESS_DENIED ? whyNotReplaced(to) : code;
}

ErrorCode ThisSystem::remove(const char* name) noexcept { return ::DeleteFileA(name) ? kSuccess : ::GetLastError(); }

std::uint32_t ThisSystem::processId() noexcept { return ::GetCurrentProcessId(); }

bool ThisSystem::alreadyExists(ErrorCode code) noexcept
{
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

// The new file itself can be held too, for a moment, by a program that
// looks at every new file (a virus scanner).
bool ThisSystem::heldElsewhere(ErrorCode code) noexcept
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

} // namespace platform
