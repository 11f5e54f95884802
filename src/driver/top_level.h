// The one place where failures are handled, and the end of the process.
#pragma once

#include <cstdint>
#include <string_view>

// Runs the job under the top-level handler and ends the process: status 0
// when the job returns, status 1 after any error, which is reported as one
// line "Error: <message>" on standard error. Processor faults in the job are
// handled the same way.
[[noreturn]] void runProgram(int (*job)());

// The message for a processor fault, by its Windows exception code.
std::string_view faultMessage(std::uint32_t exceptionCode);

// Writes "Error: ", the message and a line end, every "\n" as CR LF. Uses no
// heap, so the fault handler can use it too.
void writeErrorLine(std::string_view message) noexcept;
