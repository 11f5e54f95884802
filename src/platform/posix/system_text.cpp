// The system's texts for error codes, in the user's language.

#include <clocale>
#include <cstring>
#include <string>

#include "platform/os.h"

namespace platform {

namespace {

// The user's locale, loaded the first time a text is asked for: only a
// failure needs it, and a run that ends well reads no locale file (the
// static C library would read every category's files at once). All
// categories at once: a static C library loads a single category of
// messages on its own only as "C". Numbers go back to "C", though nothing
// is formatted after a failure: the report's bytes are the same in every
// locale.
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
