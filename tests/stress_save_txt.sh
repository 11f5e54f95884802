#!/usr/bin/env bash
# By hand, not in the test command: runs the program over and over while the
# folder changes under it, and counts what was lost. Two loops:
#   overlap  batches of runs at once while savedata is swapped by rename
#            between two saves: save.txt must be one whole report after each
#   rename   save.txt a hard link to savedata, savedata renamed away and back
#            while runs go: the save must never change
#   relink   save.txt removed and made a hard link to savedata again, over
#            and over, while runs go: the save must never change
#   tests/stress_save_txt.sh overlap|rename|relink SECONDS [BATCH] -- COMMAND...
# COMMAND runs the program, by absolute paths since it runs in a scratch
# folder: "$PWD/build/linux/savedump", say, or
# "$PWD/tests/wine/run-wine.sh" "$PWD/build/windows/savedump.exe".
set -euo pipefail
loop=$1 seconds=$2 batch=${3:-100}
shift 3
[[ "${1:-}" == -- ]] && shift
command=("$@")
examples=$(cd "$(dirname "$0")/../examples" && pwd)

dir=$(mktemp -d)
trap 'kill "${swapper:-}" 2>/dev/null || true; rm -rf "$dir"' EXIT
cd "$dir"
python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes(130)))' >zero.save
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
  rename | relink)
    cp zero.save savedata
    ln -f savedata save.txt
    if [[ $loop == rename ]]; then
      ( while :; do mv savedata away 2>/dev/null; mv away savedata 2>/dev/null; done ) &
    else
      # As fast as the system allows, so that the link lands between any two
      # of a run's calls: a shell's ln is too slow for that.
      python3 -c '
import os
while True:
    try: os.unlink("save.txt")
    except FileNotFoundError: pass
    try: os.link("savedata", "save.txt")
    except FileExistsError: pass' &
    fi
    swapper=$!
    # The save under a name that always leads to it.
    [[ $loop == rename ]] && save=save.txt || save=savedata
    while ((SECONDS < end)); do
      status=0
      "${command[@]}" 2>>errors || status=$?
      runs=$((runs + 1))
      ((status == 0)) || failed=$((failed + 1))
      if ! cmp -s "$save" zero.save; then
        bad=$((bad + 1))
        echo "the save changed after run $runs (status $status)" >&2
        break
      fi
    done
    echo "$loop: $runs runs: $bad destroyed the save; $failed ended non-zero (refused, or savedata away)"
    ;;
esac
sort errors | uniq -c | sort -rn | head -5
