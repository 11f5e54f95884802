#!/usr/bin/env bash
# The Windows program's error line in a player's language: on a console it
# must show the system's text with its own characters, and redirected to a
# file it must be exactly the UTF-8 bytes scripts read. Under Wine, LC_CTYPE
# sets the ANSI code page and LC_MESSAGES the display language: a Russian
# display language over a Western code page is the Windows whose "language
# for non-Unicode programs" was left at another language than the display's.
#   tests/windows_console.sh EXE
# Exits with 77 (skipped), saying why, where the locales can't be made.
set -euo pipefail
wine=$(cd "$(dirname "$0")/wine" && pwd)/run-wine.sh
exe=$(realpath "$1")

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The locales are made in this run's own folder, not the system's: nothing is
# installed, and no other test run can meet a half-made locale.
export LOCPATH=$dir/locales
mkdir "$LOCPATH"
for locale in fr_FR ru_RU; do
  if ! localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" >/dev/null 2>&1; then
    echo "SKIPPED: the locale $locale.UTF-8 can't be made here (localedef needs Debian's locales package)"
    exit 77
  fi
done
cd "$dir"
mkdir savedata # a folder: the open fails with the system's "access denied"

fail() { echo "FAIL: $*" >&2; exit 1; }

# code page (LC_CTYPE), display language (LC_MESSAGES), the line expected
cases=(
  "fr_FR fr_FR Error: savedata: Acc"$'\xc3\xa8'"s refus"$'\xc3\xa9'"."
  "fr_FR ru_RU Error: savedata: "$'\xd0\x94\xd0\xbe\xd1\x81\xd1\x82\xd1\x83\xd0\xbf \xd0\xb7\xd0\xb0\xd0\xbf\xd1\x80\xd0\xb5\xd1\x89\xd1\x91\xd0\xbd.'
)
for case in "${cases[@]}"; do
  read -r ctype messages expected <<<"$case"
  run=(env LC_ALL= LANG= LC_CTYPE="$ctype.UTF-8" LC_MESSAGES="$messages.UTF-8")
  status=0
  "${run[@]}" "$wine" "$exe" 2>redirected || status=$?
  [[ $status -eq 1 ]] || fail "$ctype/$messages redirected: status $status"
  cmp -s redirected <(printf '%s\r\n' "$expected") || fail "$ctype/$messages redirected: $(od -c redirected)"

  # A pseudo-terminal, as a player's console window: Wine shows what the
  # program writes to its console in the terminal's UTF-8.
  "${run[@]}" script -qec "$wine $exe" /dev/null >console || true
  grep -qF "$expected" console || fail "$ctype/$messages console: $(od -c console)"
  echo "code page of $ctype, display language $messages: console and redirected: $expected"
done
