#include "wine_display.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

VirtualDisplay::VirtualDisplay()
{
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ < 0)
        throw std::runtime_error("fork failed");
    if (child_ == 0) {
        // The server writes the display number it took to this descriptor.
        ::dup2(told[1], 3);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr);
        ::_exit(127);
    }
    ::close(told[1]);
    std::string number;
    char c;
    while (::read(told[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(told[0]);
    if (number.empty()) {
        ::kill(child_, SIGKILL);
        waitForChild(child_);
        throw std::runtime_error("no virtual display: Xvfb (Debian's xvfb) did not start");
    }
    setting_ = "DISPLAY=:" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    ::kill(child_, SIGTERM);
    waitForChild(child_);
}

std::string VirtualDisplay::windowTitled(const std::string& title) const
{
    const RunResult tree =
        runCommand({"xwininfo", "-root", "-tree"}, std::filesystem::current_path(), {.environment = {setting_}});
    std::istringstream lines(tree.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find_first_not_of(' ');
        if (at != std::string::npos && line.find(title) != std::string::npos && line.compare(at, 2, "0x") == 0)
            return line.substr(at, line.find(' ', at) - at);
    }
    return "";
}

RunResult VirtualDisplay::capture(const std::string& window) const
{
    std::vector<std::string> words = {"xwd", "-silent"};
    if (window.empty())
        words.emplace_back("-root");
    else
        words.insert(words.end(), {"-id", window});
    return runCommand(words, std::filesystem::current_path(), {.environment = {setting_}});
}

std::size_t linesDrawn(const std::string& image)
{
    // An XWD file: a header of big-endian 32-bit fields, a colour map of
    // 12-byte entries, then the rows of pixels.
    const auto field = [&](std::size_t index) {
        std::uint32_t value = 0;
        for (std::size_t byte = 0; byte < 4 && index * 4 + byte < image.size(); ++byte)
            value = value << 8 | static_cast<unsigned char>(image[index * 4 + byte]);
        return value;
    };
    if (image.size() < 100 || field(11) != 32)
        return 0;
    const std::size_t width = field(4);
    const std::size_t height = field(5);
    const std::size_t rowBytes = field(12);
    const std::size_t pixels = field(0) + std::size_t{field(19)} * 12;
    if (pixels + height * rowBytes > image.size())
        return 0;
    const auto pixel = [&](std::size_t row, std::size_t column) {
        return std::string_view(image).substr(pixels + row * rowBytes + column * 4, 4);
    };
    // The console's background is the window's commonest colour. Where Wine
    // draws the window's frame itself (on a desktop of its own), the frame's
    // columns differ from it in every row and its bars across most of a row:
    // neither is text.
    std::map<std::string_view, std::size_t> colours;
    for (std::size_t row = 0; row < height; ++row)
        for (std::size_t column = 0; column < width; ++column)
            ++colours[pixel(row, column)];
    const std::string_view background =
        std::ranges::max_element(colours, {}, &decltype(colours)::value_type::second)->first;
    std::vector<bool> frameColumn(width, true);
    for (std::size_t row = 0; row < height; ++row)
        for (std::size_t column = 0; column < width; ++column)
            frameColumn[column] = frameColumn[column] && pixel(row, column) != background;
    // Nor is the cursor, a character wide where the next line begins: a
    // line of text is drawn across several.
    std::size_t lines = 0;
    bool inLine = false;
    for (std::size_t row = 0; row < height; ++row) {
        std::size_t differing = 0, first = width, last = 0;
        for (std::size_t column = 0; column < width; ++column) {
            if (frameColumn[column] || pixel(row, column) == background)
                continue;
            ++differing;
            first = std::min(first, column);
            last = column;
        }
        const bool drawn = first < width / 2 && differing * 2 < width && last - first >= width / 16;
        lines += drawn && !inLine ? 1 : 0;
        inLine = drawn;
    }
    return lines;
}
