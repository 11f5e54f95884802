#!/usr/bin/env bash
# Facts written once, and every text that must state them held to that one
# place:
# - the version, in CMakeLists.txt's project() (scripts/version.sh prints
#   it): the manual page's title line and Debian's changelog name it, and
#   docs/ says <version>;
# - the report's line count, from the tests' own layout of the report
#   (tests/support/report_layout.txt: its blank lines and printed fields):
#   kReportLines in the program, and each player's and user's text that
#   says how many lines save.txt has (the manual page also counts the
#   values and the blank lines).
#   tests/fact_homes.sh SOURCE_DIR
set -euo pipefail
cd "$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(scripts/version.sh)
[[ -n "$version" ]] || fail "scripts/version.sh prints no version"
grep -q "^\.TH SAVEDUMP 1 [0-9-]* \"savedump $version\" " packaging/savedump.1 ||
  fail "packaging/savedump.1's .TH line does not name savedump $version: $(head -1 packaging/savedump.1)"
head -1 debian/changelog | grep -q "^savedump ($version-[0-9]*) " ||
  fail "debian/changelog's newest entry is not of $version: $(head -1 debian/changelog)"
if grep -n "[0-9]\+\.[0-9]\+\.[0-9]\+-\(win32\|web\|Linux\)\|savedump-[0-9]\+\.[0-9]\+\.[0-9]\+\.tar\|savedump_[0-9]" docs/*.md; then
  fail "docs/ names a version where it should say <version>"
fi

layout=tests/support/report_layout.txt
blanks=$(grep -c '^blank$' "$layout")
values=$(grep -v '^#' "$layout" | grep -c '^[0-9]\+ \+[0-9x]\+ \+[^- ]')
lines=$((blanks + values))
[[ $values -gt 0 ]] || fail "$layout lists no printed field: its form changed"
grep -q "^inline constexpr int kReportLines = $lines;" src/record/save_record.h ||
  fail "src/record/save_record.h's kReportLines is not $lines, the lines of $layout"
# Each text names the count once, in its own words.
while IFS='|' read -r file words; do
  grep -q -- "$words" "$file" || fail "$file does not say \"$words\" ($layout: $lines lines)"
done <<TEXTS
README.md|\`save.txt\` has $lines lines
packaging/README-linux.txt|It has $lines lines
packaging/README-windows.txt|save.txt has $lines lines
packaging/README-windows-ja.txt|save.txt は $lines 行
debian/control|$lines-line text report
packaging/savedump.1|$lines lines ($values labelled values and $blanks blank lines)
TEXTS
echo "version $version and the report's $lines lines: every text that states them agrees with their homes"
