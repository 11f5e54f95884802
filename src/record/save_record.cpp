#include "record/save_record.h"

#include <algorithm>
#include <iterator>

#include "record/save_image.h"

namespace {

constexpr RecordRow decimal(std::uint8_t offset, Reader reader, std::string_view label)
{
    return {offset, reader, 1, PrintedAs::Decimal, label};
}
constexpr RecordRow highScore(std::uint8_t offset, std::string_view label)
{
    return {offset, Reader::U64, 1, PrintedAs::Decimal10, label};
}
constexpr RecordRow notPrinted(std::uint8_t offset, Reader reader, std::uint8_t reads = 1)
{
    return {offset, reader, reads, PrintedAs::NotPrinted, {}};
}
constexpr RecordRow playTime(std::uint8_t offset, std::string_view label)
{
    return {offset, Reader::U64, 1, PrintedAs::PlayTime, label};
}
constexpr RecordRow blank() { return {0, Reader::None, 0, PrintedAs::Blank, {}}; }

// The spans that are not printed are still read with these exact readers:
// a save that ends inside one fails with that reader's error.
constexpr RecordRow kRows[] = {
    decimal(0, Reader::U8, "Max Zanki:"),
    decimal(1, Reader::U8, "Max Bomb:"),
    decimal(2, Reader::U32, "Max Ink:"),
    decimal(6, Reader::U8, "Max Credit:"),
    blank(),
    highScore(7, "Easy HighScore   :"),
    decimal(15, Reader::U32, "Easy Clear:"),
    highScore(19, "Normal HighScore :"),
    decimal(27, Reader::U32, "Normal Clear:"),
    highScore(31, "Panic HighScore  :"),
    decimal(39, Reader::U32, "Panic Clear:"),
    highScore(43, "Extra HighScore  :"),
    decimal(51, Reader::U32, "Extra Clear:"),
    notPrinted(55, Reader::U64),
    notPrinted(63, Reader::U32),
    blank(),
    decimal(67, Reader::U32, "Game Over:"),
    decimal(71, Reader::U32, "Correct Item Max:"),
    blank(),
    decimal(75, Reader::U8, "Easy Nocontinue Clear:"),
    decimal(76, Reader::U8, "Easy NoMiss Clear:"),
    decimal(77, Reader::U8, "Easy NoBomb Clear:"),
    decimal(78, Reader::U8, "Easy BossPerfect Clear:"),
    decimal(79, Reader::U8, "Normal Nocontinue Clear:"),
    decimal(80, Reader::U8, "Normal NoMiss Clear:"),
    decimal(81, Reader::U8, "Normal NoBomb Clear:"),
    decimal(82, Reader::U8, "Normal BossPerfect Clear:"),
    decimal(83, Reader::U8, "Panic Nocontinue Clear:"),
    decimal(84, Reader::U8, "Panic NoMiss Clear:"),
    decimal(85, Reader::U8, "Panic NoBomb Clear:"),
    decimal(86, Reader::U8, "Panic BossPerfect Clear:"),
    decimal(87, Reader::U8, "Extra Nocontinue Clear:"),
    decimal(88, Reader::U8, "Extra NoMiss Clear:"),
    decimal(89, Reader::U8, "Extra NoBomb Clear:"),
    decimal(90, Reader::U8, "Extra BossPerfect Clear:"),
    notPrinted(91, Reader::U8, 4),
    blank(),
    notPrinted(95, Reader::U8, 23),
    playTime(118, "PlayTime "),
    decimal(126, Reader::U32, "Star Break:"),
};

// The checks below run when the program is compiled: each assertion names
// the rule a row broke, and where a check finds the row, the compiler's
// message shows its index in kRows (counting from 0, blank lines included).

// Each row starts where the rows before it ended: a row whose reader or count
// is wrong moves every later offset off the layout. The index of the first
// row that is not at its offset, or -1.
constexpr int firstRowOffItsOffset()
{
    std::uint32_t at = 0;
    for (int index = 0; const RecordRow& row : kRows) {
        if (row.printedAs != PrintedAs::Blank && row.offset != at)
            return index;
        at += readerWidth(row.reader) * row.reads;
        ++index;
    }
    return -1;
}

constexpr std::uint32_t bytesRead()
{
    std::uint32_t bytes = 0;
    for (const RecordRow& row : kRows)
        bytes += readerWidth(row.reader) * row.reads;
    return bytes;
}

constexpr int linesOf(bool blanksOnly)
{
    return static_cast<int>(std::count_if(std::begin(kRows), std::end(kRows), [blanksOnly](const RecordRow& row) {
        return blanksOnly ? row.printedAs == PrintedAs::Blank : row.printedAs != PrintedAs::NotPrinted;
    }));
}

// What each conversion may be given: "%d" a value of at most 4 bytes,
// "%10lld" and the play time the 8-byte field, read once; a blank line reads
// nothing, a span not printed reads something. The index of the first row that
// breaks this, or -1.
constexpr int firstRowReadingWrongly()
{
    for (int index = 0; const RecordRow& row : kRows) {
        bool fits = false;
        switch (row.printedAs) {
        case PrintedAs::Decimal:
            fits = (row.reader == Reader::U8 || row.reader == Reader::U32) && row.reads == 1;
            break;
        case PrintedAs::Decimal10:
        case PrintedAs::PlayTime: fits = row.reader == Reader::U64 && row.reads == 1; break;
        case PrintedAs::Blank: fits = row.reader == Reader::None && row.reads == 0; break;
        case PrintedAs::NotPrinted: fits = row.reader != Reader::None && row.reads > 0; break;
        }
        if (!fits)
            return index;
        ++index;
    }
    return -1;
}

// A printed row has a label of one line, a blank row or one not printed none.
constexpr bool labelsAreOneLineEach()
{
    return std::all_of(std::begin(kRows), std::end(kRows), [](const RecordRow& row) {
        const bool printsValue = row.printedAs != PrintedAs::Blank && row.printedAs != PrintedAs::NotPrinted;
        return (printsValue == !row.label.empty()) && row.label.find('\n') == std::string_view::npos;
    });
}

static_assert(std::all_of(std::begin(kRows), std::end(kRows),
                          [](const RecordRow& row) { return row.label.size() + kMostValueText + 2 <= kMostLineBytes; }),
              "a row's line may be longer than kMostLineBytes");
static_assert(firstRowOffItsOffset() == -1, "this row's offset is not where the rows before it end");
static_assert(bytesRead() == 130, "the record table must read the 130 bytes of the SaveRecord");
static_assert(linesOf(false) == kReportLines, "the table prints other than kReportLines lines");
static_assert(linesOf(true) == 4, "the report has 4 blank lines");
static_assert(firstRowReadingWrongly() == -1, "this row's reader does not fit its conversion");
static_assert(labelsAreOneLineEach(), "a printed row needs a label of one line, a blank one or one not printed none");

} // namespace

std::span<const RecordRow> saveRecordRows() { return kRows; }

std::uint64_t readFields(Reader reader, unsigned count)
{
    // One loop per reader: the spans not printed read up to 23 fields in a row.
    SaveImage& image = saveImage();
    std::uint64_t value = 0;
    switch (reader) {
    case Reader::U8:
        for (unsigned i = 0; i < count; ++i)
            value = image.readU8();
        break;
    case Reader::U32:
        for (unsigned i = 0; i < count; ++i)
            value = image.readU32();
        break;
    case Reader::U64:
        for (unsigned i = 0; i < count; ++i)
            value = image.readU64();
        break;
    case Reader::None: break;
    }
    return value;
}
