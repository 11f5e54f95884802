// Standard error, where the error line goes: on a
// console in the player's language, to a file or a pipe as UTF-8 bytes.

#include <algorithm>

#include <windows.h>

#include "platform/os.h"
#include "platform/text.h"
#include "platform/win32/internal.h"

namespace platform {

namespace {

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
        const std::size_t whole = wholeUtf8Sequences(piece, used);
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

ConsoleFacts standardErrorConsole() noexcept
{
    ConsoleFacts facts;
    DWORD mode = 0;
    facts.errorIsConsole = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    if (!facts.errorIsConsole)
        return facts;
    using ProcessList = DWORD(WINAPI*)(LPDWORD, DWORD);
    if (const auto processList = win32::systemCall<ProcessList>("kernel32.dll", "GetConsoleProcessList")) {
        DWORD processes[4];
        facts.processes = processList(processes, 4);
    }
    using ConsoleWindow = HWND(WINAPI*)();
    using WindowVisible = BOOL(WINAPI*)(HWND);
    const auto consoleWindow = win32::systemCall<ConsoleWindow>("kernel32.dll", "GetConsoleWindow");
    const HWND window = consoleWindow ? consoleWindow() : nullptr;
    if (window) {
        // user32 is loaded only for this question; a console program needs
        // it nowhere else.
        const auto visible = win32::systemCall<WindowVisible>("user32.dll", "IsWindowVisible");
        facts.windowShown = visible && visible(window);
    }
    // The display language came with 2000 (looked up: the 95 family's
    // compatibility modes lack it); a console of code page 932 shows what
    // the player reads.
    using UiLanguage = LANGID(WINAPI*)();
    if (const auto uiLanguage = win32::systemCall<UiLanguage>("kernel32.dll", "GetUserDefaultUILanguage"))
        facts.speaksJapanese = PRIMARYLANGID(uiLanguage()) == LANG_JAPANESE && ::GetConsoleOutputCP() == 932;
    return facts;
}

// The console's own input, whatever standard input is: the window that the
// person looks at is where the key is pressed.
void waitForKeyPress(std::uint32_t milliseconds) noexcept
{
    const HANDLE input = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return;
    (void)::FlushConsoleInputBuffer(input);
    const DWORD started = ::GetTickCount();
    for (;;) {
        const DWORD waited = ::GetTickCount() - started;
        if (waited >= milliseconds || ::WaitForSingleObject(input, milliseconds - waited) != WAIT_OBJECT_0)
            break;
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!::ReadConsoleInputA(input, &record, 1, &read))
            break;
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            break;
    }
    ::CloseHandle(input);
}

void writeStandardError(const char* bytes, std::size_t count) noexcept
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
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

} // namespace platform
