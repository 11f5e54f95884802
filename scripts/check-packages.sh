#!/usr/bin/env bash
# What a distributor checks of a release: the packages are made from the
# tested programs, rebuilt in another folder they come out byte for byte the
# same, lintian finds nothing in the .deb but the overrides it carries with
# their reasons, and the manual page renders without a warning.
set -euo pipefail
cd "$(dirname "$0")/.."
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

scripts/package.sh >/dev/null
scripts/check-reproducible.sh

deb=$(ls build/packages/savedump_*_amd64.deb)
findings=$(lintian --fail-on none "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)
if [[ -n "$findings" ]]; then
  echo "$findings" >&2
  echo "FAIL: lintian found the above in $deb" >&2
  exit 1
fi
echo "lintian: no error or warning in $deb"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l packaging/savedump.1 2>&1 >/dev/null)
if [[ -n "$warnings" ]]; then
  echo "$warnings" >&2
  echo "FAIL: the manual page renders with warnings" >&2
  exit 1
fi
echo "man page: renders without warnings"
