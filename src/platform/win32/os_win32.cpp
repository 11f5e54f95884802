// The Win32 answers to the platform seam, for the program Windows players run.

#include "platform/os.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include <windows.h>

#include "driver/errors.h"
#include "platform/win32/system_text.h"

namespace platform {

namespace win32 {

std::string utf8FromUtf16(std::wstring_view text)
{
    std::string utf8;
    utf8.reserve(text.size() * 3);
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::uint32_t point = static_cast<std::uint16_t>(text[at]);
        if (point >= 0xD800 && point <= 0xDFFF) {
            const std::uint32_t next = at + 1 < text.size() ? static_cast<std::uint16_t>(text[at + 1]) : 0;
            if (point <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                point = 0x10000 + ((point - 0xD800) << 10) + (next - 0xDC00);
                ++at;
            } else {
                point = 0xFFFD;
            }
        }
        if (point < 0x80) {
            utf8 += static_cast<char>(point);
        } else if (point < 0x800) {
            utf8 += static_cast<char>(0xC0 | (point >> 6));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (point >> 12));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (point >> 18));
            utf8 += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return utf8;
}

bool isPlainAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace win32

namespace {

// Asked once at start-up: an NT-family system takes UTF-16 file names and
// gives its texts in UTF-16.
bool ntFamily = true;

HANDLE handleOf(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle handleFrom(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(handle);
}

// Text in a code page to UTF-16, and back. Each returns false, with the
// system's code set, when the text can't be converted.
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

} // namespace

void startUp() { ntFamily = (::GetVersion() & 0x80000000u) == 0; }

namespace {

// Opens an existing file by the name API chosen at start-up.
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

} // namespace

namespace {

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information)
{
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, true};
}

// What the system tells of an open file; false where the file system can't
// tell it. The error code is left as it was. Wine looks the volume up by the
// file's name, and can fail while another process renames the file: a few
// more tries, a moment apart, get past that, where a failure that lasts costs
// only those tries.
bool informationOf(HANDLE file, BY_HANDLE_FILE_INFORMATION& information)
{
    const DWORD previous = ::GetLastError();
    bool known = ::GetFileInformationByHandle(file, &information) != 0;
    for (int attempt = 1; attempt < 5 && !known; ++attempt) {
        ::Sleep(1);
        known = ::GetFileInformationByHandle(file, &information) != 0;
    }
    ::SetLastError(previous);
    return known;
}

FileIdentity identityOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return informationOf(file, information) ? identityOf(information) : FileIdentity{};
}

} // namespace

