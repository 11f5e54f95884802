#include "record/report_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "driver/errors.h"
#include "record/line_ends.h"

namespace {

// The name of the file whose lock a run waits for, for the notice.
const char* waitingFor = "";

// A run that waits for another's lock says so where a person may be
// watching, so that it doesn't seem to hang, and takes the words back when
// the wait is over: the terminal then shows at most the one error line, and a
// file or a pipe, read by scripts, gets nothing but that line.
void tellOfTheWait(bool waiting)
{
    if (!platform::standardErrorIsTerminal())
        return;
    char notice[256];
    const int length =
        std::snprintf(notice, sizeof notice, "%s is in use by another program; waiting for it, %u seconds at most...",
                      waitingFor, platform::kLockWaitMilliseconds / 1000);
    if (length <= 0)
        return;
    const auto shown = std::min(static_cast<std::size_t>(length), sizeof notice - 2);
    if (waiting) {
        platform::writeStandardError(notice, shown);
        return;
    }
    std::memset(notice + 1, ' ', shown);
    notice[0] = '\r';
    notice[shown + 1] = '\r';
    platform::writeStandardError(notice, shown + 2);
}

} // namespace

void ReportStream::create(const char* name, const char* keep, const platform::FileIdentity& loaded)
{
    waitingFor = name;
    platform::File file;
    switch (const platform::ErrorCode code = platform::createForWriting(name, keep, loaded, file, tellOfTheWait)) {
    case platform::kSuccess: break;
    case platform::kIsTheKeptFile:
        throw FileException(name, code, std::string("Is the same file as ") + keep + "; nothing was written");
    case platform::kLockedElsewhere:
        throw FileException(name, code, "Is locked by another program; nothing was written");
    default: throw FileException(name, code);
    }
    file_ = std::move(file);
    name_ = name;
    used_ = 0;
}

void ReportStream::write(std::string_view text)
{
    appendWithLineEnds(text, buffer_, kBufferSize, used_, [this] { flush(); });
}

platform::ErrorCode ReportStream::writeBuffered() noexcept
{
    const platform::ErrorCode code =
        used_ == 0 ? platform::kSuccess : platform::writeAll(file_.handle(), buffer_, used_);
    used_ = 0;
    return code;
}

void ReportStream::flush()
{
    if (const platform::ErrorCode code = writeBuffered())
        throw FileException(name_, code);
}

void ReportStream::close()
{
    const platform::ErrorCode written = writeBuffered();
    const platform::ErrorCode closed = file_.close();
    if (written != platform::kSuccess)
        throw FileException(name_, written);
    if (closed != platform::kSuccess)
        throw FileException(name_, closed);
}

void ReportStream::closeQuietly() noexcept
{
    if (!file_.isOpen())
        return;
    (void)writeBuffered();
    (void)file_.close();
}

namespace {

// Made before the program starts, so the fault handler may reach it at any
// time without running an initialiser.
constinit ReportStream theStream;

} // namespace

ReportStream& reportStream() { return theStream; }
