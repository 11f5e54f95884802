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

} // namespace

ErrorCode systemErrorText(ErrorCode code, std::string& text)
{
    loadUsersLocale();
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    const char* message = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    text = message ? message : "";
    return kSuccess;
}

} // namespace platform
