// GetThreadId for every Windows the program loads on.
//
// The C++ runtime of newer MinGW-w64 (GCC 13 on) compares threads with
// GetThreadId, which came with Windows Vista. Imported, that one function
// would make XP's loader refuse the whole program, though the program never
// compares threads. The runtime calls it through its import slot, so the
// slot is defined here, in the program itself: the linker then takes no
// import for it, and the slot leads to the system's own function where the
// system has one. The program is linked with this file, not the core
// library, so that the slot is there before the runtime asks for it.

#include "platform/win32/internal.h"

namespace platform::win32 {

namespace {

// What NtQueryInformationThread gives for ThreadBasicInformation (class 0),
// as every NT-family Windows lays it out.
struct ThreadBasicInformation {
    LONG exitStatus;
    void* environmentBlock;
    HANDLE process;
    HANDLE thread;
    ULONG_PTR affinityMask;
    LONG priority;
    LONG basePriority;
};

} // namespace

DWORD WINAPI threadIdFromNtdll(HANDLE thread)
{
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = systemCall<Query>("ntdll.dll", "NtQueryInformationThread");
    if (!query) {
        // The 95 family has no ntdll to ask.
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    ThreadBasicInformation information{};
    if (query(thread, 0, &information, sizeof information, nullptr) < 0) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(information.thread));
}

DWORD WINAPI threadIdOf(HANDLE thread)
{
    using GetThreadIdFunction = DWORD(WINAPI*)(HANDLE);
    if (const auto system = systemCall<GetThreadIdFunction>("kernel32.dll", "GetThreadId"))
        return system(thread);
    return threadIdFromNtdll(thread);
}

} // namespace platform::win32

// The slot's name as the import library spells it: stdcall's decoration on
// 32-bit Windows, none on 64-bit.
#if defined(__i386__)
#define SAVEDUMP_GET_THREAD_ID_SLOT "__imp__GetThreadId@4"
#else
#define SAVEDUMP_GET_THREAD_ID_SLOT "__imp_GetThreadId"
#endif
extern "C" {
extern DWORD(WINAPI* const getThreadIdSlot)(HANDLE) __asm__(SAVEDUMP_GET_THREAD_ID_SLOT);
DWORD(WINAPI* const getThreadIdSlot)(HANDLE) = platform::win32::threadIdOf;
}
