// The one place where failures are handled, and the end of the process.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os.h"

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

// How long a failed run keeps a window of its own open for its error line to
// be read: long enough to read it, short enough that a window no one looks
// at can't hold whoever started it for good.
inline constexpr std::uint32_t kFailureShownMilliseconds = 60000;

// Whether a failed run keeps its console window open until a key is pressed:
// only where the error line went to a console that is the run's alone (one
// made for it, as a double-click in Explorer makes one, which closes as the
// run ends) and that a person can see. A console shared with a shell, a
// script or a launcher stays after the run, and a file or pipe has no window.
bool keepsFailureOnScreen(const platform::ConsoleFacts& console);

// The line that asks for the key, in the player's language where the
// console can show it (Japanese), in English otherwise; UTF-8, which the
// console is written in as UTF-16.
std::string_view closingPrompt(const platform::ConsoleFacts& console);
