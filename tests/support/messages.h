// The program's own messages as the tests expect them, each written once,
// here, for every test that meets it: a run that fails ends with "Error: ",
// the message and CR LF (errorLine). The bounds error's numbers are
// failure_cases.h's; a file's messages are its name and the system's text.
#pragma once

#include <string>
#include <string_view>

// zlib's results, by the names the program gives them.
inline constexpr std::string_view kStreamEnd = "stream end";
inline constexpr std::string_view kNeedDict = "need dict";
inline constexpr std::string_view kErrnoResult = "errno";
inline constexpr std::string_view kStreamError = "stream error";
inline constexpr std::string_view kDataError = "data error";
inline constexpr std::string_view kMemError = "mem error";
inline constexpr std::string_view kBufError = "buf error";
inline constexpr std::string_view kVersionError = "version error";
inline constexpr std::string_view kUnknownResult = "unknown error";

inline constexpr std::string_view kOutOfMemory = "Out of memory";

// The processor faults the top-level handler names, and its word for any
// other.
inline constexpr std::string_view kIntegerDivideByZero = "Integer Divide by Zero";
inline constexpr std::string_view kFloatDivideByZero = "Float Divide by Zero";
inline constexpr std::string_view kAccessViolation = "Access Violation";
inline constexpr std::string_view kStackOverflow = "Stack Overflow";
inline constexpr std::string_view kDatatypeMisalignment = "Datatype Misalignment";
inline constexpr std::string_view kArrayBoundsExceeded = "Array Bounds Exceeded";
inline constexpr std::string_view kOtherFault = "Win32 Exception";

// What a run that could not replace save.txt says after the file's name.
inline constexpr std::string_view kNotARegularFile = "Is not a regular file; nothing was written";
inline constexpr std::string_view kHeldOpen = "Is held open by another program; nothing was written";
inline constexpr std::string_view kLeftoversInTheWay =
    "Leftover files named save.txt.*.tmp are in the way; delete them and run again";

// The line a double-clicked failure's window adds, asking for a key: in
// English, and in Japanese where the console shows it (UTF-8 here).
inline constexpr std::string_view kPressAKey = "Press any key to close this window.";
inline constexpr std::string_view kPressAKeyInJapanese =
    "\xE4\xBD\x95\xE3\x81\x8B\xE3\x82\xAD\xE3\x83\xBC\xE3\x82\x92\xE6\x8A\xBC\xE3\x81\x99"
    "\xE3\x81\xA8\xE3\x80\x81\xE3\x81\x93\xE3\x81\xAE\xE3\x82\xA6\xE3\x82\xA3\xE3\x83\xB3"
    "\xE3\x83\x89\xE3\x82\xA6\xE3\x82\x92\xE9\x96\x89\xE3\x81\x98\xE3\x81\xBE\xE3\x81\x99"
    "\xE3\x80\x82";

// The line a failed run writes for `message`: "Error: ", it, and CR LF.
inline std::string errorLine(std::string_view message) { return "Error: " + std::string(message) + "\r\n"; }

// The line of a run that could not write save.txt, for `why`: one of the
// messages above or the system's text.
inline std::string saveTxtErrorLine(std::string_view why) { return errorLine("save.txt: " + std::string(why)); }
