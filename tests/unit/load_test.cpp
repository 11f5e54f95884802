#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "driver/errors.h"
#include "input/load.h"
#include "platform/os.h"
#include "scratch_dir.h"
#include "system_codes.h"

namespace {

// The code of the FileException that loading `name` raises; 0 for none.
// Its message names the file and then says something: the system's text, or
// the code where the system has none (Wine for a file of 4 GiB). Which text
// each code gets is the error table's to test, and the whole line the
// end-to-end suite's, against the system's own texts.
std::uint32_t loadFailure(const char* name)
{
    try {
        readFile(name);
    } catch (const FileException& error) {
        const std::string prefix = std::string(name) + ": ";
        EXPECT_TRUE(error.message().starts_with(prefix)) << error.message();
        EXPECT_GT(error.message().size(), prefix.size()) << "nothing after the colon";
        return error.systemCode();
    }
    return 0;
}

} // namespace

TEST(Load, ReadsTheWholeFile)
{
    ScratchDir dir;
    writeFile("empty", "");
    writeFile("one", "x");
    const std::string big(1 << 20, '\x5A');
    writeFile("big", big);
    EXPECT_EQ(readFile("empty").size(), 0u);
    EXPECT_EQ(readFile("one").view(), "x");
    EXPECT_EQ(readFile("big").view(), big);
}

TEST(Load, FailuresCarryTheSystemCode)
{
    ScratchDir dir;
    std::filesystem::create_directory("folder");
    EXPECT_EQ(loadFailure("savedata"), kCodeNotFound);
    EXPECT_EQ(loadFailure("folder"), kCodeDirectory);
}

TEST(Load, AFileOf4GiBOrMoreIsRefusedNotCut)
{
    // Sparse: no disk space is used. Cut to 32 bits, its size would read as 16.
    ScratchDir dir;
    writeFile("huge", "");
    std::filesystem::resize_file("huge", (std::uintmax_t{1} << 32) + 16);
    EXPECT_EQ(loadFailure("huge"), kCodeTooLarge);
}

TEST(Load, AFileShorterThanAskedIsAnErrorThatSaysSo)
{
    ScratchDir dir;
    writeFile("short", "abc");
    platform::System& system = platform::theSystem();
    platform::File file;
    ASSERT_EQ(system.openForReading("short", file), platform::kSuccess);
    char buffer[8];
    EXPECT_EQ(system.readExactly(file, buffer, sizeof buffer), kCodeEndOfFile);
    EXPECT_EQ(file.close(), platform::kSuccess);
}

// A game saves while a run writes its report: nothing of the loaded save is
// held once it is read, so the game's writer gets it at once.
TEST(Load, NothingOfTheLoadedFileIsHeldOnceRead)
{
    ScratchDir dir;
    writeFile("savedata", "the save");
    const Bytes loaded = readFile("savedata");
    ASSERT_EQ(loaded.size(), 8u);
#ifdef _WIN32
    const HANDLE writer = ::CreateFileA("savedata", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "the loaded file is still held";
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
#else
    const int writer = ::open("savedata", O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0) << "the loaded file still holds the read's lock";
    ::close(writer);
#endif
}
