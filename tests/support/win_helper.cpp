// A Windows helper for the end-to-end suite, run under Wine beside the
// program under test:
//   savedump_win_helper text CODE   writes the system's message for CODE,
//                                    without its closing line break
//   savedump_win_helper hold FILE   holds FILE open for writing, writes
//                                    "held", and waits until its input ends
//   savedump_win_helper share-read FILE [MS]
//                                    the same, sharing only reading, and
//                                    lets go after MS milliseconds too
//   savedump_win_helper hold-then-move FILE TO
//                                    holds FILE open for writing, sharing
//                                    everything, writes "held", and at the
//                                    first byte of its input moves FILE to
//                                    TO itself, writing "moved" or the
//                                    system's code; then as hold
//   savedump_win_helper saves FILE COUNT
//                                    saves as a game does, COUNT times: a
//                                    new file FILE.new with FILE's bytes,
//                                    renamed over FILE, 10 ms apart; writes
//                                    how many of the renames were refused
//   savedump_win_helper screen NAME writes the text on the console screen of
//                                    the running program NAME (savedump.exe),
//                                    a line each, blanks at the end cut;
//                                    status 3 while there is no such program
//   savedump_win_helper key NAME    presses the space bar in that program's
//                                    console, as a person at its window would
//   savedump_win_helper no-key NAME gives that console what is no key press:
//                                    the focus, and a key let go
//   savedump_win_helper start PROGRAM FILE [HOW]
//                                    starts PROGRAM as a double-click does, in
//                                    a console window of its own, and writes
//                                    its exit status to FILE when it has ended;
//                                    HOW "hidden": the window hidden, as a
//                                    launcher may start it; "from-cmd": run by
//                                    cmd /c in that window, which shares it;
//                                    "no-handles": with no console and no
//                                    standard handles at all
//   savedump_win_helper interrupt PROGRAM
//                                    starts PROGRAM in a console of its own,
//                                    sends that console Ctrl-C as soon as a
//                                    file save.txt.*.tmp shows in the working
//                                    folder, and writes PROGRAM's exit status
//                                    (status 3 where no such file showed)

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

#include <tlhelp32.h>

namespace {

void writeOut(const std::string& text)
{
    DWORD put = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

int text(const char* code)
{
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(std::strtoul(code, nullptr, 0)), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string message(buffer ? buffer : "", length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    if (buffer)
        ::LocalFree(buffer);
    writeOut(message);
    return 0;
}

// Waits until the helper's input ends, or for at most `milliseconds` where
// that is not 0.
void waitForInputEnd(DWORD milliseconds)
{
    if (milliseconds != 0) {
        ::Sleep(milliseconds);
        return;
    }
    char ignored[64];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof ignored, &got, nullptr) && got > 0) {}
}

int hold(const char* file, DWORD sharing, DWORD milliseconds)
{
    const HANDLE held =
        ::CreateFileA(file, GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    writeOut("held");
    waitForInputEnd(milliseconds);
    ::CloseHandle(held);
    return 0;
}

// A program that holds the file while it moves it away, as an editor that
// keeps a backup does: it must not be refused by a run that waits for the
// name.
int holdThenMove(const char* file, const char* to)
{
    const HANDLE held = ::CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    writeOut("held");
    char one = 0;
    DWORD got = 0;
    (void)::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &one, 1, &got, nullptr);
    writeOut(::MoveFileA(file, to) ? "moved" : "refused " + std::to_string(::GetLastError()));
    waitForInputEnd(0);
    ::CloseHandle(held);
    return 0;
}

int saves(const char* file, const char* count)
{
    // The game saves what it has: the file's own bytes, each time.
    std::string content(64 * 1024, '\0');
    const HANDLE source =
        ::CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD got = 0;
    if (source == INVALID_HANDLE_VALUE ||
        !::ReadFile(source, content.data(), static_cast<DWORD>(content.size()), &got, nullptr))
        return 1;
    ::CloseHandle(source);
    content.resize(got);
    const std::string newer = std::string(file) + ".new";
    const unsigned long times = std::strtoul(count, nullptr, 10);
    unsigned long refused = 0;
    for (unsigned long save = 0; save < times; ++save) {
        const HANDLE made =
            ::CreateFileA(newer.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE)
            return 1;
        DWORD put = 0;
        ::WriteFile(made, content.data(), static_cast<DWORD>(content.size()), &put, nullptr);
        ::CloseHandle(made);
        if (!::MoveFileExA(newer.c_str(), file, MOVEFILE_REPLACE_EXISTING)) {
            ++refused;
            ::DeleteFileA(newer.c_str());
        }
        ::Sleep(10);
    }
    writeOut(std::to_string(refused));
    return 0;
}

// The process of that program name, or 0 where none runs.
DWORD processOf(const char* name)
{
    const HANDLE all = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (all == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = ::Process32First(all, &entry); more && found == 0; more = ::Process32Next(all, &entry))
        if (::lstrcmpiA(entry.szExeFile, name) == 0)
            found = entry.th32ProcessID;
    ::CloseHandle(all);
    return found;
}

// Joins the console of the running program `name`; false where there is no
// such program or console.
bool joinConsoleOf(const char* name)
{
    const DWORD process = processOf(name);
    if (process == 0)
        return false;
    ::FreeConsole();
    return ::AttachConsole(process) != 0;
}

// Puts a key's press and release into the program's console input, where
// its window's keyboard would: through X, a key goes to whichever Wine
// window has the focus, which may be another test's.
// With `pressed` false, what a window's console gets that is no key press:
// the focus coming to it, and a key let go whose press went elsewhere.
int key(const char* name, bool pressed)
{
    if (!joinConsoleOf(name))
        return 3;
    const HANDLE input = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        records[i].Event.KeyEvent.bKeyDown = i == 0;
        records[i].Event.KeyEvent.wRepeatCount = 1;
        records[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
        records[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
    }
    if (!pressed) {
        records[0] = INPUT_RECORD{};
        records[0].EventType = FOCUS_EVENT;
        records[0].Event.FocusEvent.bSetFocus = TRUE;
    }
    DWORD written = 0;
    const bool put = input != INVALID_HANDLE_VALUE && ::WriteConsoleInputW(input, records, 2, &written) && written == 2;
    ::FreeConsole();
    return put ? 0 : 1;
}

// Reads the screen of the program's console by joining that console.
int screen(const char* name)
{
    // Joining another console may hand this process new standard handles.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!joinConsoleOf(name))
        return 3;
    const HANDLE output = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (output == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(output, &information))
        return 1;
    // As UTF-16, written out as UTF-8: the screen's characters whatever the
    // console's code page (a Japanese one's, say).
    std::string text;
    const SHORT width = information.dwSize.X;
    for (SHORT row = 0; row <= information.dwCursorPosition.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(width), L' ');
        DWORD got = 0;
        ::ReadConsoleOutputCharacterW(output, line.data(), static_cast<DWORD>(width), COORD{0, row}, &got);
        line.resize(got);
        while (!line.empty() && line.back() == L' ')
            line.pop_back();
        std::string utf8(line.size() * 3, '\0');
        const int length = line.empty()
            ? 0
            : ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(std::max(length, 0)));
        text += utf8 + "\n";
    }
    ::FreeConsole();
    DWORD put = 0;
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    return 0;
}

