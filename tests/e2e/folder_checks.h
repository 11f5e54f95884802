// What the end-to-end tests share: a folder as a player leaves it before a
// run, and what must hold of it and of the error line afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"
#include "scratch_dir.h"

// The save.txt an earlier run left behind.
inline constexpr std::string_view kEarlierReport = "an earlier report\r\n";

// The save.txt in `dir`.
inline std::string report(const ScratchDir& dir) { return readWholeFile(dir.path() / "save.txt"); }

// Lays out `dir` as a player leaves it: `savedata` holding `saveFile` and an
// earlier save.txt beside it.
inline void layOut(const ScratchDir& dir, std::string_view saveFile)
{
    writeFile(dir.path() / "savedata", saveFile);
    writeFile(dir.path() / "save.txt", kEarlierReport);
}

// Runs the program in `dir`, laid out with `saveFile`.
inline RunResult runOn(const ScratchDir& dir, std::string_view saveFile, const RunOptions& options = {})
{
    layOut(dir, saveFile);
    return runProgram(dir.path(), options);
}

// Runs the program once on each save file, as runOn does, a few runs side
// by side, and hands each result with its index and folder to `check`, in
// order. Each run of the Windows program under an emulated processor costs
// most of a second of work, almost all of it Wine's start; side by side, a
// table of hundreds of save files still takes a minute or two, not five.
inline void runOnEach(const std::vector<std::string>& saveFiles,
                      const std::function<void(std::size_t, const ScratchDir&, const RunResult&)>& check)
{
    // The build says how many, and tells ctest the same.
    constexpr std::size_t kAtOnce = SAVEDUMP_RUNS_AT_ONCE;
    for (std::size_t first = 0; first < saveFiles.size(); first += kAtOnce) {
        const std::size_t count = std::min(kAtOnce, saveFiles.size() - first);
        std::vector<std::unique_ptr<ScratchDir>> dirs;
        std::vector<std::unique_ptr<BackgroundRun>> runs;
        for (std::size_t i = 0; i < count; ++i) {
            dirs.push_back(std::make_unique<ScratchDir>());
            layOut(*dirs.back(), saveFiles[first + i]);
            runs.push_back(std::make_unique<BackgroundRun>(dirs.back()->path()));
        }
        for (std::size_t i = 0; i < count; ++i)
            check(first + i, *dirs[i], runs[i]->finish());
    }
}

// What every failed run must leave on its way out: status 1, nothing on
// standard output, and exactly the error line `err` on standard error.
// `what` names the case in a table of them.
template <typename What = std::string_view>
void expectOneLineFailure(const RunResult& run, std::string_view err, const What& what = {})
{
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_EQ(run.err, err) << what;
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

// A run's new report: save.txt, a dot, and the rest of its name.
inline constexpr const char* kNewReport = "save.txt.";

// What a run left behind of its own beside save.txt.
inline std::vector<std::string> newReportsIn(const std::filesystem::path& folder)
{
    std::vector<std::string> left;
    for (const std::string& name : namesIn(folder))
        if (name.starts_with(kNewReport))
            left.push_back(name);
    return left;
}

// A row's name as a test's: its words joined by underscores.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    std::string name;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}
