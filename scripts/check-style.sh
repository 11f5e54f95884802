#!/usr/bin/env bash
# The tree is clean under clang-format and clang-tidy (.clang-format,
# .clang-tidy). Needs the Linux build tree for clang-tidy's compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format --dry-run --Werror "${sources[@]}"
[[ -f build/linux/compile_commands.json ]] || cmake --preset linux >/dev/null
# The Windows-only sources are not in the Linux compile commands.
run-clang-tidy -p build/linux -quiet -j "$(nproc)" "$PWD/(src|tests|fuzz|bench)/" >build/clang-tidy.log 2>&1 ||
  { grep -E 'warning:|error:' build/clang-tidy.log | sort -u; echo "clang-tidy found the above" >&2; exit 1; }
echo "style: clang-format and clang-tidy clean"
