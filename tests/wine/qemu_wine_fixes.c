/* A preload library for Debian's 32-bit Wine when it runs under qemu's
 * user-mode emulation (qemu-i386-static), on kernels that run no 32-bit
 * programs themselves. It is test support only: nothing of it reaches a
 * program players run.
 *
 * qemu 7.2's user mode differs from a 32-bit kernel in three ways that
 * break Wine; each part below mends one, from inside the emulated process:
 *
 * 1. MAP_FIXED_NOREPLACE is taken as a hint: a mapping that can't have the
 *    address asked for lands elsewhere and succeeds. Wine reserves its
 *    address space so and then meets its own reservations where it needs
 *    fixed places (the shared user data at 0x7ffe0000: "failed to map the
 *    shared user data"). Mended: such a mapping is undone and fails with
 *    EEXIST, as the kernel's does.
 * 2. Signal frames carry trapno = -1, where Wine's i386 fault handling
 *    dispatches on the trap number: every page fault becomes an illegal
 *    instruction, and Wine spins or fails at its first fault. Mended: the
 *    fault signals' handlers are wrapped, and a -1 is rebuilt from the
 *    signal's own details (and the instruction-fetch bit of the error code
 *    from the faulting address) before Wine's handler sees the frame.
 * 3. One emulated GDT serves all threads of a process, so each new thread's
 *    TLS descriptor (glibc's %gs, Wine's %fs) overwrites the others', and any
 *    reload of a segment register (a signal's return, Wine switching %fs)
 *    picks up another thread's: "stack smashing detected", "wine client
 *    error", c0000005 in Wine's services. Mended: the LDT has room for one
 *    entry per thread, so each thread's %gs gets an entry of its own, and
 *    the GDT's free TLS slots are taken here so that Wine falls back to its
 *    own per-thread LDT selectors for %fs.
 *
 * How to tell that a newer qemu no longer needs a part: run the Windows
 * tests with that part disabled (SAVEDUMP_QEMU_FIXES=-mmap, -trapno or
 * -tls, any of them together). Where they pass again and again, the gap is
 * closed. qemu's user mode also never raises unmasked x87 or SSE
 * floating-point exceptions; nothing here can mend that.
 */
#define _GNU_SOURCE
#include <asm/ldt.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

static int disabled(const char* part)
{
    const char* off = getenv("SAVEDUMP_QEMU_FIXES");
    return off && strstr(off, part) != NULL;
}

/* 1. MAP_FIXED_NOREPLACE --------------------------------------------------- */

static void* noReplaceKept(void* asked, void* got, size_t length, int flags)
{
    if (got == MAP_FAILED || !(flags & MAP_FIXED_NOREPLACE) || got == asked || disabled("-mmap"))
        return got;
    munmap(got, length);
    errno = EEXIST;
    return MAP_FAILED;
}

void* mmap64(void* address, size_t length, int protection, int flags, int file, off64_t offset)
{
    static void* (*real)(void*, size_t, int, int, int, off64_t);
    if (!real)
        real = (void* (*)(void*, size_t, int, int, int, off64_t))dlsym(RTLD_NEXT, "mmap64");
    return noReplaceKept(address, real(address, length, protection, flags, file, offset), length, flags);
}

void* mmap(void* address, size_t length, int protection, int flags, int file, off_t offset)
{
    static void* (*real)(void*, size_t, int, int, int, off_t);
    if (!real)
        real = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    return noReplaceKept(address, real(address, length, protection, flags, file, offset), length, flags);
}

/* 2. Trap numbers ------------------------------------------------------------ */

enum {
    kPageFault = 14,
    kProtectionFault = 13,
    kInvalidOpcode = 6,
    kDivide = 0,
    kOverflow = 4,
    kFloatError = 16,
    kAlignment = 17,
    kBreakpoint = 3,
    kDebug = 1
};
enum { kErrorWrite = 2, kErrorFetch = 16 };

static struct sigaction wrapped[_NSIG];

static int trapNumber(int signal, const siginfo_t* info)
{
    switch (signal) {
    case SIGSEGV: return info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR ? kPageFault : kProtectionFault;
    case SIGBUS: return info->si_code == BUS_ADRALN ? kAlignment : kPageFault;
    case SIGILL: return kInvalidOpcode;
    case SIGFPE: return info->si_code == FPE_INTDIV ? kDivide : info->si_code == FPE_INTOVF ? kOverflow : kFloatError;
    case SIGTRAP: return info->si_code == TRAP_TRACE ? kDebug : kBreakpoint;
    }
    return -1;
}

static void withTrapNumber(int signal, siginfo_t* info, void* context)
{
    greg_t* registers = ((ucontext_t*)context)->uc_mcontext.gregs;
    if (registers[REG_TRAPNO] == -1) {
        registers[REG_TRAPNO] = trapNumber(signal, info);
        if (registers[REG_TRAPNO] == kPageFault && (uintptr_t)info->si_addr == (uintptr_t)registers[REG_EIP])
            registers[REG_ERR] = (registers[REG_ERR] & ~kErrorWrite) | kErrorFetch;
    }
    const struct sigaction* action = &wrapped[signal];
    if (action->sa_flags & SA_SIGINFO)
        action->sa_sigaction(signal, info, context);
    else if (action->sa_handler != SIG_IGN && action->sa_handler != SIG_DFL)
        action->sa_handler(signal);
}

