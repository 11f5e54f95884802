#include "record/report_stream.h"

#include <string>

#include "driver/errors.h"
#include "driver/line_ends.h"
#include "record/report_file.h"

void ReportStream::create(const char* name, const char* saveName, const platform::FileIdentity& loadedSave)
{
    name_ = name;
    used_ = 0;
    // Opened straight into the stream, which the end of the run closes
    // whichever way it ends: from the moment the file is open, a failure or
    // a processor fault lets go of it and its lock before the error line.
    switch (const platform::ErrorCode code = openReportFile(platform::theSystem(), name, saveName, loadedSave, file_)) {
    case platform::kSuccess: break;
    case kIsTheSave:
        throw FileException(name, code, std::string("Is the same file as ") + saveName + "; nothing was written");
    case kLockedElsewhere: throw FileException(name, code, "Is locked by another program; nothing was written");
    case kMovedElsewhere:
        throw FileException(name, code, "Was moved or replaced by another program; nothing was written");
    default: throw FileException(name, code);
    }
}

void ReportStream::write(std::string_view text)
{
    appendWithLineEnds(text, buffer_, kBufferSize, used_, [this] { flush(); });
}

platform::ErrorCode ReportStream::writeBuffered() noexcept
{
    const platform::ErrorCode code = used_ == 0 ? platform::kSuccess : file_.writeAll(buffer_, used_);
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
