#include "record/report_stream.h"

#include <cstdlib>
#include <string>

#include "driver/errors.h"

void ReportStream::create(const char* name)
{
    name_ = name;
    used_ = 0;
    // Made straight into the stream, which the end of the run finishes
    // whichever way it ends: from the moment the file exists, a failure, a
    // processor fault or a stop finishes or removes it.
    if (const platform::ErrorCode code = file_.begin(platform::theSystem(), name))
        fail(code);
}

char* ReportStream::room(std::size_t count) noexcept
{
    // Past the room the report's table allows for: a fault of the program's
    // own, ended here before it writes past the buffer.
    if (kBufferSize - used_ < count)
        std::abort();
    return buffer_ + used_;
}

platform::ErrorCode ReportStream::finish() noexcept { return file_.finish(buffer_, used_); }

void ReportStream::fail(platform::ErrorCode code) const
{
    switch (code) {
    case kNotAFile: throw FileException(name_, code, "Is not a regular file; nothing was written");
    case kHeldElsewhere: throw FileException(name_, code, "Is held open by another program; nothing was written");
    case kNamesTaken:
        throw FileException(name_, code,
                            std::string("Leftover files named ") + name_ +
                                ".*.tmp are in the way; delete them and run again");
    default: throw FileException(name_, code);
    }
}

namespace {

// Made before the program starts, so the fault handler may reach it at any
// time without running an initialiser.
constinit ReportStream theStream;

} // namespace

ReportStream& reportStream() { return theStream; }
