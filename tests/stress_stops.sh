#!/usr/bin/env bash
# By hand, not in the test command: how runs told to stop, or others looking
# on, find the report's new file. Two loops:
#   signals  RUNS runs of the example save, each sent SIGTERM, SIGINT or
#            SIGHUP (in turn) at a random moment within its first
#            millisecond: no save.txt.*.tmp may be left after any
#   private  RUNS runs as user 4242 on a save.txt of mode 600, in a folder
#            anyone may enter, while user 4343 opens each new file in the
#            folder the moment it is made (inotify): no open may succeed
#            (needs root, setpriv and a C compiler)
#   tests/stress_stops.sh signals|private RUNS -- PROGRAM
# PROGRAM is the native program, by an absolute path: "$PWD/build/linux/savedump".
set -euo pipefail
loop=$1 runs=$2
shift 2
[[ "${1:-}" == -- ]] && shift
program=$1
examples=$(cd "$(dirname "$0")/../examples" && pwd)
dir=$(mktemp -d)
# Only this shell cleans up: a run's shell, forked for "&" and stopped by
# the loop's signal before it starts the program, would otherwise run this
# trap and take the folder from under the runs that follow.
trap "[[ \$BASHPID == $$ ]] && rm -rf '$dir'" EXIT

case $loop in
signals)
  cp "$examples/savedata" "$dir/"
  cd "$dir"
  signals=(TERM INT HUP)
  left=0 delivered=0
  for ((i = 0; i < runs; i++)); do
    "$program" &
    run=$!
    sleep "0.000$((RANDOM % 1000))"
    kill -"${signals[i % 3]}" "$run" 2>/dev/null && delivered=$((delivered + 1))
    wait "$run" 2>/dev/null || true
    for file in save.txt.*.tmp; do
      [[ -e $file ]] && { left=$((left + 1)); rm -f "$file"; }
    done
    cmp -s savedata "$examples/savedata" || { echo "run $i: savedata changed or gone" >&2; exit 1; }
  done
  echo "$runs runs, $delivered signals reached a running program, new files left: $left"
  [[ $left -eq 0 ]]
  ;;
private)
  [[ $(id -u) -eq 0 ]] || { echo "stress_stops.sh private: needs root, to run as two users" >&2; exit 2; }
  folder=$dir/folder
  mkdir "$folder"
  cp "$examples/savedata" "$folder/"
  cp "$program" "$dir/savedump"
  printf 'an earlier report\r\n' >"$folder/save.txt"
  chown -R 4242:4242 "$folder"
  chmod 755 "$dir" "$folder" "$dir/savedump"
  chmod 600 "$folder/save.txt"
  # The other user: opens each new file as it is made, until "stop" is.
  cat >"$dir/reader.c" <<'READER'
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>
int main(int argc, char** argv)
{
    int watch = inotify_init();
    inotify_add_watch(watch, argv[1], IN_CREATE);
    long made = 0, opened = 0;
    char events[65536], path[4096];
    for (;;) {
        ssize_t got = read(watch, events, sizeof events);
        for (char* at = events; at < events + got;) {
            struct inotify_event* event = (struct inotify_event*)at;
            if (event->len && strcmp(event->name, "stop") == 0) {
                printf("%ld new files made, %ld opened by another user\n", made, opened);
                return opened != 0;
            }
            if (event->len && strstr(event->name, ".tmp")) {
                ++made;
                snprintf(path, sizeof path, "%s/%s", argv[1], event->name);
                int file = open(path, O_RDONLY);
                if (file >= 0) {
                    ++opened;
                    close(file);
                }
            }
            at += sizeof *event + event->len;
        }
    }
}
READER
  cc -O2 -o "$dir/reader" "$dir/reader.c"
  chmod 755 "$dir/reader"
  setpriv --reuid=4343 --regid=4343 --clear-groups "$dir/reader" "$folder" &
  reader=$!
  sleep 0.5
  for ((i = 0; i < runs; i++)); do
    (cd "$folder" && setpriv --reuid=4242 --regid=4242 --clear-groups "$dir/savedump")
  done
  touch "$folder/stop"
  wait "$reader"
  ;;
*)
  echo "usage: tests/stress_stops.sh signals|private RUNS -- PROGRAM" >&2
  exit 2
  ;;
esac
