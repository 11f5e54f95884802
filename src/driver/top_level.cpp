#include "driver/top_level.h"

#include <atomic>
#include <exception>
#include <new>

#include "driver/errors.h"
#include "platform/fault_codes.h"
#include "platform/line_ends.h"
#include "platform/os.h"
#include "record/report_stream.h"

std::string_view faultMessage(std::uint32_t exceptionCode)
{
    using namespace platform::fault;
    switch (exceptionCode) {
    case kIntegerDivideByZero: return "Integer Divide by Zero";
    case kFloatDivideByZero: return "Float Divide by Zero";
    case kAccessViolation: return "Access Violation";
    case kStackOverflow: return "Stack Overflow";
    case kDatatypeMisalignment: return "Datatype Misalignment";
    case kArrayBoundsExceeded: return "Array Bounds Exceeded";
    default: return "Win32 Exception";
    }
}

void writeErrorLine(std::string_view message) noexcept
{
    char line[512];
    std::size_t used = 0;
    const auto flush = [&] { platform::writeStandardError(line, used); };
    for (const std::string_view part : {std::string_view("Error: "), message, std::string_view("\n")})
        appendWithLineEnds(part, line, sizeof line, used, flush);
    flush();
}

bool keepsFailureOnScreen(const platform::ConsoleFacts& console)
{
    return console.errorIsConsole && console.processes == 1 && console.windowShown;
}

std::string_view closingPrompt(const platform::ConsoleFacts& console)
{
    return console.speaksJapanese ? "何かキーを押すと、このウィンドウを閉じます。"
                                  : "Press any key to close this window.";
}

namespace {

// Every way a run ends finishes the report by one path (ReportStream): a
// job that returns names it save.txt; a failure, from the job or from the
// report's own finishing, names the lines written before it so, and then
// writes its line; a processor fault does the same from wherever the job
// was; a stop from outside leaves nothing half made. Whoever comes second
// takes up where the first was cut short, and finds nothing left to do.

// At most one error line per process: a fault in the middle of the
// failure's own line, or after it, ends the run without a second one.
std::atomic<bool> failureTold{false};

// The report is finished before the error line is written: that line can
// wait for as long as anyone likes (standard error a full pipe nobody
// reads, a terminal stopped with Ctrl-S), and the report must not wait with
// it, half made. Safe in the processor fault's handler.
void reportFailure(std::string_view message) noexcept
{
    (void)reportStream().finish();
    if (!failureTold.exchange(true))
        writeErrorLine(message);
}

// The end of the process, the same after success and failure, with the
// report already finished. A failure in a window of the run's own stays on
// the screen until a key is pressed.
[[noreturn]] void endProcess(int status)
{
    const platform::ConsoleFacts console = status != 0 ? platform::standardErrorConsole() : platform::ConsoleFacts{};
    if (keepsFailureOnScreen(console)) {
        const std::string_view prompt = closingPrompt(console);
        platform::writeStandardError(prompt.data(), prompt.size());
        platform::waitForKeyPress(kFailureShownMilliseconds);
    }
    platform::exitProcess(status);
}

// Runs in the fault's own context (a signal handler on POSIX): only the
// report's finish (system calls on a fixed buffer, taking up where the run
// was), the heap-free error line and the immediate end are safe there, and
// together they have the same effect as the handler and the end of the
// process.
void onProcessorFault(std::uint32_t exceptionCode)
{
    reportFailure(faultMessage(exceptionCode));
    platform::exitNow(1);
}

// A run told to stop (Ctrl-C, a closed window, SIGTERM) ends as told, and
// says nothing: the platform ends the process once the report is settled.
void onStop() { reportStream().abandon(); }

// The runtime ends the process here when it can't make an exception at all:
// with memory so short that even its emergency reserve could not be set
// aside at start-up, the first throw finds no memory for the exception
// object, and the out-of-memory instance itself may not have been made yet.
// Every exception of the job is caught by the handler below, so no other
// way leads here while one is active.
[[noreturn]] void onTerminate() noexcept
{
    reportFailure(std::current_exception() ? "unknown error" : OutOfMemoryException().message());
    platform::exitNow(1);
}

// The top-level handler: the one place that catches.
template <typename Job>
int runHandled(const Job& job) noexcept
{
    try {
        job();
        return 0;
    } catch (const Exception& error) {
        reportFailure(error.message());
    } catch (const std::bad_alloc&) {
        // Only before the out-of-memory instance is ready.
        reportFailure(OutOfMemoryException().message());
    } catch (const std::exception& error) {
        reportFailure(error.what());
    } catch (...) {
        reportFailure("unknown error");
    }
    return 1;
}

} // namespace

void runProgram(int (*job)())
{
    std::set_terminate(onTerminate);
    platform::catchProcessorFaults(onProcessorFault);
    platform::catchStops(onStop);
    const int status = runHandled([job] {
        platform::startUp();
        OutOfMemoryException::prepare();
        (void)job(); // a job that returns has succeeded: its 0 adds nothing
        // Finished here rather than at the end of the process, so that a
        // report that can't be written (a full disk) or named (a holder that
        // won't let go) ends the run as a failure.
        if (const platform::ErrorCode code = reportStream().finish())
            reportStream().fail(code);
    });
    endProcess(status);
}
