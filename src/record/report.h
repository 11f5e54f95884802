#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/os.h"
#include "record/save_record.h"

inline constexpr const char* kReportFileName = "save.txt";

// Creates or empties the report file, then walks the SaveRecord over the
// process's SaveImage: each field is read whole before any of its line is
// written, so a read that meets the end leaves nothing of its row behind.
// The report is never the save file: neither the one now named
// `saveFileName` nor `loadedSave`, the file the SaveImage was read from.
// The stream stays open for the caller to close.
void writeReport(const char* saveFileName, const platform::FileIdentity& loadedSave = {});

// The walk itself: reads the rows in order and hands each line to `write`.
void writeRecordLines(const std::function<void(std::string_view)>& write);

// The line of one row for the value its reads produced (the last read's value
// for a row of several reads). Empty for a row that is not printed.
// `scratch` must hold at least kLineCapacity characters.
inline constexpr std::size_t kLineCapacity = 96;
std::string_view formatRow(const RecordRow& row, std::uint64_t value, char* scratch);
