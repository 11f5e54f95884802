// Opening, reading, writing, renaming and closing files.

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
    // fails with a sharing violation while a writer has it.
    const HANDLE opened =
        win32::openExisting(name, GENERIC_READ, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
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
// let them; nothing else of the system's is asked.
ErrorCode ThisSystem::createNew(const char* name, File& file) noexcept
{
    const HANDLE handle = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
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

// A new file takes the folder's permissions, as a file made in place did.
ErrorCode ThisSystem::givePermissions(const File&, std::uint32_t) noexcept { return kSuccess; }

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

// The other family has no MoveFileEx: there the old file goes first, and a
// moment passes without one.
ErrorCode ThisSystem::replace(const char* from, const char* to) noexcept
{
    BOOL moved = FALSE;
    if (win32::ntFamily) {
        moved = ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING);
    } else if (::DeleteFileA(to) || ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        moved = ::MoveFileA(from, to);
    }
    if (moved)
        return kSuccess;
    const DWORD code = ::GetLastError();
    // A file that another program has open can't be replaced, whatever it
    // shares, and the system says so as it does for a read-only one: the
    // attributes tell the two apart. A file that is neither read-only nor a
    // directory is taken as held, which passes; so is a name gone since the
    // refusal, which its holder moved or removed meanwhile, leaving the way
    // clear for the next try.
    if (code == ERROR_ACCESS_DENIED) {
        const DWORD attributes = attributesOf(to);
        const bool gone = attributes == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND;
        if (gone ||
            (attributes != INVALID_FILE_ATTRIBUTES &&
             (attributes & (kRefusedAttributes | FILE_ATTRIBUTE_DIRECTORY)) == 0))
            return ERROR_SHARING_VIOLATION;
    }
    return code;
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
