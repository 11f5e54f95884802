// The program run as a player runs it, in a fresh folder: its report, its
// error line, its exit status, and what it leaves on disk, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failure_cases.h"
#include "folder_checks.h"
#include "messages.h"
#include "report_layout.h"
#include "run_program.h"
#include "save_builder.h"
#include "scratch_dir.h"
#include "windows_helper.h"

namespace fs = std::filesystem;

namespace {

// The line for a failure of the file system: the system's own text for the
// code, asked of the system the program under test runs on.
std::string fileErrorLine(const char* name, int posixCode, unsigned windowsCode)
{
    return errorLine(std::string(name) + ": " + systemText(posixCode, windowsCode));
}

// The processor a Windows program is built for: the machine field of its
// PE header (0x14C for x86, 0x8664 for x86-64), or 0 for anything else.
unsigned peMachine(const std::string& image)
{
    const auto byte = [&](std::size_t at) { return at < image.size() ? static_cast<unsigned char>(image[at]) : 0u; };
    const std::size_t header = byte(0x3C) | byte(0x3D) << 8 | byte(0x3E) << 16 | std::uint32_t{byte(0x3F)} << 24;
    if (!image.starts_with("MZ") || image.compare(header, 4, std::string("PE\0\0", 4)) != 0)
        return 0;
    return byte(header + 4) | byte(header + 5) << 8;
}

// The command that runs `program` as the Windows program under test is run
// (through the tests' Wine command), with Wine's debug channels set to
// `channels` where given.
std::vector<std::string> wineCommand(const std::string& program, const std::string& channels = "")
{
    std::vector<std::string> words = programCommand();
    words.back() = program;
    if (!channels.empty())
        words.insert(words.begin(), {"env", "SAVEDUMP_WINEDEBUG=" + channels});
    return words;
}

} // namespace

