// The system's texts for error codes, in the user's language.

#include <clocale>
#include <cstring>
#include <string>

#include "platform/os.h"

namespace platform {

namespace {

// The user's locale, loaded the first time a text is asked for: only a
// failure needs it, and a run that ends well reads no locale file. Every
// category is taken from the environment, as the user set it (LC_ALL,
// LC_MESSAGES, LANG), since the C library picks the messages' language by
// LC_MESSAGES and their characters by LC_CTYPE. Numbers go back to "C",
// though nothing is formatted after a failure: the report's bytes are the
// same in every locale.
void loadUsersLocale()
{
    static const bool loaded = [] {
        (void)::setlocale(LC_ALL, "");
        (void)::setlocale(LC_NUMERIC, "C");
        return true;
    }();
    (void)loaded;
}

// The GNU C library's strerror_r returns the text, which may or may not be
// in the buffer; the one of POSIX (musl's, which the page's program is built
// with) fills the buffer and returns 0. Which one a C library declares is
// told by the overload its result picks.
[[maybe_unused]] const char* textOf(const char* result, const char*) { return result; }
[[maybe_unused]] const char* textOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

} // namespace

ErrorCode systemErrorText(ErrorCode code, std::string& text)
{
    loadUsersLocale();
    char buffer[256];
    const char* message = textOf(::strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    text = message ? message : "";
    return kSuccess;
}

} // namespace platform
