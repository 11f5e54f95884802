// The system's codes for the failures the tests provoke, per platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#ifdef _WIN32
inline constexpr std::uint32_t kCodeNotFound = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kCodeDirectory = 5;  // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kCodeTooLarge = 223; // ERROR_FILE_TOO_LARGE
inline constexpr std::uint32_t kCodeEndOfFile = 38; // ERROR_HANDLE_EOF
#else
#include <cerrno>
inline constexpr std::uint32_t kCodeNotFound = ENOENT;
inline constexpr std::uint32_t kCodeDirectory = EISDIR;
inline constexpr std::uint32_t kCodeTooLarge = EFBIG;
inline constexpr std::uint32_t kCodeEndOfFile = ENODATA;
#endif

// What the program shows after the colon for a code the system has no text
// for: the code itself.
inline std::string codeShownAsText(std::uint32_t code)
{
    char shown[24];
    (void)std::snprintf(shown, sizeof shown, "error 0x%08X", static_cast<unsigned>(code));
    return shown;
}
