#include "driver/top_level.h"

#include <exception>
#include <new>

#include "driver/errors.h"
#include "driver/line_ends.h"
#include "platform/os.h"
#include "record/report_stream.h"

std::string_view faultMessage(std::uint32_t exceptionCode)
{
    switch (exceptionCode) {
    case 0xC0000094: return "Integer Divide by Zero";
    case 0xC000008E: return "Float Divide by Zero";
    case 0xC0000005: return "Access Violation";
    case 0xC00000FD: return "Stack Overflow";
    case 0x80000002: return "Datatype Misalignment";
    case 0xC000008C: return "Array Bounds Exceeded";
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

namespace {

// The end of the process, the same after success and failure: whatever the
// report stage wrote reaches the file, then the process ends with the status.
[[noreturn]] void endProcess(int status)
{
    reportStream().closeQuietly();
    platform::exitProcess(status);
}

// Runs in the fault's own context (a signal handler on POSIX): only the
// heap-free error line, the raw flush of the report buffer and the immediate
// end are safe there, and together they have the same effect as the handler
// and the end of the process.
void onProcessorFault(std::uint32_t exceptionCode)
{
    writeErrorLine(faultMessage(exceptionCode));
    reportStream().closeQuietly();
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
        writeErrorLine(error.message());
    } catch (const std::bad_alloc&) {
        // Only before the out-of-memory instance is ready.
        writeErrorLine(OutOfMemoryException().message());
    } catch (const std::exception& error) {
        writeErrorLine(error.what());
    } catch (...) {
        writeErrorLine("unknown error");
    }
    return 1;
}

} // namespace

void runProgram(int (*job)())
{
    platform::catchProcessorFaults(onProcessorFault);
    const int status = runHandled([job] {
        platform::startUp();
        OutOfMemoryException::prepare();
        job();
    });
    endProcess(status);
}
