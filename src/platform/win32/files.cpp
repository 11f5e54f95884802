// Opening, reading, writing and closing files.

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

FileIdentity identityOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return informationOf(file, information) ? identityOf(information) : FileIdentity{};
}

} // namespace win32

ErrorCode closeHandle(Handle handle) noexcept
{
    if (handle == kNoHandle)
        return kSuccess;
    return ::CloseHandle(handleOf(handle)) ? kSuccess : ::GetLastError();
}

ErrorCode openForReading(const char* name, File& file, FileIdentity* identity)
{
    // Other processes may read the file meanwhile, but not write it; an open
    // fails with a sharing violation while a writer has it.
    const HANDLE opened =
        win32::openExisting(name, GENERIC_READ, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (opened == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    file = File(win32::handleFrom(opened));
    if (identity)
        *identity = win32::identityOf(opened);
    return kSuccess;
}

ErrorCode fileSize(const File& file, std::uint32_t& size)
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

ErrorCode readExactly(const File& file, void* buffer, std::uint32_t size)
{
    DWORD got = 0;
    if (::ReadFile(handleOf(file.handle()), buffer, size, &got, nullptr) != 1)
        return ::GetLastError();
    // ReadFile succeeded, so the system's code would still say so; say
    // instead what happened.
    return got == size ? kSuccess : ERROR_HANDLE_EOF;
}

ErrorCode writeAll(Handle file, const void* bytes, std::size_t count) noexcept
{
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD put = 0;
        if (!::WriteFile(handleOf(file), next, chunk, &put, nullptr))
            return ::GetLastError();
        if (put == 0)
            return ERROR_WRITE_FAULT;
        next += put;
        count -= put;
    }
    return kSuccess;
}

} // namespace platform
