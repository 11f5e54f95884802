#!/usr/bin/env bash
# The report the README shows for the shipped example is the example's
# report (examples/save.txt, which the end-to-end suite compares with what
# the program writes), line for line.
#   tests/readme_report.sh SOURCE_DIR
set -euo pipefail
cd "$1"
shown=$(awk '/For the shipped example/ { found = 1 } found && /^```text$/ { inside = 1; next }
             inside && /^```$/ { exit } inside { print }' README.md)
[[ -n "$shown" ]] || { echo "README.md shows no report after "For the shipped example"" >&2; exit 1; }
if ! diff <(tr -d '\r' <examples/save.txt) <(printf '%s\n' "$shown"); then
  echo "README.md's report (>) is not examples/save.txt (<)" >&2
  exit 1
fi
echo "README.md shows examples/save.txt, $(wc -l <<<"$shown") lines"