// Started by Wine's explorer on a desktop of the test's own: the command's
// exit status is explorer's own, and Wine 10's explorer gives its programs
// no standard output, so the program's status goes to a file.
int start(const char* program, const char* statusFile, const char* how)
{
    const bool fromCmd = std::strcmp(how, "from-cmd") == 0;
    std::string command = std::string(fromCmd ? "cmd /c \"" : "\"") + program + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (std::strcmp(how, "hidden") == 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    const bool noHandles = std::strcmp(how, "no-handles") == 0;
    if (noHandles)
        startup.dwFlags = STARTF_USESTDHANDLES; // each of the three null
    PROCESS_INFORMATION started{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                          noHandles ? DETACHED_PROCESS : CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &started))
        return 3;
    ::CloseHandle(started.hThread);
    // Wine 10 counts beside this desktop's screen the one a Wine program
    // with no display has made for the default desktop, where the prefix's
    // other programs run, and may open the console window on that one: on
    // this desktop it then lies outside the window the display shows (seen
    // at 0,768 of 1024x768), and what it draws can't be looked at. The
    // window is moved to the corner of all screens, which is the corner of
    // what the display shows whatever other screens there are. Where the
    // window lies changes nothing of what the program does.
    for (int looks = 0; looks < 100 && ::WaitForSingleObject(started.hProcess, 100) == WAIT_TIMEOUT; ++looks) {
        if (const HWND window = ::FindWindowA(nullptr, program)) {
            ::SetWindowPos(window, nullptr, ::GetSystemMetrics(SM_XVIRTUALSCREEN),
                           ::GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
    }
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    const bool told = ::GetExitCodeProcess(started.hProcess, &status);
    ::CloseHandle(started.hProcess);
    if (!told)
        return 3;
    const HANDLE file = ::CreateFileA(statusFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const std::string text = std::to_string(status) + "\n";
    DWORD put = 0;
    const bool written =
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size();
    ::CloseHandle(file);
    return written ? 0 : 3;
}

// A person pressing Ctrl-C in the program's window while it writes its
// report. The folder is looked at every millisecond, far more often than
// the program takes to write a report, and the program is sent the event
// from its own console, which this process joins without taking the
// event itself.
int interrupt(const char* program)
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE); // before joining another console
    std::string command = std::string("\"") + program + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                          &startup, &started))
        return 3;
    ::CloseHandle(started.hThread);
    bool sent = false;
    while (!sent && ::WaitForSingleObject(started.hProcess, 1) == WAIT_TIMEOUT) {
        WIN32_FIND_DATAA found{};
        const HANDLE search = ::FindFirstFileA("save.txt.*.tmp", &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        ::FindClose(search);
        ::FreeConsole();
        ::SetConsoleCtrlHandler(nullptr, TRUE); // this process ignores it
        sent = ::AttachConsole(started.dwProcessId) && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    const bool told = ::GetExitCodeProcess(started.hProcess, &status);
    ::CloseHandle(started.hProcess);
    ::FreeConsole();
    if (!sent || !told)
        return 3;
    const std::string text = std::to_string(status);
    DWORD put = 0;
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "text") == 0)
        return text(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return hold(argv[2], FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "share-read") == 0)
        return hold(argv[2], FILE_SHARE_READ, argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0);
    if (argc == 4 && std::strcmp(argv[1], "hold-then-move") == 0)
        return holdThenMove(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "saves") == 0)
        return saves(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "screen") == 0)
        return screen(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "key") == 0)
        return key(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "no-key") == 0)
        return key(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "interrupt") == 0)
        return interrupt(argv[2]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "start") == 0)
        return start(argv[2], argv[3], argc == 5 ? argv[4] : "");
    return 2;
}
