// Processor faults: the signals a fault raises, told as the Windows
// exception codes the handler knows.

#include <algorithm>
#include <csignal>
#include <cstdint>

#include <pthread.h>
#include <sys/resource.h>

#include "platform/fault_codes.h"
#include "platform/os.h"
#include "platform/posix/internal.h"

namespace platform {

namespace {

FaultHandler faultHandler = nullptr;

// The running thread's stack, to tell a stack overflow from any other bad
// access: both arrive as SIGSEGV.
std::uintptr_t stackLow = 0;
std::uintptr_t stackHigh = 0;

// Stack exhaustion leaves no stack to run the handler on, so it runs on its own.
alignas(16) char alternateStack[64 * 1024];

// Below the lowest stack address lie the guard pages that an overflowing
// stack runs into.
constexpr std::uintptr_t kGuardReach = std::uintptr_t{1024} * 1024;

bool onStack(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return stackLow != 0 && at < stackHigh && at + kGuardReach >= stackLow;
}

std::uint32_t exceptionCodeOf(int signal, const siginfo_t& info)
{
    switch (signal) {
    case SIGSEGV: return onStack(info.si_addr) ? fault::kStackOverflow : fault::kAccessViolation;
    case SIGBUS: return info.si_code == BUS_ADRALN ? fault::kDatatypeMisalignment : fault::kInPageError;
    case SIGFPE:
        switch (info.si_code) {
        case FPE_INTDIV: return fault::kIntegerDivideByZero;
        case FPE_INTOVF: return fault::kIntegerOverflow;
        case FPE_FLTDIV: return fault::kFloatDivideByZero;
        case FPE_FLTOVF: return fault::kFloatOverflow;
        case FPE_FLTUND: return fault::kFloatUnderflow;
        case FPE_FLTRES: return fault::kFloatInexactResult;
        case FPE_FLTSUB: return fault::kArrayBoundsExceeded;
        case FPE_FLTINV: return fault::kFloatInvalidOperation;
        default: return fault::kFloatDenormalOperand;
        }
    default: return fault::kIllegalInstruction;
    }
}

void onSignal(int signal, siginfo_t* info, void*)
{
    if (faultHandler)
        faultHandler(exceptionCodeOf(signal, *info));
    // No handler: SA_RESETHAND has restored the default action, which the
    // faulting instruction meets again on return.
}

// The main thread's stack reaches from near this frame down by the stack
// limit. Asking the limit is one cheap call; the thread attributes are asked
// only when there is no limit, since glibc reads /proc for them.
void findStack()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        constexpr std::uintptr_t kAboveThisFrame = std::uintptr_t{64} * 1024; // main's caller and the environment
        // The frame's own address: a local's may lie off the stack (the
        // sanitizers' builds move locals to a stack of their own on the heap).
        stackHigh = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) + kAboveThisFrame;
        stackLow = stackHigh - std::min<std::uintptr_t>(limit.rlim_cur, stackHigh);
        return;
    }
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attributes, &low, &size) == 0) {
        stackLow = reinterpret_cast<std::uintptr_t>(low);
        stackHigh = stackLow + size;
    }
    ::pthread_attr_destroy(&attributes);
}

} // namespace

void catchProcessorFaults(FaultHandler handler)
{
    faultHandler = handler;
    findStack();

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = onSignal;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    posix::blockedInHandlers(action.sa_mask);
    for (const int signal : posix::kFaultSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace platform
