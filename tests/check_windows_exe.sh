#!/usr/bin/env bash
# Checks the shipped Windows program's format: a 32-bit (PE32, i386) console
# program, not large-address-aware, that imports only functions every
# Windows from XP SP3 on has, so that it runs from a folder on its own on the
# oldest systems players keep.
# It also carries its version information (Properties > Details).
#   tests/check_windows_exe.sh TRIPLE EXE VERSION      (TRIPLE: i686-w64-mingw32)
set -euo pipefail
triple=$1
exe=$2
version=$3
headers=$("$triple-objdump" -p "$exe")

fail() { echo "FAIL: $exe: $*" >&2; exit 1; }

grep -q 'file format pei-i386' <<<"$headers" || fail "not an i386 PE file"
grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" || fail "not PE32"
grep -Eq '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' <<<"$headers" || fail "not a console program"
# The 1 GiB end-to-end case expects the 2 GiB address space of a program
# without the flag.
! grep -q 'large address aware' <<<"$headers" || fail "marked large-address-aware"
# Stripped when linked: what the tests run is what the zip holds.
! "$triple-objdump" -h "$exe" | grep -q '\.debug_' || fail "carries debug information"

# The version resource's strings are UTF-16.
"$triple-strings" -el "$exe" | grep -qx "$version" || fail "no version information for $version"

# "DLL function" for every imported function.
imports=$(awk '/DLL Name:/ { dll = tolower($3); next }
               dll && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print dll, $3 }
               /^$/ { dll = "" }' <<<"$headers")
[[ -n "$imports" ]] || fail "no imports found"

# KERNEL32: each function must be declared by MinGW-w64's headers for
# Windows XP (_WIN32_WINNT 0x0501), which leave out what came later
# (GetTickCount64, for one).
kernel32=$(awk '$1 == "kernel32.dll" { print $2 }' <<<"$imports")
source=$(mktemp --suffix=.c)
trap 'rm -f "$source"' EXIT
{
  echo '#define _WIN32_WINNT 0x0501'
  echo '#define WINVER 0x0501'
  echo '#include <windows.h>'
  echo 'void *const imported[] = {'
  sed 's/.*/  (void *)\&&,/' <<<"$kernel32"
  echo '};'
} >"$source"
errors=$(LC_ALL=C "$triple-gcc" -std=c11 -fsyntax-only "$source" 2>&1) && compiled=1 || compiled=0
missing=$(grep -o "'[A-Za-z0-9_]*' undeclared" <<<"$errors" | cut -d"'" -f2 | sort -u | tr '\n' ' ' || true)
[[ -z "$missing" ]] || fail "imports KERNEL32 functions that Windows XP lacks: $missing"
[[ $compiled -eq 1 ]] || fail "the KERNEL32 imports can't be checked: $errors"

# msvcrt: Windows XP SP3's msvcrt.dll exports each of these. A new import
# must be checked against that DLL before it joins the list.
xp_msvcrt=(__getmainargs __initenv __mb_cur_max __p__acmdln __p__commode __p__fmode __set_app_type
  __setusermatherr _amsg_exit _cexit _close _errno _initterm _iob _onexit _read abort atoi calloc exit
  fprintf fputc fputs free fwrite localeconv malloc memchr memcmp memcpy memmove memset realloc
  setlocale signal strchr strcmp strerror strlen strncmp vfprintf wcslen)
xp_msvcrt=" ${xp_msvcrt[*]} "
while read -r dll function; do
  case "$dll" in
    kernel32.dll) ;;
    msvcrt.dll) [[ "$xp_msvcrt" == *" $function "* ]] || fail "imports msvcrt $function, not known on Windows XP" ;;
    *) fail "imports $dll, which is not a DLL of every Windows" ;;
  esac
done <<<"$imports"
echo "$exe: PE32 i386 console program, $(wc -l <<<"$imports") imports, all on Windows XP SP3:"
awk '{ a[$1] = a[$1] " " $2 } END { for (d in a) print " ", d ":" a[d] }' <<<"$imports"
