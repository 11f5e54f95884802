// The program run as a player runs it, in a fresh folder: its report, its
// error line, its exit status, and what it leaves on disk, byte for byte.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "folder_checks.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string report(const ScratchDir& dir) { return readWholeFile(dir.path() / "save.txt"); }

// The line for a failure of the file system: the system's own text for the
// code, asked of the system the program under test runs on.
std::string fileErrorLine(const char* name, int posixCode, unsigned windowsCode)
{
    return std::string("Error: ") + name + ": " + systemText(posixCode, windowsCode) + "\r\n";
}

} // namespace

TEST(EndToEnd, ACompleteRunWritesTheReportAndNothingElse)
{
    const std::string saveFile = zlibStream(recordBytes({}));
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"-h", "--version", "x y"}}) {
        ScratchDir dir;
        const RunResult run = runOn(dir, saveFile, {arguments, 0, {}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(report(dir), zeroReport());
    }
}

TEST(EndToEnd, TheShippedExampleGivesItsReport)
{
    ScratchDir dir;
    const RunResult run = runOn(dir, readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(report(dir), readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt"));
}

TEST(EndToEnd, ContentPastTheRecordIsIgnored)
{
    ScratchDir dir;
    const RunResult run = runOn(dir, zlibStream(recordBytes({}) + std::string(5000, '\x7F')) + "junk");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(report(dir), zeroReport());
}

TEST(EndToEnd, ShortContentKeepsTheLinesBeforeTheFailingRead)
{
    const struct {
        std::size_t length;
        std::size_t lines;
        const char* error;
    } cases[] = {
        {0, 0, "Error: ArrayBoundsError Varnholt_SaveDataReader(28)\r\n"},
        {60, 13, "Error: ArrayBoundsError Varnholt_SaveDataReader(11)\r\n"},
        {75, 17, "Error: ArrayBoundsError Varnholt_SaveDataReader(28)\r\n"},
        {93, 33, "Error: ArrayBoundsError Varnholt_SaveDataReader(28)\r\n"},
        {129, 35, "Error: ArrayBoundsError Varnholt_SaveDataReader(20)\r\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const RunResult run = runOn(dir, zlibStream(recordBytes({}).substr(0, c.length)));
        EXPECT_EQ(run.status, 1) << c.length;
        EXPECT_EQ(run.out, "") << c.length;
        EXPECT_EQ(run.err, c.error) << c.length;
        EXPECT_EQ(report(dir), firstLines(zeroReport(), c.lines)) << c.length;
    }
}

TEST(EndToEnd, SaveFilesThatDontInflateLeaveTheFolderAsItWas)
{
    const std::string good = zlibStream(recordBytes({}));
    std::string badTrailer = good;
    badTrailer.back() = static_cast<char>(badTrailer.back() ^ 0x10);
    const struct {
        const char* name;
        std::string saveFile;
        const char* error;
    } cases[] = {
        {"empty", "", "Error: buf error\r\n"},
        {"one byte", good.substr(0, 1), "Error: data error\r\n"},
        {"cut short", good.substr(0, good.size() / 2), "Error: data error\r\n"},
        {"wrong trailer", badTrailer, "Error: data error\r\n"},
        {"gzip", std::string("\x1F\x8B\x08\x00", 4) + good, "Error: data error\r\n"},
        {"dictionary", std::string("\x78\xBB\x00\x00\x00\x01\x03\x00", 8), "Error: need dict\r\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const RunResult run = runOn(dir, c.saveFile);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, c.error) << c.name;
        EXPECT_EQ(report(dir), kEarlierReport) << c.name;
    }
}

TEST(EndToEnd, AMissingSaveFileIsOneLine)
{
    ScratchDir dir;
    RunResult run = runProgram(dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, fileErrorLine("savedata", ENOENT, 2 /* ERROR_FILE_NOT_FOUND */));
    EXPECT_FALSE(fs::exists(dir.path() / "save.txt"));

    writeFile(dir.path() / "save.txt", kEarlierReport);
    run = runProgram(dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(report(dir), kEarlierReport);
}

TEST(EndToEnd, ASaveFileThatCantBeReadIsOneLineWithTheSystemText)
{
    {
        ScratchDir dir;
        fs::create_directory(dir.path() / "savedata");
        writeFile(dir.path() / "save.txt", kEarlierReport);
        const RunResult run = runProgram(dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, fileErrorLine("savedata", EISDIR, 5 /* ERROR_ACCESS_DENIED */));
        EXPECT_EQ(report(dir), kEarlierReport);
    }
    {
        // Sparse, so it costs no disk; cut to 32 bits its size would be 130
        // and the first 130 bytes would be dumped as a success.
        ScratchDir dir;
        writeFile(dir.path() / "savedata", zlibStream(recordBytes({})));
        fs::resize_file(dir.path() / "savedata", (std::uintmax_t{1} << 32) + 130);
        writeFile(dir.path() / "save.txt", kEarlierReport);
        const RunResult run = runProgram(dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, fileErrorLine("savedata", EFBIG, 223 /* ERROR_FILE_TOO_LARGE */));
        EXPECT_EQ(report(dir), kEarlierReport);
    }
}

TEST(EndToEnd, AWriterHoldingTheSaveFileKeepsTheLoaderOut)
{
    ScratchDir dir;
    writeFile(dir.path() / "savedata", zlibStream(recordBytes({})));
    RunResult run;
    std::string expected;
    if (testingWindowsBuild()) {
        // A Windows process with the file open for writing: a sharing violation.
        HeldForWriting writer("Z:" + (dir.path() / "savedata").string());
        run = runProgram(dir.path());
        expected = fileErrorLine("savedata", 0, 32 /* ERROR_SHARING_VIOLATION */);
    } else {
        // The POSIX form: a writer's exclusive lock.
        const int writer = ::open((dir.path() / "savedata").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        run = runProgram(dir.path());
        ::close(writer);
        expected = fileErrorLine("savedata", EWOULDBLOCK, 0);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(fs::exists(dir.path() / "save.txt"));
}

TEST(EndToEnd, AReportThatCantBeCreatedOrWrittenIsAnError)
{
    const std::string saveFile = zlibStream(recordBytes({}));
    {
        ScratchDir dir;
        writeFile(dir.path() / "savedata", saveFile);
        fs::create_directory(dir.path() / "save.txt");
        const RunResult run = runProgram(dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, fileErrorLine("save.txt", EISDIR, 5 /* ERROR_ACCESS_DENIED */));
    }
    {
        // A full disk: the report is lost, so the run must not end as a success.
        ScratchDir dir;
        writeFile(dir.path() / "savedata", saveFile);
        fs::create_symlink("/dev/full", dir.path() / "save.txt");
        const RunResult run = runProgram(dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, fileErrorLine("save.txt", ENOSPC, 112 /* ERROR_DISK_FULL */));
    }
}

TEST(EndToEnd, MemoryThatCantBeHadIsOneLine)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "under an address-space limit Wine itself does not start (status 1, no line), so the limit "
                        "can't reach the program";
#ifdef SAVEDUMP_SANITIZED
    GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit leaves";
#endif
    // 256 MiB of content from a few hundred KiB, under a 128 MiB address space.
    ScratchDir dir;
    const RunResult run = runOn(dir, zlibStream(std::string(256u << 20, '\0'), 9), {{}, 128ull << 20, {}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: Out of memory\r\n");
    EXPECT_EQ(report(dir), kEarlierReport);
}

TEST(EndToEnd, TheSystemTextIsInTheUsersLanguageAndTheReportTheSameInEveryLocale)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "the Windows program's language is tried on its console, by windows_console.sh";
    if (!fs::exists("/usr/share/locale/fr/LC_MESSAGES/libc.mo"))
        GTEST_SKIP() << "no French texts of the C library here (Debian's libc-l10n)";
    // The locales are made in this test's own folder: nothing is installed,
    // and no other test run can meet a half-made one.
    ScratchDir locales;
    for (const char* locale : {"fr_FR", "ja_JP"}) {
        const RunResult made = runProgram(
            locales.path(),
            {.arguments = {"-i", locale, "-f", "UTF-8", (locales.path() / (std::string(locale) + ".UTF-8")).string()},
             .program = "localedef"});
        if (made.status != 0)
            GTEST_SKIP() << "the locale " << locale << ".UTF-8 can't be made here (Debian's locales): " << made.err;
    }
    const auto in = [&](const char* locale) {
        return RunOptions{.environment = {"LOCPATH=" + locales.path().string(), std::string("LC_ALL=") + locale}};
    };

    ScratchDir empty;
    const RunResult missing = runProgram(empty.path(), in("fr_FR.UTF-8"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Error: savedata: Aucun fichier ou dossier de ce type\r\n");
    EXPECT_EQ(runProgram(empty.path(), in("C")).err, "Error: savedata: No such file or directory\r\n");

    const std::string saveFile = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::string complete = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");
    for (const char* locale : {"fr_FR.UTF-8", "ja_JP.UTF-8", "C"}) {
        ScratchDir dir;
        const RunResult run = runOn(dir, saveFile, in(locale));
        EXPECT_EQ(run.status, 0) << locale << ": " << run.err;
        EXPECT_EQ(report(dir), complete) << locale;
    }
}
