#include "report_layout.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "failure_cases.h"
#include "report_layout_text.h" // kReportLayoutText: the file, made a string by the build

namespace {

[[noreturn]] void badLayout(const std::string& line, const char* why)
{
    throw std::logic_error(std::string("tests/support/report_layout.txt: ") + why + ": " + line);
}

LayoutLine parse(const std::string& line)
{
    LayoutLine parsed;
    if (line == "blank")
        return parsed;
    std::istringstream words(line);
    std::string read;
    if (!(words >> parsed.offset >> read >> parsed.printed))
        badLayout(line, "a field needs an offset, a read and how it is printed");
    const std::size_t times = read.find('x');
    parsed.reads = times == std::string::npos ? 1 : static_cast<unsigned>(std::stoul(read.substr(0, times)));
    parsed.width = static_cast<unsigned>(std::stoul(times == std::string::npos ? read : read.substr(times + 1)));
    if (parsed.width != 1 && parsed.width != 4 && parsed.width != 8)
        badLayout(line, "a read is of 1, 4 or 8 bytes");
    const std::size_t open = line.find('"');
    const std::size_t close = line.rfind('"');
    if (parsed.printed == "-") {
        parsed.kind = LayoutLine::Kind::Unprinted;
        if (open != std::string::npos)
            badLayout(line, "a span left out has no label");
        return parsed;
    }
    parsed.kind = LayoutLine::Kind::Field;
    if (open == std::string::npos || close == open)
        badLayout(line, "a printed field needs its label in double quotes");
    parsed.label = line.substr(open + 1, close - open - 1);
    const bool fits = parsed.reads == 1 &&
        ((parsed.printed == "%d" && parsed.width != 8) || (parsed.printed == "%10lld" && parsed.width == 8) ||
         (parsed.printed == "time" && parsed.width == 8));
    if (!fits)
        badLayout(line, "a printed field is one read: %d of 1 or 4 bytes, %10lld or time of 8");
    return parsed;
}

std::vector<LayoutLine> parseAll()
{
    std::vector<LayoutLine> layout;
    std::istringstream text(kReportLayoutText);
    std::size_t next = 0; // where the next field must start
    for (std::string line; std::getline(text, line);) {
        if (line.empty() || line.front() == '#')
            continue;
        LayoutLine parsed = parse(line);
        if (parsed.kind != LayoutLine::Kind::Blank) {
            if (parsed.offset != next)
                badLayout(line, "a field starts where the one before it ends");
            next += std::size_t{parsed.reads} * parsed.width;
        }
        layout.push_back(std::move(parsed));
    }
    return layout;
}

std::uint64_t bigEndian(std::string_view bytes)
{
    std::uint64_t value = 0;
    for (const char byte : bytes)
        value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

unsigned boundsLineOf(unsigned width) { return width == 1 ? kU8Line : width == 4 ? kU32Line : kU64Line; }

} // namespace

const std::vector<LayoutLine>& reportLayout()
{
    static const std::vector<LayoutLine> layout = parseAll();
    return layout;
}

std::size_t recordSize()
{
    // The fields follow one another from offset 0 (parseAll holds them to
    // it), so the last one ends the record.
    std::size_t size = 0;
    for (const LayoutLine& line : reportLayout())
        if (line.kind != LayoutLine::Kind::Blank)
            size = line.offset + std::size_t{line.reads} * line.width;
    return size;
}

std::size_t reportLineCount()
{
    std::size_t lines = 0;
    for (const LayoutLine& line : reportLayout())
        lines += line.kind != LayoutLine::Kind::Unprinted;
    return lines;
}

std::size_t lineOfField(std::size_t offset)
{
    std::size_t index = 0;
    for (const LayoutLine& line : reportLayout()) {
        if (line.kind == LayoutLine::Kind::Field && line.offset == offset)
            return index;
        index += line.kind != LayoutLine::Kind::Unprinted;
    }
    throw std::logic_error("the layout prints no field at offset " + std::to_string(offset));
}

const LayoutLine& fieldAt(std::size_t offset)
{
    for (const LayoutLine& line : reportLayout())
        if (line.kind == LayoutLine::Kind::Field && line.offset == offset)
            return line;
    throw std::logic_error("the layout prints no field at offset " + std::to_string(offset));
}

std::string valueText(const LayoutLine& field, std::string_view record)
{
    const std::uint64_t value = bigEndian(record.substr(field.offset, field.width));
    char text[64];
    if (field.printed == "time") {
        const auto seconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        (void)std::snprintf(text, sizeof text, "%3d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else if (field.printed == "%10lld") {
        (void)std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(value));
    } else if (field.width == 1) {
        (void)std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    } else {
        (void)std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<std::int32_t>(value)));
    }
    return text;
}

ExpectedRun expectedRun(std::string_view content)
{
    ExpectedRun run;
    for (const LayoutLine& line : reportLayout()) {
        if (line.kind == LayoutLine::Kind::Blank) {
            run.report += "\r\n";
            continue;
        }
        if (content.size() < line.offset + std::size_t{line.reads} * line.width) {
            run.error = boundsError(boundsLineOf(line.width));
            break;
        }
        if (line.kind == LayoutLine::Kind::Field)
            run.report += line.label + valueText(line, content) + "\r\n";
    }
    return run;
}
