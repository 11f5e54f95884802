// What the end-to-end tests share: a folder as a player leaves it before a
// run, and what must hold of it and of the error line afterwards.
#pragma once

#include <string>
#include <string_view>

#include "run_program.h"
#include "scratch_dir.h"

// The save.txt an earlier run left behind.
inline constexpr std::string_view kEarlierReport = "an earlier report\r\n";

// Runs the program in `dir` with `savedata` holding `saveFile` and an earlier
// save.txt beside it.
inline RunResult runOn(const ScratchDir& dir, std::string_view saveFile, const RunOptions& options = {})
{
    writeFile(dir.path() / "savedata", saveFile);
    writeFile(dir.path() / "save.txt", kEarlierReport);
    return runProgram(dir.path(), options);
}

// "Error: ", a message, and one CR LF that ends it.
inline bool isOneErrorLine(const std::string& err)
{
    return err.starts_with("Error: ") && err.ends_with("\r\n") && err.find("\r\n") == err.size() - 2;
}

// save.txt after a failure: the earlier one untouched, or whole lines from
// the start of the complete report.
inline bool reportIsSound(const std::string& report, const std::string& complete)
{
    return report == kEarlierReport || (complete.starts_with(report) && (report.empty() || report.ends_with("\r\n")));
}
