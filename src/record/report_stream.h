// The buffered text stream that holds the report file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "record/report_file.h"

// Fully buffered: bytes reach the file only when the buffer is full or the
// stream is closed, so the whole report arrives in one write. The file is a
// new one, renamed onto the report's name when the stream is closed: until
// then the name keeps whatever it had. Its lines come in with their CR LF
// (writeRecordLines); no byte is changed.
class ReportStream {
public:
    static constexpr std::size_t kBufferSize = 16384;

    constexpr ReportStream() = default;
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    // Makes the new file that becomes `name` (ReportFile::begin). Raises
    // FileException for `name`.
    void create(const char* name);

    // Room for `count` more bytes in the buffer (at most kBufferSize),
    // handing what it holds to the file first where they don't fit; bytes
    // written there are kept by commit(end), as they are. For the report's
    // lines, formatted in place.
    char* room(std::size_t count)
    {
        if (kBufferSize - used_ < count)
            flush();
        return buffer_ + used_;
    }
    void commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_); }

    // Hands the buffer to the file, closes it and gives it the report's
    // name. Raises FileException.
    void close();

    // For the end of the process after a failure: whatever was written goes
    // to the file under the report's name, and a failure to do so is
    // ignored (the old report then stays), since the run already reports
    // the error that ended it. Safe in the processor-fault handler, however
    // far the close had gone.
    void closeQuietly() noexcept;

private:
    void flush();
    [[noreturn]] void fail(platform::ErrorCode code) const;

    ReportFile file_;
    const char* name_ = "";
    std::size_t used_ = 0;
    char buffer_[kBufferSize]{};
};

// The stream of the report stage. The job closes it once the report is
// written; after a failure, the end of the process does.
ReportStream& reportStream();
