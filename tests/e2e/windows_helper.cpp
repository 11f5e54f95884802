#include "windows_helper.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "run_program.h"
#include "system_codes.h"

namespace {

// The command that starts the Windows program under test; the helper is
// started the same way.
std::vector<std::string> windowsCommand()
{
    std::vector<std::string> words = commandFromEnvironment("SAVEDUMP_COMMAND");
    if (words.empty())
        throw std::logic_error("SAVEDUMP_COMMAND is not set");
    return words;
}

std::filesystem::path helperBeside(const std::string& program)
{
    return std::filesystem::path(program).parent_path() / "tests" / "savedump_win_helper.exe";
}

} // namespace

std::filesystem::path helperProgram() { return helperBeside(windowsCommand().back()); }

std::vector<std::string> windowsHelperCommand(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = windowsCommand();
    words.back() = helperBeside(words.back()).string();
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

std::string windowsPath(const std::filesystem::path& path)
{
    std::string name = "Z:" + path.string();
    std::ranges::replace(name, '/', '\\');
    return name;
}

std::string consoleScreenOf(const std::string& name)
{
    const RunResult run = runCommand(windowsHelperCommand({"screen", name}), std::filesystem::current_path(), {});
    return run.status == 0 ? run.out : "";
}

bool pressAKeyIn(const std::string& name)
{
    return runCommand(windowsHelperCommand({"key", name}), std::filesystem::current_path(), {}).status == 0;
}

bool giveNoKeyTo(const std::string& name)
{
    return runCommand(windowsHelperCommand({"no-key", name}), std::filesystem::current_path(), {}).status == 0;
}

std::string systemText(int posixCode, unsigned windowsCode)
{
    if (!testingWindowsBuild())
        return std::strerror(posixCode);
    const RunResult run =
        runCommand(windowsHelperCommand({"text", std::to_string(windowsCode)}), std::filesystem::current_path(), {});
    if (run.status != 0)
        throw std::runtime_error("the Windows helper failed");
    if (!run.out.empty())
        return run.out;
    // No text for the code: the program shows the code itself.
    return codeShownAsText(windowsCode);
}

namespace {

// What the helper says next: up to `size` bytes, as one write of its gives
// them (each of its words is one write).
std::string nextWords(int output)
{
    char buffer[64];
    const ssize_t got = ::read(output, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

} // namespace

HeldForWriting::HeldForWriting(const std::filesystem::path& file, Holding holding, const std::filesystem::path& movedTo,
                               unsigned milliseconds)
{
    std::vector<std::string> words;
    switch (holding) {
    case Holding::Open: words = windowsHelperCommand({"hold", file.string()}); break;
    case Holding::SharingReading:
        words = windowsHelperCommand({"share-read", file.string(), std::to_string(milliseconds)});
        break;
    case Holding::ThenMovedTo: words = windowsHelperCommand({"hold-then-move", file.string(), movedTo.string()}); break;
    }
    std::vector<char*> argv = argvOf(words);
    int inPipe[2];
    int outPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ < 0)
        throw std::runtime_error("fork failed");
    if (child_ == 0) {
        ::dup2(inPipe[0], STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    input_ = inPipe[1];
    output_ = outPipe[0];
    // The helper says "held" once the file is open; it may say nothing if it
    // could not open it, and then ends.
    if (nextWords(output_) != "held")
        throw std::runtime_error("the Windows helper could not hold " + file.string());
}

std::string HeldForWriting::moveNow()
{
    const char one = 'm';
    if (::write(input_, &one, 1) != 1)
        return "not told";
    return nextWords(output_);
}

HeldForWriting::~HeldForWriting()
{
    ::close(input_);
    ::close(output_);
    waitForChild(child_);
}
