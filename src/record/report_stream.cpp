#include "record/report_stream.h"

#include "driver/errors.h"

void ReportStream::create(const char* name)
{
    name_ = name;
    used_ = 0;
    // Made straight into the stream, which the end of the run closes
    // whichever way it ends: from the moment the file exists, a failure or
    // a processor fault finishes or removes it.
    if (const platform::ErrorCode code = file_.begin(platform::theSystem(), name))
        fail(code);
}

void ReportStream::fail(platform::ErrorCode code) const
{
    switch (code) {
    case kNotAFile: throw FileException(name_, code, "Is not a regular file; nothing was written");
    case kHeldElsewhere: throw FileException(name_, code, "Is held open by another program; nothing was written");
    default: throw FileException(name_, code);
    }
}

void ReportStream::flush()
{
    const platform::ErrorCode code = file_.write(buffer_, used_);
    used_ = 0;
    if (code != platform::kSuccess)
        fail(code);
}

void ReportStream::close()
{
    const platform::ErrorCode code = file_.finish(buffer_, used_);
    used_ = 0;
    if (code != platform::kSuccess)
        fail(code);
}

void ReportStream::closeQuietly() noexcept
{
    (void)file_.finish(buffer_, used_);
    used_ = 0;
}

namespace {

// Made before the program starts, so the fault handler may reach it at any
// time without running an initialiser.
constinit ReportStream theStream;

} // namespace

ReportStream& reportStream() { return theStream; }
