#!/usr/bin/env bash
# Prints the release's time stamp, which every file of the packages gets:
# SOURCE_DATE_EPOCH when it is set; in a source release the file
# SOURCE_DATE_EPOCH that the release carries; in a git checkout of the
# project the last commit's time. Fails, saying so, when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
  echo "$SOURCE_DATE_EPOCH"
elif [[ -f SOURCE_DATE_EPOCH ]]; then
  cat SOURCE_DATE_EPOCH
elif [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$PWD" ]]; then
  git log -1 --format=%ct
else
  echo "release-epoch.sh: no time stamp for the release: not a git checkout of savedump, no file" \
    "SOURCE_DATE_EPOCH, and no SOURCE_DATE_EPOCH in the environment" >&2
  exit 1
fi
