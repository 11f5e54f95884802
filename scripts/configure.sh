#!/usr/bin/env bash
# Configures one build tree from its preset, as `cmake --preset PRESET` does,
# but from nothing (cmake --fresh), saying so, where the tree was built with
# other compilers or system packages than the machine has now
# (cmake/build_record.cmake says why; configured by hand, such a tree stops
# and names the same command). The Debian package's tree gets debian/rules'
# flags (scripts/packages.sh).
#   scripts/configure.sh PRESET [CMAKE ARGUMENTS...]
#   scripts/configure.sh --check PRESET   only tells: status 0 where the tree is
#                                         configured and current, else 1
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
[[ "${1:-}" != --check ]] || { check=true; shift; }
preset=$1
shift
current=true
changed=$(cmake -DSAVEDUMP_TREE="$preset" -P cmake/build_record.cmake 2>&1) || current=false
if $check; then
  $current && [[ -f build/$preset/CMakeCache.txt ]]
  exit
fi
fresh=()
if ! $current; then
  echo "build/$preset was built with other compilers or system packages: configuring it from nothing (cmake --fresh)" >&2
  grep -E '^  (compiler|package|flags|dpkg-query)' <<<"$changed" >&2 || true
  fresh=(--fresh)
fi
if [[ $preset == linux-shared ]]; then
  source scripts/packages.sh
  debian_flags
fi
cmake "${fresh[@]}" --preset "$preset" "$@" >/dev/null
