// Save files made to hurt: every prefix and every single-byte corruption of
// the example, and a stream that unpacks to over a gibibyte. Each must end
// with one clear error line and status 1 (or a complete report), and lose
// nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "folder_checks.h"
#include "messages.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"

// The two tables of hundreds of runs come in parts, each a test of its own:
// under an emulated processor one run of the Windows program costs half a
// second of work, and on a busy machine a whole table would take longer
// than any test may; a part of a few dozen runs does not. Each part takes a
// stretch of the save file's bytes, so together they take every byte.
constexpr std::size_t kParts = 8;

class EveryByte : public testing::TestWithParam<std::size_t> {
protected:
    // The first byte offset of this part, and the first past it.
    static std::size_t firstOfPart(std::size_t size, std::size_t part) { return size * part / kParts; }
};

INSTANTIATE_TEST_SUITE_P(Hostile, EveryByte, testing::Range<std::size_t>(0, kParts));

TEST_P(EveryByte, APrefixEndingHereFailsCleanly)
{
    const std::string saveFile = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::size_t first = firstOfPart(saveFile.size(), GetParam());
    const std::size_t end = firstOfPart(saveFile.size(), GetParam() + 1);
    std::vector<std::string> prefixes;
    for (std::size_t length = first; length < end; ++length)
        prefixes.push_back(saveFile.substr(0, length));
    runOnEach(prefixes, [first](std::size_t index, const ScratchDir& dir, const RunResult& run) {
        const std::size_t length = first + index;
        expectOneLineFailure(run, errorLine(length == 0 ? kBufError : kDataError), length);
        EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), kEarlierReport) << length;
    });
}

TEST_P(EveryByte, ACorruptionHereFailsCleanlyOrReportsWhatItDecodes)
{
    const std::string saveFile = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::string complete = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");
    const std::size_t first = firstOfPart(saveFile.size(), GetParam());
    const std::size_t end = firstOfPart(saveFile.size(), GetParam() + 1);
    constexpr unsigned kFlips[] = {0x01u, 0x80u, 0xFFu};
    std::vector<std::string> corruptions;
    for (std::size_t at = first; at < end; ++at)
        for (const unsigned flip : kFlips) {
            std::string corrupt = saveFile;
            corrupt[at] = static_cast<char>(corrupt[at] ^ static_cast<char>(flip));
            corruptions.push_back(std::move(corrupt));
        }
    int failed = 0;
    runOnEach(corruptions, [&](std::size_t index, const ScratchDir& dir, const RunResult& run) {
        const std::size_t at = first + index / std::size(kFlips);
        const unsigned flip = kFlips[index % std::size(kFlips)];
        const std::string report = readWholeFile(dir.path() / "save.txt");
        EXPECT_EQ(run.out, "");
        if (run.status == 0) {
            // Deflate has no check of its own over stored lengths and
            // some codes; the Adler-32 trailer catches content changes,
            // so a run that completes has decoded the true content.
            EXPECT_EQ(run.err, "") << at << " ^ " << flip;
            EXPECT_EQ(report, complete) << at << " ^ " << flip;
            return;
        }
        ++failed;
        EXPECT_EQ(run.status, 1) << at << " ^ " << flip;
        EXPECT_TRUE(isOneErrorLine(run.err)) << at << " ^ " << flip << ": " << run.err;
        EXPECT_TRUE(reportIsSound(report, complete)) << at << " ^ " << flip;
    });
    // Some corruptions of every stretch are caught: the check is not idle.
    EXPECT_GT(failed, 0);
}

TEST(Hostile, OverAGibibyteFromUnderAMebibyteCompletes)
{
    const std::string saveFile = zlibStreamOfZeros((std::size_t{1} << 30) + recordSize());
    ASSERT_LT(saveFile.size(), std::size_t{1} << 20);
    ScratchDir dir;
    // Wine from version 10 reports the refused allocation itself on its
    // virtual-memory channel, which the tests' Wine command leaves on to name
    // a failed start; here such a start fails the row anyway (no line, or
    // not this one), and the line compared must be the program's alone.
    RunOptions options;
    if (testingWindowsBuild())
        options.environment = {"SAVEDUMP_WINEDEBUG=-all"};
    const RunResult run = runOn(dir, saveFile, options);
    EXPECT_EQ(run.out, "");
    if (testingWindowsBuild()) {
        // The last attempt needs one block of 2 GiB, which the 2 GiB address
        // space of a 32-bit program that is not large-address-aware can't hold.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, errorLine(kOutOfMemory));
        EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), kEarlierReport);
        return;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readWholeFile(dir.path() / "save.txt"), zeroReport());
}
