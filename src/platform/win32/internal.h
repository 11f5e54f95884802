// What the Win32 answers share between their files.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

#include "platform/os.h"
#include "platform/this_system.h"

namespace platform::win32 {

// Asked once at start-up: an NT-family system takes UTF-16 file names and
// gives its texts in UTF-16; the other family (95, 98, Me) takes and gives
// text in its ANSI code page. The program loads only on XP SP3 and later, so
// the other family is a system that reports itself as one (platform/os.h,
// startUp).
extern bool ntFamily;

inline HANDLE handleOf(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

inline Handle handleFrom(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(handle);
}

// Text in a code page to UTF-16, and back. Each returns false, with the
// system's code set, when the text can't be converted.
bool wideFrom(std::string_view text, UINT codePage, std::wstring& wide);
bool narrowFrom(std::wstring_view wide, UINT codePage, std::string& text);

// Opens an existing file by the name API chosen at start-up; the system's
// code is set on failure.
HANDLE openExisting(const char* name, DWORD access, DWORD sharing, DWORD flags);

// A system text in `codePage` (the ANSI code page, for the system's own) as
// UTF-8 in `utf8`; plain ASCII is kept as it is. Where the text can't be
// converted, returns the code of that failure, and `utf8` is the system's
// text for that code, with any byte that can't be shown as '?'.
ErrorCode systemTextAsUtf8(const std::string& text, unsigned codePage, std::string& utf8);

// A system call that not every Windows has (GetConsoleProcessList came with
// XP, GetConsoleWindow with 2000, GetThreadId with Vista), looked up when
// needed so that the program still loads where it is missing; the module is
// loaded if it isn't yet. nullptr where the system lacks it.
template <typename Function>
Function systemCall(const char* module, const char* name)
{
    HMODULE library = ::GetModuleHandleA(module);
    if (!library)
        library = ::LoadLibraryA(module);
    return library ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)))
                   : nullptr;
}

// GetThreadId on every Windows (runtime_stand_ins.cpp): the system's own where it
// has one (Vista on), otherwise ntdll's answer (XP); 0, with the system's
// code set, where neither can tell.
DWORD WINAPI threadIdOf(HANDLE thread);
DWORD WINAPI threadIdFromNtdll(HANDLE thread);

} // namespace platform::win32
