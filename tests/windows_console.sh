#!/usr/bin/env bash
# The Windows program's error line in a player's language, French here: on a
# console it must show the system's text with its own characters, and
# redirected to a file it must be exactly the UTF-8 bytes scripts read.
#   tests/windows_console.sh "WINE COMMAND" EXE
# Exits with 77 (skipped), saying why, where the French locale can't be made.
set -euo pipefail
read -ra wine <<<"$1"
exe=$(realpath "$2")
locale=fr_FR.UTF-8

if ! locale -a 2>/dev/null | grep -qx 'fr_FR.utf8'; then
  if ! localedef -i fr_FR -f UTF-8 "$locale" >/dev/null 2>&1; then
    echo "SKIPPED: the French locale can't be made here (localedef needs root and Debian's locales package)"
    exit 77
  fi
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir savedata # a folder: the open fails with the system's "access denied"
expected=$'Error: savedata: Acc\xc3\xa8s refus\xc3\xa9.'

fail() { echo "FAIL: $*" >&2; exit 1; }

status=0
LC_ALL=$locale LANG=$locale "${wine[@]}" "$exe" 2>redirected || status=$?
[[ $status -eq 1 ]] || fail "redirected: status $status"
cmp -s redirected <(printf '%s\r\n' "$expected") || fail "redirected: $(od -c redirected)"

# A pseudo-terminal, as a player's console window: Wine shows what the
# program writes to its console in the terminal's UTF-8.
LC_ALL=$locale LANG=$locale script -qec "${wine[*]} $exe" /dev/null >console || true
grep -qF "$expected" console || fail "console: $(od -c console)"
echo "console and redirected: $expected"
