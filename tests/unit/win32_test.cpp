// The Windows error text: the system's message less its line end, text in a
// code page as UTF-8, and what a code without a text gives. How the report's
// rename and the save's open meet other programs' handles.

#include <gtest/gtest.h>

#include <windows.h>

#include "driver/errors.h"
#include "platform/os.h"
#include "platform/win32/internal.h"
#include "scratch_dir.h"

namespace {

// The system's message for a code, less its closing line break.
std::string messageOf(DWORD code)
{
    char* buffer = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = length >= 2 ? std::string(buffer, length - 2) : std::string();
    ::LocalFree(buffer);
    return text;
}

} // namespace

TEST(Win32SystemText, MatchesTheSystemsMessageLessItsLineEnd)
{
    const std::string expected = messageOf(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(expected.empty());
    std::string text;
    EXPECT_EQ(platform::systemErrorText(ERROR_FILE_NOT_FOUND, text), platform::kSuccess);
    EXPECT_EQ(text, expected);
}

TEST(Win32SystemText, TextInTheSystemsCodePageBecomesUtf8)
{
    const struct {
        unsigned codePage;
        const char* text;
        const char* utf8;
    } cases[] = {
        {1252, "Acc\xE8s refus\xE9.", "Acc\xC3\xA8s refus\xC3\xA9."}, // French: Accès refusé.
        {1251, "\xCE\xF2\xEA\xE0\xE7\xE0\xED\xEE",
         "\xD0\x9E\xD1\x82\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB0\xD0\xBD\xD0\xBE"}, // Russian: Отказано
        {932, "\x83\x74\x83\x40\x83\x43\x83\x8B",
         "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"}, // Japanese: ファイル
        {932, "File not found.", "File not found."},          // plain ASCII is kept whatever the code page
    };
    for (const auto& c : cases) {
        std::string utf8;
        EXPECT_EQ(platform::win32::systemTextAsUtf8(c.text, c.codePage, utf8), platform::kSuccess) << c.codePage;
        EXPECT_EQ(utf8, c.utf8) << c.codePage << " " << c.text;
    }
}

TEST(Win32SystemText, TextThatCantBeConvertedSaysWhy)
{
    // A lead byte of code page 932 with no byte after it to complete it.
    std::string utf8;
    EXPECT_EQ(platform::win32::systemTextAsUtf8("Fichier \x81", 932, utf8), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(utf8, messageOf(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(Win32SystemText, ACodeWithoutTextIsShownAsItsNumber)
{
    const std::uint32_t noSuchCode = 0x2000ABCD; // customer bit set: never a system code
    std::string text = "left from before";
    EXPECT_EQ(platform::systemErrorText(noSuchCode, text), platform::kSuccess);
    EXPECT_EQ(text, "");
    EXPECT_EQ(FileException("savedata", noSuchCode).message(), "savedata: error 0x2000ABCD");
}

// The program's own GetThreadId (its runtime's only call that XP lacks):
// both ways to the answer name the thread a handle is for.
static DWORD WINAPI waitFor(void* event) { return ::WaitForSingleObject(event, INFINITE); }

TEST(Win32ThreadId, EitherWayNamesTheThreadOfAHandle)
{
    const HANDLE stop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(stop, nullptr);
    DWORD otherId = 0;
    const HANDLE other = ::CreateThread(nullptr, 0, waitFor, stop, 0, &otherId);
    ASSERT_NE(other, nullptr);

    const struct {
        const char* name;
        HANDLE thread;
        DWORD id;
    } cases[] = {
        {"this thread's pseudo-handle", ::GetCurrentThread(), ::GetCurrentThreadId()},
        {"another thread's handle", other, otherId},
        {"a process's handle", ::GetCurrentProcess(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::win32::threadIdOf(c.thread), c.id);
        EXPECT_EQ(platform::win32::threadIdFromNtdll(c.thread), c.id);
    }
    ::SetEvent(stop);
    ::WaitForSingleObject(other, INFINITE);
    ::CloseHandle(other);
    ::CloseHandle(stop);
}

namespace {

// The family of Windows the program takes the system for, for as long as
// this lives.
class Family {
public:
    explicit Family(bool nt) : before_(platform::win32::ntFamily) { platform::win32::ntFamily = nt; }
    ~Family() { platform::win32::ntFamily = before_; }
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

private:
    bool before_;
};

} // namespace

// A rename onto save.txt that the system refuses is told by what the file
// itself answers: another program holding it open is worth the retry, a
// file this user may not replace is said at once, in the system's words.
TEST(Win32Replace, ARefusalIsToldByWhatTheFileSays)
{
    platform::System& system = platform::theSystem();
    const Family nt(true);
    {
        SCOPED_TRACE("held open by another program, sharing no deletion");
        const ScratchDir dir;
        writeFile("save.txt", "an earlier report");
        writeFile("new.tmp", "a report");
        const HANDLE holder = ::CreateFileA("save.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const platform::ErrorCode code = system.replace("new.tmp", "save.txt");
        ::CloseHandle(holder);
        EXPECT_TRUE(system.heldElsewhere(code)) << code;
        EXPECT_EQ(readWholeFile("save.txt"), "an earlier report");
    }
    {
        SCOPED_TRACE("a folder");
        const ScratchDir dir;
        ASSERT_TRUE(::CreateDirectoryA("save.txt", nullptr));
        writeFile("new.tmp", "a report");
        const platform::ErrorCode code = system.replace("new.tmp", "save.txt");
        EXPECT_FALSE(system.heldElsewhere(code)) << code;
        EXPECT_NE(code, platform::kSuccess);
        EXPECT_TRUE(std::filesystem::is_directory("save.txt"));
    }
}

// The other family's rename can't replace a name: the old report is moved
// aside until the new one is in, and put back where the new one can't be
// moved in. A failed run never loses the old report, and a good one leaves
// nothing beside it.
TEST(Win32Replace, TheOtherFamilyNeverLosesTheOldReport)
{
    platform::System& system = platform::theSystem();
    const Family other(false);
    const ScratchDir dir;
    writeFile("save.txt", "an earlier report");
    EXPECT_EQ(system.replace("missing.tmp", "save.txt"), static_cast<platform::ErrorCode>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(readWholeFile("save.txt"), "an earlier report");
    EXPECT_EQ(namesIn("."), std::set<std::string>{"save.txt"});
    writeFile("new.tmp", "a report");
    EXPECT_EQ(system.replace("new.tmp", "save.txt"), platform::kSuccess);
    EXPECT_EQ(readWholeFile("save.txt"), "a report");
    EXPECT_EQ(namesIn("."), std::set<std::string>{"save.txt"});
    // A folder made in its place meanwhile is left where it is.
    ASSERT_TRUE(::DeleteFileA("save.txt"));
    ASSERT_TRUE(::CreateDirectoryA("save.txt", nullptr));
    writeFile("new.tmp", "a report");
    EXPECT_FALSE(system.heldElsewhere(system.replace("new.tmp", "save.txt")));
    EXPECT_TRUE(std::filesystem::is_directory("save.txt"));
    EXPECT_EQ(namesIn("."), (std::set<std::string>{"new.tmp", "save.txt"}));
}

// A game may move or delete savedata while a run reads it (to keep the old
// save as a backup, then move the new one in): the run's open shares that,
// and the run reads the old bytes whole; a writer is still kept out.
TEST(Win32Load, AGameMovingTheSaveAwayIsNeverRefusedByARun)
{
    platform::System& system = platform::theSystem();
    const Family nt(true);
    const ScratchDir dir;
    writeFile("savedata", "the old save");
    writeFile("savedata.new", "the new save");
    platform::File reading;
    ASSERT_EQ(system.openForReading("savedata", reading), platform::kSuccess);
    EXPECT_EQ(::CreateFileA("savedata", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE)
        << "a writer was let in";
    EXPECT_TRUE(::MoveFileExA("savedata", "savedata.bak", 0)) << ::GetLastError();
    EXPECT_TRUE(::MoveFileExA("savedata.new", "savedata", 0)) << ::GetLastError();
    std::string read(12, '\0');
    EXPECT_EQ(system.readExactly(reading, read.data(), 12), platform::kSuccess);
    EXPECT_EQ(read, "the old save");
    EXPECT_EQ(reading.close(), platform::kSuccess);
    EXPECT_EQ(readWholeFile("savedata"), "the new save");
    EXPECT_EQ(readWholeFile("savedata.bak"), "the old save");
}
