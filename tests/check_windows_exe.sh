#!/usr/bin/env bash
# Checks the shipped Windows program's format: a 32-bit (PE32, i386) console
# program that imports only DLLs every Windows system has, so that it runs
# from a folder on its own.
#   tests/check_windows_exe.sh OBJDUMP EXE
set -euo pipefail
objdump=$1
exe=$2
headers=$("$objdump" -p "$exe")

fail() { echo "FAIL: $exe: $*" >&2; exit 1; }

grep -q 'file format pei-i386' <<<"$headers" || fail "not an i386 PE file"
grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" || fail "not PE32"
grep -Eq '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' <<<"$headers" || fail "not a console program"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[[ -n "$imports" ]] || fail "no imports found"
while read -r dll; do
  case "${dll,,}" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;;
    *) fail "imports $dll, which is not a Windows system DLL" ;;
  esac
done <<<"$imports"
echo "$exe: PE32 i386 console program importing only:" $imports
