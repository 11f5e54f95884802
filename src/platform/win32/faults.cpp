// Processor faults: the structured exceptions the system raises for them.

#include <cstdint>

#include <windows.h>

#include "platform/fault_codes.h"
#include "platform/os.h"
#include "platform/win32/internal.h"

namespace platform {

namespace {

// The names are this system's own codes.
static_assert(fault::kAccessViolation == EXCEPTION_ACCESS_VIOLATION);
static_assert(fault::kArrayBoundsExceeded == EXCEPTION_ARRAY_BOUNDS_EXCEEDED);
static_assert(fault::kDatatypeMisalignment == EXCEPTION_DATATYPE_MISALIGNMENT);
static_assert(fault::kFloatDivideByZero == EXCEPTION_FLT_DIVIDE_BY_ZERO);
static_assert(fault::kIntegerDivideByZero == EXCEPTION_INT_DIVIDE_BY_ZERO);
static_assert(fault::kStackOverflow == EXCEPTION_STACK_OVERFLOW);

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
    if (exception && exception->ExceptionRecord && exception->ExceptionRecord->ExceptionCode == fault::kStackOverflow)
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
    if (const auto add = win32::systemCall<AddHandler>("kernel32.dll", "AddVectoredExceptionHandler"))
        add(1, onFirstChanceException);
}

} // namespace platform
