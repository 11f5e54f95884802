// The buffer that holds the report until the run ends, and the file it then
// becomes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os.h"
#include "record/report_file.h"
#include "record/save_record.h"

// The whole report stays in memory and reaches its file in one write when
// the run ends, however it ends (ReportFile): the file is a new one,
// renamed onto the report's name, so until then the name keeps whatever it
// had. Its lines come in with their CR LF (writeRecordLines); no byte is
// changed.
class ReportStream {
public:
    // Room for the longest report, so that nothing reaches the file before
    // the end of the run.
    static constexpr std::size_t kBufferSize = kReportLines * kMostLineBytes;

    constexpr ReportStream() = default;
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    // Makes the new file that becomes `name` (ReportFile::begin). Raises
    // FileException for `name`.
    void create(const char* name);

    // Room for `count` more bytes in the buffer, which the report's lines
    // never outgrow (at most kReportLines of kMostLineBytes each); bytes
    // written there are kept by commit(end), as they are. For the report's
    // lines, formatted in place.
    char* room(std::size_t count) noexcept;
    void commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_); }

    // Ends the report, the one way every ending of the run takes
    // (ReportFile::finish): what was written becomes the file under the
    // report's name. kSuccess, or the code of the failure, and the old
    // report stays. Safe in the processor-fault handler, however far an
    // earlier call had gone.
    platform::ErrorCode finish() noexcept;
    // For a run told to stop: nothing half made is left (ReportFile::abandon).
    void abandon() noexcept { file_.abandon(); }

    // Raises the FileException for a code that create or finish returned.
    [[noreturn]] void fail(platform::ErrorCode code) const;

private:
    ReportFile file_;
    const char* name_ = "";
    std::size_t used_ = 0;
    char buffer_[kBufferSize]{};
};

// The stream of the report stage, which the end of the run finishes.
ReportStream& reportStream();
