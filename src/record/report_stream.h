// The buffered text stream that holds the report file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/os.h"

// Fully buffered: bytes reach the file only when the buffer is full or the
// stream is flushed, so while the report is written the file stays empty and
// the whole report arrives in one write. Every "\n" becomes CR LF on the way
// in; no other byte is changed.
class ReportStream {
public:
    static constexpr std::size_t kBufferSize = 16384;

    constexpr ReportStream() = default;
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    // Creates the file or empties it (openReportFile), unless it is the
    // save: the file `loadedSave`, or the one `saveName` leads to now.
    // Raises FileException for `name`.
    void create(const char* name, const char* saveName, const platform::FileIdentity& loadedSave = {});

    void write(std::string_view text);

    // Room for `count` more bytes in the buffer (at most kBufferSize),
    // handing what it holds to the file first where they don't fit; bytes
    // written there are kept by commit(end), untranslated. For the report's
    // lines, formatted in place.
    char* room(std::size_t count)
    {
        if (kBufferSize - used_ < count)
            flush();
        return buffer_ + used_;
    }
    void commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_); }

    // Hands the buffer to the file, then closes it. Raises FileException.
    void close();

    // For the end of the process after a failure: whatever was written goes
    // to the file, and a failure to do so is ignored, since the run already
    // reports the error that ended it. Safe in the processor-fault handler.
    void closeQuietly() noexcept;

private:
    // Hands whatever is buffered to the file and empties the buffer; the
    // system's code when the write failed.
    platform::ErrorCode writeBuffered() noexcept;
    void flush();

    platform::File file_;
    const char* name_ = "";
    std::size_t used_ = 0;
    char buffer_[kBufferSize]{};
};

// The stream of the report stage. The job closes it once the report is
// written; after a failure, the end of the process does.
ReportStream& reportStream();
