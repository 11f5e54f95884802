#include "record/save_record.h"

namespace {

constexpr RecordRow value(Reader reader, const char* format) { return {reader, 1, Shown::Value, format}; }
constexpr RecordRow hidden(Reader reader, std::uint8_t reads = 1) { return {reader, reads, Shown::Hidden, nullptr}; }
constexpr RecordRow blank() { return {Reader::None, 0, Shown::Blank, "\n"}; }

// The spans that are not printed are still read with these exact readers:
// a save that ends inside one fails with that reader's error.
constexpr RecordRow kRows[] = {
    value(Reader::U8, "Max Zanki:%d\n"),
    value(Reader::U8, "Max Bomb:%d\n"),
    value(Reader::U32, "Max Ink:%d\n"),
    value(Reader::U8, "Max Credit:%d\n"),
    blank(),
    value(Reader::U64, "Easy HighScore   :%10lld\n"),
    value(Reader::U32, "Easy Clear:%d\n"),
    value(Reader::U64, "Normal HighScore :%10lld\n"),
    value(Reader::U32, "Normal Clear:%d\n"),
    value(Reader::U64, "Panic HighScore  :%10lld\n"),
    value(Reader::U32, "Panic Clear:%d\n"),
    value(Reader::U64, "Extra HighScore  :%10lld\n"),
    value(Reader::U32, "Extra Clear:%d\n"),
    hidden(Reader::U64),
    hidden(Reader::U32),
    blank(),
    value(Reader::U32, "Game Over:%d\n"),
    value(Reader::U32, "Correct Item Max:%d\n"),
    blank(),
    value(Reader::U8, "Easy Nocontinue Clear:%d\n"),
    value(Reader::U8, "Easy NoMiss Clear:%d\n"),
    value(Reader::U8, "Easy NoBomb Clear:%d\n"),
    value(Reader::U8, "Easy BossPerfect Clear:%d\n"),
    value(Reader::U8, "Normal Nocontinue Clear:%d\n"),
    value(Reader::U8, "Normal NoMiss Clear:%d\n"),
    value(Reader::U8, "Normal NoBomb Clear:%d\n"),
    value(Reader::U8, "Normal BossPerfect Clear:%d\n"),
    value(Reader::U8, "Panic Nocontinue Clear:%d\n"),
    value(Reader::U8, "Panic NoMiss Clear:%d\n"),
    value(Reader::U8, "Panic NoBomb Clear:%d\n"),
    value(Reader::U8, "Panic BossPerfect Clear:%d\n"),
    value(Reader::U8, "Extra Nocontinue Clear:%d\n"),
    value(Reader::U8, "Extra NoMiss Clear:%d\n"),
    value(Reader::U8, "Extra NoBomb Clear:%d\n"),
    value(Reader::U8, "Extra BossPerfect Clear:%d\n"),
    hidden(Reader::U8, 4),
    blank(),
    hidden(Reader::U8, 23),
    {Reader::U64, 1, Shown::PlayTime, "PlayTime %3d:%02d:%02d\n"},
    value(Reader::U32, "Star Break:%d\n"),
};

} // namespace

std::span<const RecordRow> saveRecordRows() { return kRows; }

std::uint32_t readerWidth(Reader reader)
{
    switch (reader) {
    case Reader::U8: return 1;
    case Reader::U32: return 4;
    case Reader::U64: return 8;
    case Reader::None: break;
    }
    return 0;
}
