#include "record/report_stream.h"

#include "driver/errors.h"

void ReportStream::create(const char* name)
{
    const platform::Handle file = platform::createForWriting(name);
    if (file == platform::kNoHandle)
        throw FileException(name, platform::lastErrorCode());
    file_ = file;
    name_ = name;
    used_ = 0;
}

void ReportStream::write(std::string_view text)
{
    for (const char c : text) {
        // A line end is never split across two flushes.
        if (used_ + 2 > kBufferSize)
            flush();
        if (c == '\n')
            buffer_[used_++] = '\r';
        buffer_[used_++] = c;
    }
}

void ReportStream::flush()
{
    if (used_ == 0)
        return;
    const bool written = platform::writeAll(file_, buffer_, used_);
    used_ = 0;
    if (!written)
        throw FileException(name_, platform::lastErrorCode());
}

void ReportStream::close()
{
    const platform::Handle file = file_;
    file_ = platform::kNoHandle;
    const bool written = used_ == 0 || platform::writeAll(file, buffer_, used_);
    used_ = 0;
    if (!written) {
        const std::uint32_t code = platform::lastErrorCode();
        platform::closeFile(file);
        throw FileException(name_, code);
    }
    if (!platform::closeFile(file))
        throw FileException(name_, platform::lastErrorCode());
}

void ReportStream::closeQuietly() noexcept
{
    if (file_ == platform::kNoHandle)
        return;
    const platform::Handle file = file_;
    file_ = platform::kNoHandle;
    if (used_ > 0)
        (void)platform::writeAll(file, buffer_, used_);
    used_ = 0;
    (void)platform::closeFile(file);
}

namespace {

// Made before the program starts, so the fault handler may reach it at any
// time without running an initialiser.
constinit ReportStream theStream;

} // namespace

ReportStream& reportStream() { return theStream; }
