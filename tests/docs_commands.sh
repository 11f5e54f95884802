#!/usr/bin/env bash
# Every test selection that README.md and docs/ show selects something: each
# `ctest --preset TREE ... -R 'PATTERN'` lists at least one test of TREE,
# and each `build/TREE/.../PROGRAM --gtest_filter='FILTER'` at least one of
# that program's tests. A pattern that selects nothing runs nothing and still
# ends with status 0, so a renamed test would otherwise leave the docs wrong
# unseen. A tree that is not built on this machine is skipped, saying so.
#   tests/docs_commands.sh SOURCE_DIR
set -euo pipefail
cd "$1"
failed=0 checked=0 skipped=0
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }

while IFS= read -r found; do
  file=${found%%:*}
  line=${found#*:}
  line=${line%%:*}
  command=${found#*:*:}
  if [[ $command =~ ctest\ --preset\ ([a-z0-9-]+).*\ -R\ (\'([^\']*)\'|([^\ \']+)) ]]; then
    tree=${BASH_REMATCH[1]} pattern=${BASH_REMATCH[3]}${BASH_REMATCH[4]}
    if [[ ! -f build/$tree/CTestTestfile.cmake ]]; then
      echo "skipped, build/$tree is not configured here: $file:$line: -R '$pattern'"
      skipped=$((skipped + 1))
      continue
    fi
    # The Windows program's rows are in a tree configured with its build.
    if [[ $pattern == ^Windows-* ]] && ! grep -q '^SAVEDUMP_WINDOWS_BUILD:PATH=.' "build/$tree/CMakeCache.txt"; then
      echo "skipped, build/$tree is configured without the Windows program: $file:$line: -R '$pattern'"
      skipped=$((skipped + 1))
      continue
    fi
    # So are the page's, in a tree configured with the page's build.
    if [[ $pattern == ^web-* ]] && ! grep -q '^SAVEDUMP_WEB_BUILD:PATH=.' "build/$tree/CMakeCache.txt"; then
      echo "skipped, build/$tree is configured without the page: $file:$line: -R '$pattern'"
      skipped=$((skipped + 1))
      continue
    fi
    listed=$(ctest --preset "$tree" -N -R "$pattern" 2>&1 | sed -n 's/^Total Tests: //p')
    [[ "${listed:-0}" -gt 0 ]] || fail "$file:$line: ctest --preset $tree -R '$pattern' selects no test"
    echo "$file:$line: ctest --preset $tree -R '$pattern': ${listed:-0} tests"
  elif [[ $command =~ (build/[A-Za-z0-9_./-]+)\ --gtest_filter=\'([^\']*)\' ]]; then
    program=${BASH_REMATCH[1]} filter=${BASH_REMATCH[2]}
    if [[ ! -x $program ]]; then
      echo "skipped, $program is not built here: $file:$line: --gtest_filter='$filter'"
      skipped=$((skipped + 1))
      continue
    fi
    listed=$("$program" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ' || true)
    [[ $listed -gt 0 ]] || fail "$file:$line: $program --gtest_filter='$filter' selects no test"
    echo "$file:$line: $program --gtest_filter='$filter': $listed tests"
  else
    continue
  fi
  checked=$((checked + 1))
done < <(grep -nH -E "ctest --preset [a-z0-9-]+.* -R |--gtest_filter='" README.md docs/*.md)

[[ $((checked + skipped)) -gt 0 ]] || fail "found no test selection in README.md or docs/: has their form changed?"
echo "$checked selections checked, $skipped skipped, $failed select nothing"
[[ $failed -eq 0 ]]
