#!/usr/bin/env bash
# Whole-process figures for savedump, side by side with its yardsticks:
#  - instructions of the program's own work on the example (main and all it
#    calls, in the same program with its symbols kept), and of a whole run
#    (valgrind's callgrind, which counts the same on a busy machine) against
#    a C program that only exits,
#    linked as savedump takes the C library (dynamically), and /bin/true,
#    with no locale set, with C.UTF-8 and with a French locale: a run that
#    ends well must not pay for the locale, which only an error's text needs;
#  - wall time on the example against that program and a static one that
#    only exits, and against bench/savedump.py, the same job in plain Python;
#  - wall time and peak memory on a stream whose content is 256 MiB.
# Usage: bench/compare.sh   (installs hyperfine and valgrind if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh bench

cmake --preset linux >/dev/null
cmake --build --preset linux --target savedump savedump_with_symbols savedump_lazy_binding exit_only exit_only_static savedump_bench >/dev/null
savedump=$root/build/linux/savedump
with_symbols=$root/build/linux/bench/savedump_with_symbols
lazy=$root/build/linux/bench/savedump_lazy_binding
exit_only=$root/build/linux/bench/exit_only
exit_only_static=$root/build/linux/bench/exit_only_static
python=/usr/bin/python3
script=$root/bench/savedump.py

# In memory where the system offers it: creating and renaming save.txt on a
# disk costs more than everything else the run does, and that cost belongs to
# the disk, not to the program.
if [[ -d /dev/shm && -w /dev/shm ]]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
mkdir "$work/example" "$work/big"
cp examples/savedata "$work/example/"
"$python" - "$work/big/savedata" <<'PY'
import sys, zlib
# 256 MiB of content: the 130-byte record (zeros) and more zeros after it.
z = zlib.compressobj(9)
chunk = bytes(1 << 20)
with open(sys.argv[1], "wb") as f:
    for _ in range(256):
        f.write(z.compress(chunk))
    f.write(z.flush())
PY

# The Python yardstick holds its own copy of the record's layout: it must
# give the same report as savedump on the example, or its figures measure
# another job.
(cd "$work/example" && "$python" "$script" && cmp -s save.txt "$root/examples/save.txt") || {
  echo "bench/savedump.py does not give examples/save.txt on the example: its layout has drifted from savedump's" >&2
  exit 1
}
rm -f "$work/example/save.txt"

echo "== Stage benchmarks (Google Benchmark)"
"$root/build/linux/bench/savedump_bench" 2>/dev/null | grep -E '^BM_'

echo
echo "== Instructions of a whole run (callgrind)"
# count [NAME=value...] [--callgrind-option...] PROGRAM: the program's
# instructions, in the caller's environment less any locale, with the
# settings given.
count() {
  local settings=() options=()
  while [[ "$1" == *=* && "$1" != --* ]]; do settings+=("$1"); shift; done
  while [[ "$1" == --* ]]; do options+=("$1"); shift; done
  env -u LANG -u LANGUAGE -u LOCPATH -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u LC_NUMERIC "${settings[@]}" \
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${options[@]}" "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}
localedef -i fr_FR -f UTF-8 "$work/fr_FR.UTF-8" 2>/dev/null || echo "(no French locale could be made: localedef)"
ours=$(cd "$work/example" && count "$savedump")
ours_main=$(cd "$work/example" && count --toggle-collect=main "$with_symbols")
ours_c_utf8=$(cd "$work/example" && count LANG=C.UTF-8 "$savedump")
ours_french=$(cd "$work/example" && count LOCPATH="$work" LANG=fr_FR.UTF-8 "$savedump")
ours_lazy=$(cd "$work/example" && count "$lazy")
exit_dynamic=$(count "$exit_only")
true_dynamic=$(count /bin/true)
echo "savedump on the example, no locale: $ours"
echo "  of which main and what it calls:   $ours_main (target at most 20000)"
echo "  with LANG=C.UTF-8:                $ours_c_utf8"
echo "  with LANG=fr_FR.UTF-8:            $ours_french"
echo "  bound lazily, not hardened so:     $ours_lazy (BIND_NOW costs $((ours - ours_lazy)))"
echo "a C program that only exits:        $exit_dynamic"
echo "/bin/true:                          $true_dynamic"
awk -v a="$ours" -v b="$exit_dynamic" 'BEGIN { printf "savedump / exit-only: %.2f (target at most 2)\n", a / b }'

echo
echo "== Wall time on the example (hyperfine, in $(df --output=fstype "$work" | tail -1))"
cd "$work/example"
hyperfine -N --warmup 50 --min-runs 300 --export-json "$work/small.json" \
  -n savedump "$savedump" -n exit-only "$exit_only" -n exit-only-static "$exit_only_static" \
  -n python "$python $script" >/dev/null
"$python" - "$work/small.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for name, mean in r.items():
    print(f"{name:10s} {mean * 1e3:8.3f} ms")
print(f"savedump / exit-only: {r['savedump'] / r['exit-only']:.2f} (target at most 1.2)")
print(f"savedump / exit-only-static: {r['savedump'] / r['exit-only-static']:.2f}")
print(f"python / savedump:    {r['python'] / r['savedump']:.1f} (target at least 50)")
PY

echo
echo "== The 256 MiB stream ($(stat -c %s "$work/big/savedata") bytes compressed)"
cd "$work/big"
for who in savedump python; do
  if [[ $who == savedump ]]; then cmd=("$savedump"); else cmd=("$python" "$script"); fi
  /usr/bin/time -f "$who: %e s wall, %M KiB peak resident" "${cmd[@]}" 2>&1 | tail -1
done | tee "$work/big.txt"
"$python" - "$work/big.txt" <<'PY'
import re, sys
runs = {}
for line in open(sys.argv[1]):
    who, wall, peak = re.match(r"(\w+): ([\d.]+) s wall, (\d+) KiB", line).groups()
    runs[who] = (float(wall), int(peak))
content_kib = 256 * 1024
print(f"savedump peak / content: {runs['savedump'][1] / content_kib:.3f} (target at most 1.1)")
print(f"savedump wall / python:  {runs['savedump'][0] / runs['python'][0]:.2f} (target at most 2)")
PY