// The first thing to know of a Windows run: that the program the suite runs
// is the 32-bit build players run, and that Wine ran it as a 32-bit
// process. Where the kernel runs no 32-bit programs, a 32-bit process can only
// have come from the emulated path, so this also shows that path at work.
TEST(EndToEnd, TheWindowsProgramUnderTestRunsAsTheProcessItWasBuiltAs)
{
    if (!testingWindowsBuild())
        GTEST_SKIP() << "a Windows build's row";
    const std::string exe = programCommand().back();
    EXPECT_EQ(peMachine(readWholeFile(exe)), 0x14Cu) << exe;

    // Wine's loader names each module it loads with its address, written as
    // wide as the process's pointers.
    ScratchDir dir;
    writeFile(dir.path() / "savedata", readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata"));
    const RunResult run = runCommand(wineCommand(exe, "-all,+loaddll"), dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::smatch loaded;
    ASSERT_TRUE(
        std::regex_search(run.err, loaded, std::regex(R"(Loaded L"[^"]*savedump\.exe" at ([0-9A-F]+): native)")))
        << run.err;
    EXPECT_EQ(loaded[1].length(), 8) << loaded[0];
    EXPECT_EQ(report(dir), readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt"));
}

// Windows 95, 98 and Me take the program's other branch: file names and the
// system's texts through the ANSI calls. Wine reports Windows 98 to a
// program of a given file name when its registry says so.
TEST(EndToEnd, UnderWindows98TheReportAndTheErrorLineAreTheSame)
{
    if (!testingWindowsBuild())
        GTEST_SKIP() << "a Windows build's row";
    const std::string exampleSave = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    const std::string exampleReport = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/save.txt");
    ScratchDir bin;
    const fs::path exe = bin.path() / "savedump-win98.exe";
    fs::copy_file(programCommand().back(), exe);
    std::vector<std::string> reg = wineCommand("reg");
    reg.insert(reg.end(),
               {"add", R"(HKCU\Software\Wine\AppDefaults\savedump-win98.exe)", "/v", "Version", "/d", "win98", "/f"});
    ASSERT_EQ(runCommand(reg, bin.path()).status, 0);

    // Wine's relay trace shows which calls the program made: the ANSI ones
    // under Windows 98, the wide ones otherwise (so the check can tell);
    // and the report put in an earlier one's place by MoveFileEx, or, where
    // Windows 98 has none, by plain moves: the earlier one aside, the new one
    // in, and only then the earlier one deleted, so that no failure between
    // them loses it.
    const struct {
        fs::path program;
        const char* opened;
        std::vector<const char*> named; // in this order
    } runs[] = {
        {exe,
         R"re(KERNEL32\.CreateFileA\([0-9a-f]+ "savedata")re",
         {R"re(KERNEL32\.MoveFileA\([0-9a-f]+ "save\.txt",[0-9a-f]+ "save\.txt\.[0-9]+\.tmp\.old"\))re",
          R"re(KERNEL32\.MoveFileA\([0-9a-f]+ "save\.txt\.[0-9]+\.tmp",[0-9a-f]+ "save\.txt"\))re",
          R"re(KERNEL32\.DeleteFileA\([0-9a-f]+ "save\.txt\.[0-9]+\.tmp\.old"\))re"}},
        {programCommand().back(),
         R"re(KERNEL32\.CreateFileW\([0-9a-f]+ L"savedata")re",
         {R"re(KERNEL32\.MoveFileExA\([0-9a-f]+ "save\.txt\.[0-9]+\.tmp",[0-9a-f]+ "save\.txt",00000001\))re"}},
    };
    for (const auto& r : runs) {
        ScratchDir dir;
        writeFile(dir.path() / "savedata", exampleSave);
        writeFile(dir.path() / "save.txt", kEarlierReport);
        const RunResult run = runCommand(wineCommand(r.program.string(), "-all,+relay"), dir.path());
        EXPECT_EQ(run.status, 0) << r.program;
        EXPECT_TRUE(std::regex_search(run.err, std::regex(r.opened))) << r.program;
        std::size_t from = 0;
        for (const char* call : r.named) {
            std::smatch found;
            const bool seen = std::regex_search(run.err.cbegin() + static_cast<std::ptrdiff_t>(from), run.err.cend(),
                                                found, std::regex(call));
            EXPECT_TRUE(seen) << r.program << ": " << call;
            if (seen)
                from += static_cast<std::size_t>(found.position(0) + found.length(0));
        }
        EXPECT_EQ(report(dir), exampleReport) << r.program;
    }

    ScratchDir dir;
    writeFile(dir.path() / "savedata", exampleSave);
    RunResult run = runCommand(wineCommand(exe.string()), dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(report(dir), exampleReport);

    fs::remove(dir.path() / "savedata");
    run = runCommand(wineCommand(exe.string()), dir.path());
    expectOneLineFailure(run, fileErrorLine("savedata", ENOENT, 2 /* ERROR_FILE_NOT_FOUND */));
    EXPECT_EQ(report(dir), exampleReport);
}

TEST(EndToEnd, ACompleteRunWritesTheReportAndNothingElse)
{
    const std::string saveFile = zlibStream(recordBytes({}));
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"-h", "--version", "x y"}}) {
        ScratchDir dir;
        const RunResult run = runOn(dir, saveFile, {.arguments = arguments});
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
    for (const std::size_t length : kShortRecordLengths) {
        ScratchDir dir;
        const std::string content = recordBytes({}).substr(0, length);
        const ExpectedRun expected = expectedRun(content);
        const RunResult run = runOn(dir, zlibStream(content));
        expectOneLineFailure(run, errorLine(expected.error), length);
        EXPECT_EQ(report(dir), expected.report) << length;
    }
}

TEST(EndToEnd, SaveFilesThatDontInflateLeaveTheFolderAsItWas)
{
    for (const auto& c : brokenStreams()) {
        ScratchDir dir;
        const RunResult run = runOn(dir, c.saveFile);
        expectOneLineFailure(run, errorLine(c.message), c.name);
        EXPECT_EQ(report(dir), kEarlierReport) << c.name;
    }
}

TEST(EndToEnd, AMissingSaveFileIsOneLine)
{
    ScratchDir dir;
    RunResult run = runProgram(dir.path());
    expectOneLineFailure(run, fileErrorLine("savedata", ENOENT, 2 /* ERROR_FILE_NOT_FOUND */));
    EXPECT_FALSE(fs::exists(dir.path() / "save.txt"));

    writeFile(dir.path() / "save.txt", kEarlierReport);
    run = runProgram(dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(report(dir), kEarlierReport);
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
    expectOneLineFailure(run, expected);
    EXPECT_FALSE(fs::exists(dir.path() / "save.txt"));
}

// What the system refuses with the save file or the report: one line with
// the system's own text, and an earlier report kept where the save could
// not be had.
TEST(EndToEnd, AFileTheSystemRefusesIsOneLineWithTheSystemText)
{
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare; // after savedata is written
        const char* file;
        int posixCode;
        unsigned windowsCode;
        bool fullFolder = false;
    } cases[] = {
        {"savedata a folder",
         [](const fs::path& dir) {
             fs::remove(dir / "savedata");
             fs::create_directory(dir / "savedata");
         },
         "savedata", EISDIR, 5 /* ERROR_ACCESS_DENIED */},
        // Sparse, so it costs no disk; cut to 32 bits its size would be the
        // record's, and the record would be dumped as a success.
        {"savedata past 4 GiB",
         [](const fs::path& dir) { fs::resize_file(dir / "savedata", (std::uintmax_t{1} << 32) + recordSize()); },
         "savedata", EFBIG, 223 /* ERROR_FILE_TOO_LARGE */},
        {"save.txt a folder",
         [](const fs::path& dir) {
             fs::remove(dir / "save.txt");
             fs::create_directory(dir / "save.txt");
         },
         "save.txt", EISDIR, 5 /* ERROR_ACCESS_DENIED */},
        // A full disk: the report can't be written, so the run must not end
        // as a success, and the earlier report stays whole.
        {"save.txt on a full disk", [](const fs::path&) {}, "save.txt", ENOSPC, 112 /* ERROR_DISK_FULL */, true},
    };
    for (const Case& c : cases) {
        if (c.fullFolder && testingWindowsBuild()) {
            // Wine's server renames files by their names, in the mount
            // namespace it was started in, where the run's own full folder
            // can't be seen. The Windows side of a failed write is the unit
            // table's (ReportFile, in the 32-bit Windows unit tree).
            std::printf("not tried with the Windows build: %s\n", c.name);
            continue;
        }
        if (c.fullFolder && !whyNoPrivateMounts().empty()) {
            std::printf("not tried: %s, as no private mount namespace can be made here: %s\n", c.name,
                        whyNoPrivateMounts().c_str());
            continue;
        }
        ScratchDir dir;
        writeFile(dir.path() / "savedata", zlibStream(recordBytes({})));
        writeFile(dir.path() / "save.txt", kEarlierReport);
        c.prepare(dir.path());
        const RunResult run = runProgram(dir.path(), {.fullFolder = c.fullFolder});
        expectOneLineFailure(run, fileErrorLine(c.file, c.posixCode, c.windowsCode), c.name);
        if (!fs::is_directory(dir.path() / "save.txt")) {
            EXPECT_EQ(report(dir), kEarlierReport) << c.name;
        }
        EXPECT_EQ(namesIn(dir.path()).size(), 2u) << c.name << ": a new file was left behind";
    }
}

// Started with no console and no standard handles at all, as a launcher
// may start it: a failure's line has nowhere to go, so nothing is written
// anywhere, and the run ends all the same, with its status, and the
// earlier report kept. Wine's relay trace of the calls (on the helper's own
// standard error, where Wine's traces go) shows what was written.
TEST(EndToEnd, WithNoStandardHandlesAFailureEndsWithItsStatus)
{
    if (!testingWindowsBuild())
        GTEST_SKIP() << "a Windows build's row: a closed descriptor is the hostile row \"standard error closed\"";
    ScratchDir dir;
    writeFile(dir.path() / "savedata", "not a save");
    writeFile(dir.path() / "save.txt", kEarlierReport);
    const RunResult started =
        runCommand(windowsHelperCommand({"start", windowsPath(programCommand().back()),
                                         windowsPath(dir.path() / "status"), "no-handles"}),
                   dir.path(), {.timeLimitSeconds = 60, .environment = {"SAVEDUMP_WINEDEBUG=-all,+relay"}});
    ASSERT_EQ(started.status, 0) << "the helper could not start the program";
    ASSERT_NE(started.err.find("KERNEL32.GetStdHandle(fffffff4)"), std::string::npos) << "no relay trace";
    EXPECT_EQ(started.err.find("WriteFile(00000000,"), std::string::npos) << "a write to the handle it hasn't";
    EXPECT_EQ(readWholeFile(dir.path() / "status"), "1\n");
    EXPECT_EQ(report(dir), kEarlierReport);
    EXPECT_EQ(namesIn(dir.path()).size(), 3u) << "a new file was left behind"; // savedata, save.txt, status
}

// A save of 4 GiB less a byte: every bit of its size's low part is set,
// as GetFileSize also answers for a failure, which only the error code
// tells apart. It is no failure: the loader asks for the whole, and the
// 32-bit program can't have it (a size taken as a failure that wasn't, or
// as no size at all, would show another line: "buf error" for none).
TEST(EndToEnd, ASaveOfFourGibLessAByteIsAskedForWhole)
{
    if (!testingWindowsBuild())
        GTEST_SKIP() << "a 64-bit program would read the whole 4 GiB; the size is Windows' riddle";
    ScratchDir dir;
    writeFile(dir.path() / "savedata", "");
    fs::resize_file(dir.path() / "savedata", 0xFFFFFFFF); // sparse: no disk
    writeFile(dir.path() / "save.txt", kEarlierReport);
    const RunResult run = runProgram(dir.path());
    expectOneLineFailure(run, errorLine(kOutOfMemory));
    EXPECT_EQ(report(dir), kEarlierReport);
}

namespace {

// The file whose mapping holds the instruction a stopped process is at:
// the kernel tells a tracer the instruction's address, and the process's
// map the file there ("" where neither tells).
std::string fileAtInstruction(pid_t process)
{
    // "-1 STACK INSTRUCTION" for a process stopped outside a system call.
    std::ifstream syscall("/proc/" + std::to_string(process) + "/syscall");
    std::string word, last;
    while (syscall >> word)
        last = word;
    if (!last.starts_with("0x"))
        return "";
    const unsigned long long at = std::stoull(last, nullptr, 16);
    std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2 && from <= at && at < to) {
            const std::size_t file = line.find('/');
            return file == std::string::npos ? "" : line.substr(file);
        }
    }
    return "";
}

// Where `command`, run in `dir` under an address-space limit, dies of a
// signal: the file of the instruction it dies at, "" where it doesn't die
// of one or that can't be told. Run again under a tracer for this alone.
std::string fileItDiesIn(std::vector<std::string> command, const fs::path& dir, unsigned long long limit)
{
    std::vector<char*> argv = argvOf(command);
    const pid_t child = ::fork();
    if (child < 0)
        return "";
    if (child == 0) {
        const int none = ::open("/dev/null", O_RDWR);
        if (none < 0 || ::dup2(none, 0) < 0 || ::dup2(none, 1) < 0 || ::dup2(none, 2) < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(125);
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_AS, &cap) != 0 || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(125);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    std::string file;
    int status = 0;
    while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        if (WSTOPSIG(status) == SIGTRAP) { // the stop after exec
            ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
            continue;
        }
        file = fileAtInstruction(child);
        ::kill(child, SIGKILL);
        ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
    }
    return file;
}

} // namespace

TEST(EndToEnd, MemoryThatCantBeHadIsOneLine)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "under an address-space limit Wine itself does not start (status 1, no line), so the limit "
                        "can't reach the program; the 32-bit program's own 2 GiB meet the same line in "
                        "Hostile.OverAGibibyteFromUnderAMebibyteCompletes";
#ifdef SAVEDUMP_SANITIZED
    GTEST_SKIP() << "AddressSanitizer needs far more address space than the limit leaves";
#endif
    // 256 MiB of content from a few hundred KiB, under a 128 MiB address space.
    ScratchDir dir;
    const RunResult run = runOn(dir, zlibStream(std::string(256u << 20, '\0'), 9), {.addressSpaceLimit = 128ull << 20});
    expectOneLineFailure(run, errorLine(kOutOfMemory));
    EXPECT_EQ(report(dir), kEarlierReport);

    // Whichever allocation is the first to fail, from the C++ runtime's own
    // at start-up on: the program either never starts (the system's loader
    // can't map a library, and says so itself, or dies in the attempt) or
    // ends with a report or that one line. A few address-space limits
    // around where a run starts to fit take each allocation in turn.
    const std::string example = readWholeFile(SAVEDUMP_SOURCE_DIR "/examples/savedata");
    int started = 0;
    for (unsigned long long kib = 1024; kib <= 8192; kib += 16) {
        ScratchDir tight;
        const RunResult limited = runOn(tight, example, {.addressSpaceLimit = kib << 10});
        // The system's loader ends a program it can't load with status 127
        // and words of its own (a library it can't map, no room for the
        // thread's data), before the program's first instruction.
        if (limited.status == 127 && !limited.err.starts_with("Error: "))
            continue;
        // Debian 13's loader dies of a signal instead where its own
        // allocation for the threads' storage fails: that too is before the
        // program's first instruction, so it counts only where the run dies
        // in the loader (ld-linux-x86-64.so.2, say), not in the program.
        if (limited.status == -1 && !limited.timedOut && limited.err.empty() &&
            fs::path(fileItDiesIn(programCommand(), tight.path(), kib << 10)).filename().string().starts_with("ld-"))
            continue;
        ++started;
        EXPECT_TRUE(limited.status == 0 || limited.err == errorLine(kOutOfMemory))
            << kib << " KiB: status " << limited.status << ", " << limited.err;
        EXPECT_EQ(limited.out, "") << kib << " KiB";
    }
    EXPECT_GT(started, 0) << "no limit tried let the program start";
}

namespace {

// The C library's text for a code in a locale made in the folder `locales`;
// empty where the locale can't be loaded. Asked in a child process that
// ends without exit handlers: a locale loaded through LOCPATH keeps memory
// that the C library never gives back, which the sanitizer build's leak
// check would count against the test.
std::string systemTextIn(const fs::path& locales, const char* locale, int code)
{
    int text[2];
    if (::pipe(text) != 0)
        return "";
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("LOCPATH", locales.c_str(), 1);
        const locale_t loaded = ::newlocale(LC_ALL_MASK, locale, nullptr);
        const char* words = loaded ? ::strerror_l(code, loaded) : "";
        (void)!::write(text[1], words, std::strlen(words));
        ::_exit(0);
    }
    ::close(text[1]);
    std::string words;
    char buffer[256];
    for (ssize_t got; (got = ::read(text[0], buffer, sizeof buffer)) > 0;)
        words.append(buffer, static_cast<std::size_t>(got));
    ::close(text[0]);
    ::waitpid(child, nullptr, 0);
    return words;
}

} // namespace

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

    // The French words are the C library's, which change between its
    // versions: they are asked of it here, and must be French, not English.
    const std::string inFrench = systemTextIn(locales.path(), "fr_FR.UTF-8", ENOENT);
    EXPECT_NE(inFrench, "No such file or directory");
    EXPECT_TRUE(inFrench.starts_with("Aucun fichier ou dossier")) << inFrench;

    ScratchDir empty;
    const RunResult missing = runProgram(empty.path(), in("fr_FR.UTF-8"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Error: savedata: " + inFrench + "\r\n");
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
