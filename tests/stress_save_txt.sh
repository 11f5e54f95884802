#!/usr/bin/env bash
# By hand, not in the test command: runs the program over and over while the
# folder changes under it, and counts what was lost. Three loops:
#   overlap  batches of runs at once while savedata is swapped by rename
#            between two saves: save.txt must be one whole report after each
#   rename   a game saving by rename beside each run: its new save made with
#            save.txt as another name of it (or a symbolic link to it, with
#            LINK=-s), then renamed over savedata GAME_DELAY seconds (0 unless
#            set) after the run starts: the game's save must never change
#   relink   save.txt removed and made a hard link to savedata again, over
#            and over, while runs go: the save must never change
#   tests/stress_save_txt.sh overlap|rename|relink SECONDS [BATCH] -- COMMAND...
# COMMAND runs the program, by absolute paths since it runs in a scratch
# folder: "$PWD/build/linux/savedump", say, or
# "$PWD/tests/wine/run-wine.sh" "$PWD/build/windows/savedump.exe". To hold
# each run at its rename while the game saves, put strace in front:
# strace -qq -o /dev/null -e inject=rename:delay_enter=300000 (with
# GAME_DELAY=0.1).
set -euo pipefail
loop=$1 seconds=$2 batch=${3:-100}
shift 3
[[ "${1:-}" == -- ]] && shift
command=("$@")
examples=$(cd "$(dirname "$0")/../examples" && pwd)
# The record's size, as the tests' layout of the report gives it: where its
# last field ends (OFFSET and a READ of WIDTH or COUNTxWIDTH bytes).
record_size=$(awk '$1 ~ /^[0-9]+$/ { n = split($2, read, "x"); end = $1 + (n == 2 ? read[1] * read[2] : read[1]) }
  END { print end }' "$(dirname "$0")/support/report_layout.txt")

dir=$(mktemp -d)
trap 'kill "${swapper:-}" 2>/dev/null || true; wait 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes(int(sys.argv[1]))))' "$record_size" >zero.save
cp "$examples/savedata" example.save
(cd "$dir" && cp example.save savedata && "${command[@]}" && mv save.txt example.txt)
(cd "$dir" && cp zero.save savedata && "${command[@]}" && mv save.txt zero.txt)

runs=0 bad=0 failed=0 batches=0
end=$((SECONDS + seconds))
case "$loop" in
  overlap)
    ( while :; do cp zero.save s.new; mv -f s.new savedata; cp example.save s.new; mv -f s.new savedata; done ) &
    swapper=$!
    while ((SECONDS < end)); do
      pids=()
      for ((i = 0; i < batch; i++)); do "${command[@]}" 2>>errors & pids+=($!); done
      for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
      runs=$((runs + batch)) batches=$((batches + 1))
      if ! cmp -s save.txt zero.txt && ! cmp -s save.txt example.txt; then bad=$((bad + 1)); cp save.txt "mixed.$batches"; fi
    done
    echo "overlap: $batches batches of $batch runs ($runs runs): $bad left save.txt mixed; $failed runs ended non-zero"
    ;;
  rename)
    while ((SECONDS < end)); do
      cp zero.save savedata
      cp zero.save savedata.new
      ln -f ${LINK:-} savedata.new save.txt
      ( sleep "${GAME_DELAY:-0}"; mv savedata.new savedata ) &
      game=$!
      status=0
      "${command[@]}" 2>>errors || status=$?
      wait "$game"
      runs=$((runs + 1))
      ((status == 0)) || failed=$((failed + 1))
      if ! cmp -s savedata zero.save; then
        bad=$((bad + 1))
        echo "the game's save changed beside run $runs (status $status)" >&2
        cp savedata "changed.$runs"
      fi
    done
    echo "rename: $runs runs: $bad changed the game's save; $failed ended non-zero"
    ;;
  relink)
    cp zero.save savedata
    ln -f savedata save.txt
    # As fast as the system allows, so that the link lands between any two
    # of a run's calls: a shell's ln is too slow for that.
    python3 -c '
import os
while True:
    try: os.unlink("save.txt")
    except FileNotFoundError: pass
    try: os.link("savedata", "save.txt")
    except FileExistsError: pass' &
    swapper=$!
    while ((SECONDS < end)); do
      status=0
      "${command[@]}" 2>>errors || status=$?
      runs=$((runs + 1))
      ((status == 0)) || failed=$((failed + 1))
      if ! cmp -s savedata zero.save; then
        bad=$((bad + 1))
        echo "the save changed after run $runs (status $status)" >&2
        break
      fi
    done
    echo "relink: $runs runs: $bad destroyed the save; $failed ended non-zero"
    ;;
esac
[[ -e errors ]] && sort errors | uniq -c | sort -rn | head -5
