// The system's texts for error codes, in the player's language.

#include <string>

#include <windows.h>

#include "platform/os.h"
#include "platform/text.h"
#include "platform/win32/internal.h"

namespace platform {

namespace {

constexpr DWORD kSystemTextFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kUsersLanguage = 0x0400;

DWORD formatMessage(ErrorCode code, char** buffer)
{
    return ::FormatMessageA(kSystemTextFlags, nullptr, code, kUsersLanguage, reinterpret_cast<LPSTR>(buffer), 0,
                            nullptr);
}

DWORD formatMessage(ErrorCode code, wchar_t** buffer)
{
    return ::FormatMessageW(kSystemTextFlags, nullptr, code, kUsersLanguage, reinterpret_cast<LPWSTR>(buffer), 0,
                            nullptr);
}

// The system's text for a code, as it comes, less its closing CR LF: in
// UTF-16 (wchar_t) on an NT-family system, whole in the display language
// whatever the ANSI code page can hold; in the ANSI code page (char), the
// only form the other family of Windows has.
template <typename Char>
std::basic_string<Char> rawSystemText(ErrorCode code)
{
    Char* buffer = nullptr;
    const DWORD r = formatMessage(code, &buffer);
    std::basic_string<Char> text = r > 0 && buffer ? dropLineEnd(buffer, r) : std::basic_string<Char>();
    if (buffer)
        ::LocalFree(buffer);
    return text;
}

std::string utf8FromWide(const std::wstring& wide) { return utf8FromUtf16(std::u16string(wide.begin(), wide.end())); }

// A code page to UTF-8. Returns false, with the code set, on failure.
bool utf8From(const std::string& text, UINT codePage, std::string& utf8)
{
    std::wstring wide;
    return win32::wideFrom(text, codePage, wide) && win32::narrowFrom(wide, CP_UTF8, utf8);
}

} // namespace

namespace win32 {

ErrorCode systemTextAsUtf8(const std::string& text, unsigned codePage, std::string& utf8)
{
    if (isPlainAscii(text)) {
        utf8 = text;
        return kSuccess;
    }
    if (utf8From(text, codePage, utf8))
        return kSuccess;
    // The conversion's own failure is told in its place. Should that text
    // not convert either, its non-ASCII bytes are shown as '?' so that the run
    // still ends with one readable line.
    const ErrorCode failure = ::GetLastError();
    std::string reason = rawSystemText<char>(failure);
    if (isPlainAscii(reason) || !utf8From(reason, CP_ACP, utf8)) {
        for (char& c : reason)
            if (static_cast<unsigned char>(c) >= 0x80)
                c = '?';
        utf8 = reason;
    }
    return failure;
}

} // namespace win32

ErrorCode systemErrorText(ErrorCode code, std::string& text)
{
    // Asked in the ANSI code page, a text that page can't hold (a Russian
    // display language with a Western code page, a common set-up) comes back
    // as question marks; asked in UTF-16, it comes whole. Where the code
    // page holds it, both give the same UTF-8.
    if (win32::ntFamily) {
        text = utf8FromWide(rawSystemText<wchar_t>(code));
        return kSuccess;
    }
    return win32::systemTextAsUtf8(rawSystemText<char>(code), CP_ACP, text);
}

} // namespace platform
