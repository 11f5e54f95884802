#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "bytes_of.h"
#include "driver/errors.h"
#include "failure_cases.h"
#include "record/report.h"
#include "record/report_stream.h"
#include "record/save_image.h"
#include "report_layout.h"
#include "save_builder.h"
#include "scratch_dir.h"

namespace {

// Runs the report stage over `content` the way the driver does, and ends it
// the way the end of the process does. Returns the bounds error's message, if any.
std::string report(std::string_view content)
{
    installSaveImage(bytesOf(content));
    std::string error;
    try {
        writeReport();
        if (const platform::ErrorCode code = reportStream().finish())
            reportStream().fail(code);
    } catch (const Exception& e) {
        error = std::string(e.message());
    }
    (void)reportStream().finish();
    return error;
}

// Puts `bytes` into the stream as the report's lines go in: room for them,
// then kept (at most the buffer's size at once).
void append(ReportStream& stream, std::string_view bytes)
{
    stream.commit(std::copy(bytes.begin(), bytes.end(), stream.room(bytes.size())));
}

} // namespace

TEST(Report, ZeroRecordGivesTheFullReport)
{
    ScratchDir dir;
    EXPECT_EQ(report(recordBytes({})), "");
    const std::string written = readWholeFile("save.txt");
    EXPECT_EQ(written, zeroReport());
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
    for (const std::size_t length : kShortRecordLengths) {
        ScratchDir dir;
        const ExpectedRun expected = expectedRun(full.substr(0, length));
        EXPECT_EQ(report(full.substr(0, length)), expected.error) << length << " bytes";
        EXPECT_EQ(readWholeFile("save.txt"), expected.report) << length << " bytes";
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
    EXPECT_EQ(readWholeFile("save.txt"), expectedRun(recordBytes(fields)).report);
}

TEST(ReportStream, HoldsEverythingUntilClosed)
{
    ScratchDir dir;
    ReportStream stream;
    stream.create("out.txt");
    append(stream, "a\r\nb\r\n");
    EXPECT_FALSE(std::filesystem::exists("out.txt"));
    EXPECT_EQ(stream.finish(), platform::kSuccess);
    EXPECT_EQ(readWholeFile("out.txt"), "a\r\nb\r\n");
    EXPECT_EQ(namesIn("."), std::set<std::string>{"out.txt"});
}

// After a failure the end of the run finishes the stream all the same: what
// was written replaces the earlier report, and a second finish does nothing.
TEST(ReportStream, AFinishNamesWhatWasWrittenOnce)
{
    ScratchDir dir;
    writeFile("out.txt", "an earlier report");
    ReportStream stream;
    stream.create("out.txt");
    append(stream, "a\r\n");
    (void)stream.finish();
    EXPECT_EQ(readWholeFile("out.txt"), "a\r\n");
    writeFile("out.txt", "a later report");
    (void)stream.finish();
    EXPECT_EQ(readWholeFile("out.txt"), "a later report");
    EXPECT_EQ(namesIn("."), std::set<std::string>{"out.txt"});
}

// The report's name as another name of the save, or a link to it: the name
// is replaced, and the save keeps every byte.
TEST(ReportStream, ALinkedNameIsReplacedNeverWrittenThrough)
{
    struct Linked {
        const char* name;
        void (*link)();
    };
    const Linked links[] = {
        {"a hard link", [] { std::filesystem::create_hard_link("savedata", "out.txt"); }},
#ifndef _WIN32 // Wine's symbolic links are the host's, which a Windows test can't make
        {"a symbolic link", [] { std::filesystem::create_symlink("savedata", "out.txt"); }},
#endif
    };
    for (const Linked& c : links) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        writeFile("savedata", "the save");
        c.link();
        ReportStream stream;
        stream.create("out.txt");
        append(stream, "a\r\n");
        EXPECT_EQ(stream.finish(), platform::kSuccess);
        EXPECT_EQ(readWholeFile("savedata"), "the save");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("out.txt")));
        EXPECT_EQ(readWholeFile("out.txt"), "a\r\n");
    }
}

// What can't be replaced is refused with nothing made or changed: a
// directory, or a file its user made read-only (where the system holds this
// user to that: on POSIX, not root).
TEST(ReportStream, WhatCantBeReplacedIsRefusedWithNothingChanged)
{
    ScratchDir dir;
    std::filesystem::create_directory("out.txt");
    ReportStream stream;
    EXPECT_THROW(stream.create("out.txt"), FileException);
    (void)stream.finish();
    EXPECT_TRUE(std::filesystem::is_directory("out.txt"));
    writeFile("kept.txt", "an earlier report");
    std::filesystem::permissions("kept.txt", std::filesystem::perms::owner_read);
#ifndef _WIN32
    if (::geteuid() != 0)
#endif
    {
        EXPECT_THROW(stream.create("kept.txt"), FileException);
        (void)stream.finish();
        EXPECT_EQ(readWholeFile("kept.txt"), "an earlier report");
    }
    std::filesystem::permissions("kept.txt", std::filesystem::perms::owner_all);
    EXPECT_EQ(namesIn("."), (std::set<std::string>{"kept.txt", "out.txt"}));
}

#ifndef _WIN32
// A new report takes the old one's permission bits: a player who kept it
// private keeps it so.
TEST(ReportStream, TheNewFileTakesTheOldOnesPermissions)
{
    ScratchDir dir;
    writeFile("out.txt", "an earlier report");
    const auto kept =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read;
    std::filesystem::permissions("out.txt", kept);
    ReportStream stream;
    stream.create("out.txt");
    EXPECT_EQ(stream.finish(), platform::kSuccess);
    EXPECT_EQ(std::filesystem::status("out.txt").permissions(), kept);
}

// A report kept for a group keeps its group, and one that root replaces in
// a player's folder stays the player's, so that the group's members and the
// player's next run keep their access. Only root can make the old file's
// owner and group whatever it likes, so the test runs as root.
TEST(ReportStream, TheNewFileKeepsTheOldOnesOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the old report another owner and group";
    ScratchDir dir;
    writeFile("out.txt", "an earlier report");
    constexpr uid_t kPlayer = 12345;
    constexpr gid_t kGames = 23456;
    ASSERT_EQ(::chown("out.txt", kPlayer, kGames), 0);
    ASSERT_EQ(::chmod("out.txt", 0660), 0);
    ReportStream stream;
    stream.create("out.txt");
    EXPECT_EQ(stream.finish(), platform::kSuccess);
    struct stat after {};
    ASSERT_EQ(::stat("out.txt", &after), 0);
    EXPECT_EQ(after.st_uid, kPlayer);
    EXPECT_EQ(after.st_gid, kGames);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(readWholeFile("out.txt"), "");
}
#endif