Handle openForReading(const char* name, FileIdentity* identity)
{
    // Other processes may read the file meanwhile, but not write it; an open
    // fails with a sharing violation while a writer has it.
    const HANDLE file =
        openExisting(name, GENERIC_READ, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (identity && file != INVALID_HANDLE_VALUE)
        *identity = identityOf(file);
    return handleFrom(file);
}

bool fileSize(Handle file, std::uint32_t& size)
{
    // The high part is asked for too: cut to its low part, the size of a file
    // of 4 GiB or more would load a prefix of it as if it were the whole.
    // With the high part, all bits set is a valid low part, so failure is told
    // by the error code, which therefore starts clear.
    const DWORD previous = ::GetLastError();
    ::SetLastError(NO_ERROR);
    DWORD high = 0;
    const DWORD low = ::GetFileSize(handleOf(file), &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR)
        return false;
    if (high != 0) {
        ::SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    ::SetLastError(previous);
    size = low;
    return true;
}

bool readExactly(Handle file, void* buffer, std::uint32_t size)
{
    DWORD got = 0;
    if (::ReadFile(handleOf(file), buffer, size, &got, nullptr) != 1)
        return false;
    if (got != size) {
        // ReadFile succeeded, so the code would still say so; say instead
        // what happened.
        ::SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

bool closeFile(Handle file) { return ::CloseHandle(handleOf(file)) != 0; }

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
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (ntFamily ? FILE_SHARE_DELETE : 0);
    const DWORD previous = ::GetLastError();
    const HANDLE file = openExisting(name, 0, sharing, 0);
    FileIdentity identity;
    if (file != INVALID_HANDLE_VALUE) {
        identity = identityOf(file);
        ::CloseHandle(file);
    }
    ::SetLastError(previous);
    return identity;
}

// Whether the open file that `opened` tells of is the loaded file or the one
// `keep` leads to now (a hard link, or a symbolic link that the system
// follows). Where it is not known which file was loaded, a file of several
// names may be it, and is kept too.
bool isKeptFile(const BY_HANDLE_FILE_INFORMATION& opened, const char* keep, const FileIdentity& loaded)
{
    if (!loaded.known && opened.nNumberOfLinks > 1)
        return true;
    const FileIdentity identity = identityOf(opened);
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
// it. False, with the code set, when it can't be had.
bool lockExclusively(HANDLE file, LockWaitNotice notice)
{
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD started = ::GetTickCount();
    bool waiting = false;
    DWORD code = NO_ERROR;
    while (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        code = ::GetLastError();
        if (noLocksHere(code)) {
            code = NO_ERROR;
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
        code = NO_ERROR;
    }
    if (waiting && notice)
        notice(false);
    ::SetLastError(code);
    return code == NO_ERROR;
}

// The attributes with which CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL refuse an
// existing file: such a report is refused as it always was.
constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

} // namespace

Handle createForWriting(const char* name, const char* keep, const FileIdentity& loaded, LockWaitNotice notice)
{
    // Opened without emptying it (OPEN_ALWAYS, where CREATE_ALWAYS would empty
    // it at once), then compared by the identity of this very handle, so no
    // name can be swapped between the check and the emptying; the check is
    // made again once the lock is held, since a run may wait there a while.
    const HANDLE file = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return kNoHandle;
    // ERROR_ALREADY_EXISTS when the file was there, as CREATE_ALWAYS leaves it.
    const DWORD opened = ::GetLastError();
    // One look at the open file serves the first check and its attributes; it
    // is looked at again once the lock is held, as its links may have changed
    // meanwhile. A file that can't be looked at is no file to protect.
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = informationOf(file, information);
    DWORD code = NO_ERROR;
    if (known && isKeptFile(information, keep, loaded))
        code = kIsTheKeptFile;
    else if (opened == ERROR_ALREADY_EXISTS && known && (information.dwFileAttributes & kRefusedAttributes) != 0)
        code = ERROR_ACCESS_DENIED;
    // Only a file on a disk has a length to cut and a lock to take; a device
    // (NUL, say) is written as CREATE_ALWAYS would have opened it.
    else if (::GetFileType(file) != FILE_TYPE_DISK)
        code = NO_ERROR;
    else if (!lockExclusively(file, notice))
        code = ::GetLastError();
    else if (informationOf(file, information) && isKeptFile(information, keep, loaded))
        code = kIsTheKeptFile;
    else if (!::SetEndOfFile(file)) // the handle is at offset 0: the file is emptied
        code = ::GetLastError();
    if (code != NO_ERROR) {
        ::CloseHandle(file);
        ::SetLastError(code);
        return kNoHandle;
    }
    ::SetLastError(opened);
    return reinterpret_cast<Handle>(file);
}

bool writeAll(Handle file, const void* bytes, std::size_t count) noexcept
{
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD put = 0;
        if (!::WriteFile(handleOf(file), next, chunk, &put, nullptr))
            return false;
        if (put == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        next += put;
        count -= put;
    }
    return true;
}

std::uint32_t lastErrorCode() noexcept { return ::GetLastError(); }

namespace {

constexpr DWORD kSystemTextFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kUsersLanguage = 0x0400;

DWORD formatMessage(std::uint32_t code, char** buffer)
{
    return ::FormatMessageA(kSystemTextFlags, nullptr, code, kUsersLanguage, reinterpret_cast<LPSTR>(buffer), 0,
                            nullptr);
}

DWORD formatMessage(std::uint32_t code, wchar_t** buffer)
{
    return ::FormatMessageW(kSystemTextFlags, nullptr, code, kUsersLanguage, reinterpret_cast<LPWSTR>(buffer), 0,
                            nullptr);
}

// The system's text for a code, as it comes, less its closing CR LF: in
// UTF-16 (wchar_t) on an NT-family system, whole in the display language
// whatever the ANSI code page can hold; in the ANSI code page (char), the
// only form the other family of Windows has.
template <typename Char>
std::basic_string<Char> rawSystemText(std::uint32_t code)
{
    Char* buffer = nullptr;
    const DWORD r = formatMessage(code, &buffer);
    std::basic_string<Char> text = r > 0 && buffer ? win32::keepSystemText(buffer, r) : std::basic_string<Char>();
    if (buffer)
        ::LocalFree(buffer);
    return text;
}

// A code page to UTF-8. Returns false, with the code set, on failure.
bool utf8From(const std::string& text, UINT codePage, std::string& utf8)
{
    std::wstring wide;
    return wideFrom(text, codePage, wide) && narrowFrom(wide, CP_UTF8, utf8);
}

} // namespace

namespace win32 {

std::string systemTextAsUtf8(const std::string& text, unsigned codePage)
{
    if (isPlainAscii(text))
        return text;
    std::string utf8;
    if (utf8From(text, codePage, utf8))
        return utf8;
    // The conversion's own failure is reported in its place. Should that text
    // not convert either, its non-ASCII bytes are shown as '?' so that the run
    // still ends with one readable line.
    std::string reason = rawSystemText<char>(::GetLastError());
    if (!isPlainAscii(reason)) {
        std::string converted;
        if (utf8From(reason, CP_ACP, converted)) {
            reason = converted;
        } else {
            for (char& c : reason)
                if (static_cast<unsigned char>(c) >= 0x80)
                    c = '?';
        }
    }
    throw Exception("Couldn't convert string: " + reason);
}

} // namespace win32

std::string systemErrorText(std::uint32_t code)
{
    // Asked in the ANSI code page, a text that page can't hold (a Russian
    // display language with a Western code page, a common set-up) comes back
    // as question marks; asked in UTF-16, it comes whole. Where the code
    // page holds it, both give the same UTF-8.
    if (ntFamily)
        return win32::utf8FromUtf16(rawSystemText<wchar_t>(code));
    return win32::systemTextAsUtf8(rawSystemText<char>(code), CP_ACP);
}

namespace {

// How many of the first `count` bytes of `text` are whole UTF-8 sequences:
// a sequence that the end cuts short is left for the bytes that follow.
std::size_t wholeSequences(const char* text, std::size_t count) noexcept
{
    for (std::size_t back = 1; back <= 3 && back <= count; ++back) {
        const auto byte = static_cast<unsigned char>(text[count - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? count - back : count;
    }
    return count;
}

// Writes UTF-8 to a console as UTF-16, so that the system's text shows with
// its own characters whatever the console's code page. The error line comes
// in pieces of its buffer, so a sequence cut at the end of one piece waits
// for the next (the line ends in CR LF, so nothing waits at its end). Uses no
// heap: the fault handler writes this way too. False when the console takes
// no UTF-16 (the oldest Windows): the bytes then go out as they are.
bool writeConsoleUtf8(HANDLE console, const char* bytes, std::size_t count) noexcept
{
    static char waiting[3];
    static std::size_t waitingCount = 0;
    char piece[512];
    wchar_t wide[sizeof piece];
    while (count > 0) {
        std::size_t used = 0;
        for (; used < waitingCount; ++used)
            piece[used] = waiting[used];
        const std::size_t taken = std::min(count, sizeof piece - used);
        for (std::size_t i = 0; i < taken; ++i)
            piece[used++] = bytes[i];
        bytes += taken;
        count -= taken;
        const std::size_t whole = wholeSequences(piece, used);
        waitingCount = used - whole;
        for (std::size_t i = 0; i < waitingCount; ++i)
            waiting[i] = piece[whole + i];
        if (whole == 0)
            continue;
        const int length =
            ::MultiByteToWideChar(CP_UTF8, 0, piece, static_cast<int>(whole), wide, static_cast<int>(sizeof piece));
        DWORD put = 0;
        if (length <= 0 || !::WriteConsoleW(console, wide, static_cast<DWORD>(length), &put, nullptr))
            return false;
    }
    return true;
}

} // namespace

bool standardErrorIsTerminal() noexcept
{
    const DWORD previous = ::GetLastError();
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    ::SetLastError(previous);
    return console;
}

void writeStandardError(const char* bytes, std::size_t count) noexcept
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    // On a console the line is shown in the player's language; to a file or
    // a pipe it goes as the UTF-8 bytes that scripts and redirections read.
    DWORD mode = 0;
    if (::GetConsoleMode(error, &mode) && writeConsoleUtf8(error, bytes, count))
        return;
    while (count > 0) {
        DWORD put = 0;
        if (!::WriteFile(error, bytes, static_cast<DWORD>(count), &put, nullptr) || put == 0)
            return;
        bytes += put;
        count -= put;
    }
}

namespace {

FaultHandler faultHandler = nullptr;

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception)
{
    if (faultHandler && exception && exception->ExceptionRecord)
        faultHandler(static_cast<std::uint32_t>(exception->ExceptionRecord->ExceptionCode));
    return EXCEPTION_CONTINUE_SEARCH;
}

// A stack overflow leaves too little stack for the search that ends in the
// unhandled-exception filter, so it is taken first, while the few KiB left
// still suffice. Every other exception goes its ordinary way: a vectored
// handler also sees exceptions that are handled later, C++ throws among them.
LONG WINAPI onFirstChanceException(EXCEPTION_POINTERS* exception)
{
    if (exception && exception->ExceptionRecord &&
        exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        return onUnhandledException(exception);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void catchProcessorFaults(FaultHandler handler)
{
    faultHandler = handler;
    ::SetUnhandledExceptionFilter(onUnhandledException);
    // Looked up rather than imported, so the program still loads on systems
    // that lack it (they have no vectored handlers at all).
    using AddHandler = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
    if (const HMODULE kernel = ::GetModuleHandleA("kernel32.dll"))
        if (const auto add = reinterpret_cast<AddHandler>(
                reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "AddVectoredExceptionHandler"))))
            add(1, onFirstChanceException);
}

void exitProcess(int status)
{
    // exit runs the runtime's exit handlers and flushes its streams, then ends
    // the process through ExitProcess.
    std::exit(status);
}

void exitNow(int status) noexcept { ::ExitProcess(static_cast<UINT>(status)); }

} // namespace platform
