#!/usr/bin/env bash
# The tree is clean under clang-format and clang-tidy (.clang-format,
# .clang-tidy). Needs the Linux build tree for clang-tidy's compile commands.
# clang-tidy's static analyzer runs over the program's sources, where it finds
# real faults; over the tests, fuzz target and benchmarks, whose GoogleTest
# macros make it slow and find nothing of the program's, every other check runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# The project's sources: as git lists them, or, in a source release, as they lie.
if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$PWD" ]]; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
else
  mapfile -t sources < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -printf '%P\n' | sort)
fi
clang-format --dry-run --Werror "${sources[@]}"
[[ -f build/linux/compile_commands.json ]] || scripts/configure.sh linux
# The Windows-only sources are not in the Linux compile commands.
status=0
run-clang-tidy -p build/linux -quiet -j "$(nproc)" "$PWD/src/" >build/clang-tidy.log 2>&1 || status=1
run-clang-tidy -p build/linux -quiet -j "$(nproc)" -checks='-clang-analyzer-*' "$PWD/(tests|fuzz|bench)/" \
  >>build/clang-tidy.log 2>&1 || status=1
if [[ $status -ne 0 ]]; then
  grep -E 'warning:|error:' build/clang-tidy.log | sort -u
  echo "clang-tidy found the above" >&2
  exit 1
fi
echo "style: clang-format and clang-tidy clean"
