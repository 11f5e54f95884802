#!/usr/bin/env bash
# Proves the packages reproducible: the same sources, copied to a folder of
# another path and packaged there from nothing, give byte-identical packages
# to this tree's (whose programs are the ones the tests ran).
set -euo pipefail
cd "$(dirname "$0")/.."
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
[[ -f build/packages/SHA256SUMS ]] || scripts/package.sh >/dev/null

elsewhere=$(mktemp -d /tmp/savedump-elsewhere-XXXXXX)
trap 'rm -rf "$elsewhere"' EXIT
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e "$file" ]] && printf '%s\0' "$file"; done |
  xargs -0 cp --parents -t "$elsewhere"
(cd "$elsewhere" && scripts/package.sh >/dev/null)

if ! diff build/packages/SHA256SUMS "$elsewhere/build/packages/SHA256SUMS"; then
  echo "FAIL: packaging the same sources in $elsewhere gave other bytes" >&2
  exit 1
fi
echo "reproducible: $(wc -l <build/packages/SHA256SUMS) packages byte for byte the same from another folder"
