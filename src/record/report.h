#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/line_ends.h"
#include "record/save_record.h"

inline constexpr const char* kReportFileName = "save.txt";

// Makes the new report file, then walks the SaveRecord over the process's
// SaveImage: each field is read whole before any of its line is written, so
// a read that meets the end leaves nothing of its row behind. The stream
// stays open for the caller to close, which names the file save.txt.
void writeReport();

// Writes one row's line at `out`, its label and its value by the row's
// conversion but not its line end, and returns the end: at most
// kMostLineBytes - 2 bytes. Nothing for a blank row or one not printed.
char* formatRow(char* out, const RecordRow& row, std::uint64_t value) noexcept;

// The walk itself: reads the rows in order and writes each printed row's
// line, CR LF included, straight into `sink`, which has room(n) give room for
// n bytes and commit(end) keep what was written there up to `end`.
template <typename Sink>
void writeRecordLines(Sink& sink)
{
    for (const RecordRow& row : saveRecordRows()) {
        const std::uint64_t value = readFields(row.reader, row.reads);
        if (row.printedAs == PrintedAs::NotPrinted)
            continue;
        char* const end = formatRow(sink.room(kMostLineBytes), row, value);
        sink.commit(std::copy(kLineEnd.begin(), kLineEnd.end(), end));
    }
}
