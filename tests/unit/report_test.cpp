#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/errors.h"
#include "failure_cases.h"
#include "input/load.h"
#include "record/report.h"
#include "record/report_file.h"
#include "record/report_stream.h"
#include "record/save_image.h"
#include "save_builder.h"
#include "scratch_dir.h"

namespace {

// Runs the report stage over `content` the way the driver does, and ends it
// the way the end of the process does. Returns the bounds error's message, if any.
std::string report(std::string_view content)
{
    installSaveImage(Bytes::copyOf(content));
    std::string error;
    try {
        writeReport("savedata");
        reportStream().close();
    } catch (const Exception& e) {
        error = std::string(e.message());
    }
    reportStream().closeQuietly();
    return error;
}

} // namespace

TEST(Report, ZeroRecordGivesTheFullReport)
{
    ScratchDir dir;
    EXPECT_EQ(report(recordBytes({})), "");
    const std::string written = readWholeFile("save.txt");
    EXPECT_EQ(written, zeroReport());
    EXPECT_EQ(written.size(), 693u);
}

TEST(Report, BytesAfterTheRecordAreIgnored)
{
    ScratchDir dir;
    EXPECT_EQ(report(recordBytes({}) + std::string(1000, '\xFF')), "");
    EXPECT_EQ(readWholeFile("save.txt"), zeroReport());
}

TEST(Report, ShortImagesKeepTheLinesBeforeTheFailingRow)
{
    const std::string full = recordBytes({});
    for (const auto& c : kShortRecords) {
        ScratchDir dir;
        EXPECT_EQ(report(full.substr(0, c.length)), boundsError(c.line)) << c.length << " bytes";
        EXPECT_EQ(readWholeFile("save.txt"), firstLines(zeroReport(), c.lines)) << c.length << " bytes";
    }
}

TEST(Report, FieldsLandOnTheirLines)
{
    SaveFields fields;
    fields.maxZanki = 255;
    fields.maxBomb = 3;
    fields.maxInk = 0xFFFFFFFF;
    fields.maxCredit = 9;
    fields.modes[0] = {12345678901, 7};
    fields.modes[3] = {0xFFFFFFFFFFFFFFFF, 0x80000000};
    fields.unprinted55 = 0x1111111111111111;
    fields.gameOver = 65536;
    fields.special[2].bossPerfect = 200;
    fields.unprinted95.fill(0xEE);
    fields.playTime = 0x0000000100000E10;
    fields.starBreak = 12;
    ScratchDir dir;
    ASSERT_EQ(report(recordBytes(fields)), "");
    const std::string written = readWholeFile("save.txt");
    for (const char* expected : {
             "Max Zanki:255\r\nMax Bomb:3\r\nMax Ink:-1\r\nMax Credit:9\r\n\r\n",
             "Easy HighScore   :12345678901\r\nEasy Clear:7\r\n",
             "Extra HighScore  :        -1\r\nExtra Clear:-2147483648\r\n\r\nGame Over:65536\r\n",
             "Panic BossPerfect Clear:200\r\n",
             "\r\nPlayTime   1:00:00\r\nStar Break:12\r\n",
         })
        EXPECT_NE(written.find(expected), std::string::npos) << expected;
    EXPECT_TRUE(written.ends_with("Star Break:12\r\n"));
}

TEST(ReportStream, HoldsEverythingUntilClosedAndTranslatesLineFeeds)
{
    ScratchDir dir;
    ReportStream stream;
    stream.create("out.txt", "savedata");
    stream.write("a\nb\r\n\n");
    EXPECT_EQ(readWholeFile("out.txt"), "");
    stream.close();
    EXPECT_EQ(readWholeFile("out.txt"), "a\r\nb\r\r\n\r\n");
}

TEST(ReportStream, AFullBufferGoesToTheFileWithoutSplittingALineEnd)
{
    ScratchDir dir;
    ReportStream stream;
    stream.create("out.txt", "savedata");
    const std::string text = std::string(ReportStream::kBufferSize - 1, 'x') + "\nyz";
    stream.write(text);
    // The CR LF doesn't fit behind the 16383 bytes: those go out alone.
    EXPECT_EQ(readWholeFile("out.txt"), std::string(ReportStream::kBufferSize - 1, 'x'));
    stream.close();
    EXPECT_EQ(readWholeFile("out.txt"), std::string(ReportStream::kBufferSize - 1, 'x') + "\r\nyz");
}

TEST(ReportStream, CreateEmptiesAnExistingFile)
{
    ScratchDir dir;
    writeFile("out.txt", "an earlier report");
    ReportStream stream;
    stream.create("out.txt", "savedata");
    EXPECT_EQ(readWholeFile("out.txt"), "");
    stream.closeQuietly();
}

TEST(ReportStream, NeverEmptiesTheLoadedFileWhateverItsNamesAreNow)
{
    ScratchDir dir;
    writeFile("savedata", "the save");
    const LoadedFile save = readFile("savedata");
    const platform::FileIdentity& loaded = save.identity;
    ASSERT_TRUE(loaded.known);
    // The loaded file now only under the report's name: the name savedata is
    // gone (a game saving by rename, for a moment), or leads to a new file.
    std::filesystem::create_hard_link("savedata", "out.txt");
    std::filesystem::rename("savedata", "savedata.old");
    for (const bool newSave : {false, true}) {
        if (newSave)
            writeFile("savedata", "a new save");
        ReportStream stream;
        try {
            stream.create("out.txt", "savedata", loaded);
            ADD_FAILURE() << "the loaded file was opened as the report";
            stream.closeQuietly();
        } catch (const FileException& error) {
            EXPECT_EQ(error.message(), "out.txt: Is the same file as savedata; nothing was written");
        }
        EXPECT_EQ(readWholeFile("savedata.old"), "the save");
    }
    // Another file under the report's name is no kept file.
    std::filesystem::remove("out.txt");
    ReportStream stream;
    stream.create("out.txt", "savedata", loaded);
    stream.closeQuietly();
    EXPECT_EQ(readWholeFile("savedata.old"), "the save");
}

// A game saves by renaming a new file over the one the run loaded; the file
// system may then give the loaded file's number to the report the run makes
// next (ext4 does, at once), which must not be refused as the save.
TEST(ReportGuard, AReportThisRunMadeIsNeverTakenForTheSave)
{
    int reused = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScratchDir dir;
        writeFile("savedata", "the save");
        // Nothing of the loaded file is kept: its number is free once its
        // names are gone.
        const platform::FileIdentity loaded = readFile("savedata").identity;
        std::filesystem::remove("savedata");
        platform::System& system = platform::theSystem();
        platform::File file;
        ASSERT_EQ(openReportFile(system, "out.txt", "savedata", loaded, file), platform::kSuccess) << attempt;
        platform::FileFacts facts;
        ASSERT_EQ(system.describe(file, facts), platform::kSuccess);
        reused += system.sameFile(facts.identity, loaded) ? 1 : 0;
    }
    if (reused == 0)
        GTEST_SKIP() << "this file system gave every new file a number of its own: the case can't arise here";
}
