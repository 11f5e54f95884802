#!/usr/bin/env bash
# The exe check must not rot into one that passes anything: a small probe
# built here breaks each rule the check keeps for Windows XP SP3 on a Pentium
# Pro (a Vista function imported, SSE used, a header asking for Windows
# Vista), and the check must refuse it and name each of these.
#   tests/check_windows_exe_refuses.sh TRIPLE
set -euo pipefail
triple=$1
check=$(dirname "$0")/check_windows_exe.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

cat >"$dir/probe.c" <<'C'
#define _WIN32_WINNT 0x0600
#include <windows.h>
volatile double scale = 1.5;
int main(void)
{
    /* KERNEL32 from Vista on; MinGW-w64 declares the second even for XP */
    double ticks = (double)GetTickCount64() + GetThreadId(GetCurrentThread());
    return (int)(ticks * scale);            /* SSE2 arithmetic, by -msse2 */
}
C
"$triple-gcc" -O2 -msse2 -mfpmath=sse -s -Wl,--major-os-version,6 -Wl,--minor-os-version,0 \
  -o "$dir/probe.exe" "$dir/probe.c"

status=0
"$check" "$triple" "$dir/probe.exe" 1.0.0 >"$dir/out" 2>&1 || status=$?
cat "$dir/out"
[[ $status -ne 0 ]] || { echo "FAIL: the check passed a probe that breaks its rules" >&2; exit 1; }
for reason in "imports KERNEL32 GetTickCount64" "imports KERNEL32 GetThreadId" "uses MMX or SSE" "operating system version 6.0"; do
  grep -qF "$reason" "$dir/out" || { echo "FAIL: the check did not say: $reason" >&2; exit 1; }
done
echo "the check refuses the probe, naming each of its faults"
