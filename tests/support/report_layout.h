// The report as the tests expect it, made from tests/support/
// report_layout.txt (the tests' own copy of the layout, compiled in): what a
// run over any inflated content must write, and the error it ends with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One line of the layout: a line of the report, or a span it leaves out.
struct LayoutLine {
    enum class Kind { Field, Blank, Unprinted };
    Kind kind = Kind::Blank;
    std::size_t offset = 0; // where the field starts in the record
    unsigned reads = 0;     // how many reads take it...
    unsigned width = 0;     // ...of how many bytes each
    std::string printed;    // "%d", "%10lld" or "time"
    std::string label;
};

const std::vector<LayoutLine>& reportLayout();

// The record's size in bytes: what the layout's fields take, one after
// another. Every test takes it from here.
std::size_t recordSize();

// How many lines a whole report has.
std::size_t reportLineCount();

// The field that starts at `offset` and its line in the report (from 0).
const LayoutLine& fieldAt(std::size_t offset);
std::size_t lineOfField(std::size_t offset);

// What a run over `content` (the inflated save) must give: the report's
// lines up to the first field the content does not hold, each with its CR
// LF, and the bounds error of the read that meets the end there (empty
// where the record is whole).
struct ExpectedRun {
    std::string report;
    std::string error;
};
ExpectedRun expectedRun(std::string_view content);

// The text a field's line holds after its label, for the record `record`.
std::string valueText(const LayoutLine& field, std::string_view record);