static int isFaultSignal(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGTRAP;
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* previous)
{
    static int (*real)(int, const struct sigaction*, struct sigaction*);
    if (!real)
        real = (int (*)(int, const struct sigaction*, struct sigaction*))dlsym(RTLD_NEXT, "sigaction");
    if (!isFaultSignal(signal) || disabled("-trapno"))
        return real(signal, action, previous);
    struct sigaction before;
    if (real(signal, NULL, &before) != 0)
        return -1;
    if (before.sa_sigaction == withTrapNumber)
        before = wrapped[signal];
    if (action && action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN) {
        struct sigaction mine = *action;
        mine.sa_sigaction = withTrapNumber;
        mine.sa_flags = (action->sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
        wrapped[signal] = *action;
        if (real(signal, &mine, NULL) != 0)
            return -1;
    } else if (action && real(signal, action, NULL) != 0) {
        return -1;
    }
    if (previous)
        *previous = before;
    return 0;
}

/* 3. A TLS descriptor per thread --------------------------------------------- */

/* LDT entries 1 to 511 serve %gs; Wine starts its own at 512 when %gs is no
 * GDT selector. */
enum { kFirstEntry = 1, kEntries = 511, kGlibcTlsEntry = 6 };
static unsigned char entryTaken[kFirstEntry + kEntries];
static pthread_mutex_t creating = PTHREAD_MUTEX_INITIALIZER;
static pthread_key_t entryKey;
static int perThreadTls;

static unsigned short gs(void)
{
    unsigned short selector;
    __asm__ volatile("movw %%gs, %0" : "=r"(selector));
    return selector;
}

static void loadGs(unsigned short selector) { __asm__ volatile("movw %0, %%gs" : : "r"(selector) : "memory"); }

static uintptr_t tlsBase(void)
{
    uintptr_t self;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(self));
    return self;
}

static void describe(struct user_desc* entry, unsigned number, uintptr_t base)
{
    memset(entry, 0, sizeof *entry);
    entry->entry_number = number;
    entry->base_addr = (unsigned)base;
    entry->limit = 0xfffff;
    entry->seg_32bit = 1;
    entry->limit_in_pages = 1;
    entry->useable = 1;
}

/* Gives the running thread an LDT entry of its own for its TLS; false where
 * none is free. */
static int ownTlsEntry(void)
{
    unsigned number = 0;
    for (unsigned at = kFirstEntry; at < kFirstEntry + kEntries && !number; ++at)
        if (!__atomic_test_and_set(&entryTaken[at], __ATOMIC_ACQ_REL))
            number = at;
    if (!number)
        return 0;
    struct user_desc entry;
    describe(&entry, number, tlsBase());
    if (syscall(SYS_modify_ldt, 1, &entry, sizeof entry) != 0)
        return 0;
    loadGs((unsigned short)((number << 3) | 7));
    pthread_setspecific(entryKey, (void*)(uintptr_t)number);
    return 1;
}

static void entryFreed(void* number) { __atomic_clear(&entryTaken[(uintptr_t)number], __ATOMIC_RELEASE); }

struct Start {
    void* (*routine)(void*);
    void* argument;
    sigset_t mask;
    sem_t started;
};

static void* startWithOwnTls(void* data)
{
    struct Start start = *(struct Start*)data;
    ownTlsEntry();
    sem_post(&((struct Start*)data)->started);
    pthread_sigmask(SIG_SETMASK, &start.mask, NULL);
    return start.routine(start.argument);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument)
{
    static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    if (!real)
        real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
    if (!perThreadTls)
        return real(thread, attributes, routine, argument);
    /* glibc writes the child's descriptor into the GDT entry that the
     * creator's %gs names, so the creator names glibc's own entry for the
     * moment, holding its own base there, with signals blocked: a signal's
     * return would reload %gs from an entry the child has just rewritten. */
    struct Start start = {routine, argument, {{0}}, {{0}}};
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &start.mask);
    sem_init(&start.started, 0, 0);
    pthread_mutex_lock(&creating);
    const unsigned short own = gs();
    struct user_desc entry;
    describe(&entry, kGlibcTlsEntry, tlsBase());
    syscall(SYS_set_thread_area, &entry);
    loadGs((unsigned short)((kGlibcTlsEntry << 3) | 3));
    const int result = real(thread, attributes, startWithOwnTls, &start);
    loadGs(own);
    if (result == 0)
        while (sem_wait(&start.started) != 0 && errno == EINTR) {}
    pthread_mutex_unlock(&creating);
    sem_destroy(&start.started);
    pthread_sigmask(SIG_SETMASK, &start.mask, NULL);
    return result;
}

__attribute__((constructor)) static void setUp(void)
{
    if (disabled("-tls"))
        return;
    pthread_key_create(&entryKey, entryFreed);
    perThreadTls = ownTlsEntry();
    /* Wine asks the GDT for a free TLS slot for %fs, and takes per-thread
     * LDT entries where there is none: none is left. */
    for (int slot = 0; slot < 3; ++slot) {
        struct user_desc entry;
        describe(&entry, (unsigned)-1, 0);
        if (syscall(SYS_set_thread_area, &entry) != 0)
            break;
    }
}
