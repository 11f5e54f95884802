// The Windows unit tests' main: the tests run on a thread of their own, and
// the process ends once every other thread of it has ended.
//
// Why: GoogleTest's Windows build starts a thread for each thread that
// uses it (SCOPED_TRACE, any failure), blocked until that thread ends so as
// to free its thread-local values. Run on the main thread, that watcher is
// still blocked when the process exits, and 32-bit Wine now and then faults
// ending a process while another of its threads is being stopped: about one
// test program in a thousand died with SIGSEGV after all its tests had
// passed. Run on a thread that ends first, the watcher ends too, and no
// thread is left to stop.

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

struct Run {
    int result = 1;
};

DWORD WINAPI runTests(void* run)
{
    static_cast<Run*>(run)->result = RUN_ALL_TESTS();
    return 0;
}

// Another thread of this process, or 0 where none is left.
DWORD anotherThread()
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more && found == 0; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId() && entry.th32ThreadID != ::GetCurrentThreadId())
            found = entry.th32ThreadID;
    }
    ::CloseHandle(snapshot);
    return found;
}

// Waits for the other threads to end: each in turn, for as long as a test
// may take (ctest's own limit stops a thread that never ends).
void waitForOtherThreads()
{
    DWORD unopened = 0;
    for (DWORD id = anotherThread(); id != 0; id = anotherThread()) {
        const HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, id);
        if (thread == nullptr) {
            if (id == unopened)
                return;    // there, and can't be waited for
            unopened = id; // or ended between the snapshot and now
            continue;
        }
        const DWORD waited = ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
        if (waited != WAIT_OBJECT_0)
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    Run run;
    const HANDLE tests = ::CreateThread(nullptr, 0, runTests, &run, 0, nullptr);
    if (tests == nullptr)
        return RUN_ALL_TESTS();
    ::WaitForSingleObject(tests, INFINITE);
    ::CloseHandle(tests);
    waitForOtherThreads();
    return run.result;
}
