#include "record/report_stream.h"

#include <string>
#include <utility>

#include "driver/errors.h"
#include "record/line_ends.h"
#include "record/report_file.h"

void ReportStream::create(const char* name, const char* keep, const platform::FileIdentity& loaded)
{
    platform::File file;
    switch (const platform::ErrorCode code = createReportFile(name, keep, loaded, file)) {
    case platform::kSuccess: break;
    case kIsTheKeptFile:
        throw FileException(name, code, std::string("Is the same file as ") + keep + "; nothing was written");
    case kLockedElsewhere: throw FileException(name, code, "Is locked by another program; nothing was written");
    case kMovedElsewhere:
        throw FileException(name, code, "Was moved or replaced by another program; nothing was written");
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
