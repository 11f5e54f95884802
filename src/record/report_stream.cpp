#include "record/report_stream.h"

#include <string>
#include <utility>

#include "driver/errors.h"
#include "driver/line_ends.h"

void ReportStream::create(const char* name, const char* keep, const platform::FileIdentity& loaded)
{
    const platform::Handle file = platform::createForWriting(name, keep, loaded);
    if (file == platform::kNoHandle) {
        const std::uint32_t code = platform::lastErrorCode();
        if (code == platform::kIsTheKeptFile)
            throw FileException(name, code, std::string("Is the same file as ") + keep + "; nothing was written");
        throw FileException(name, code);
    }
    file_ = file;
    name_ = name;
    used_ = 0;
}

void ReportStream::write(std::string_view text)
{
    appendWithLineEnds(text, buffer_, kBufferSize, used_, [this] { flush(); });
}

bool ReportStream::writeBuffered(platform::Handle file) noexcept
{
    const bool written = used_ == 0 || platform::writeAll(file, buffer_, used_);
    used_ = 0;
    return written;
}

void ReportStream::flush()
{
    if (!writeBuffered(file_))
        throw FileException(name_, platform::lastErrorCode());
}

void ReportStream::close()
{
    const platform::Handle file = std::exchange(file_, platform::kNoHandle);
    const bool written = writeBuffered(file);
    const std::uint32_t writeCode = platform::lastErrorCode();
    const bool closed = platform::closeFile(file);
    if (!written)
        throw FileException(name_, writeCode);
    if (!closed)
        throw FileException(name_, platform::lastErrorCode());
}

void ReportStream::closeQuietly() noexcept
{
    if (file_ == platform::kNoHandle)
        return;
    const platform::Handle file = std::exchange(file_, platform::kNoHandle);
    (void)writeBuffered(file);
    (void)platform::closeFile(file);
}

namespace {

// Made before the program starts, so the fault handler may reach it at any
// time without running an initialiser.
constinit ReportStream theStream;

} // namespace

ReportStream& reportStream() { return theStream; }
