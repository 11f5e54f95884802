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

# Unpacks a package into a folder, whatever its kind.
unpack() { # package folder
  mkdir -p "$2"
  case "$1" in
    *.zip) unzip -q "$1" -d "$2" ;;
    *.tar.gz) tar -C "$2" -xzf "$1" ;;
    *.deb) dpkg-deb -R "$1" "$2" ;;
  esac
}

if ! cmp -s build/packages/SHA256SUMS "$elsewhere/build/packages/SHA256SUMS"; then
  for package in build/packages/*.zip build/packages/*.tar.gz build/packages/*.deb; do
    name=$(basename "$package")
    cmp -s "$package" "$elsewhere/build/packages/$name" && continue
    unpack "$package" "$elsewhere/compare/here/$name"
    unpack "$elsewhere/build/packages/$name" "$elsewhere/compare/there/$name"
    first=$(cd "$elsewhere/compare" && LC_ALL=C diff -rq "here/$name" "there/$name" | head -n 1 || true)
    echo "FAIL: $name differs when packaged in another folder; first difference: ${first:-the archive itself (times, order or owners)}" >&2
  done
  for preset in linux windows; do
    if ! scripts/configure.sh --check "$preset"; then
      echo "  build/$preset was built with other system packages than the machine has now, which the copy used:" \
        "build it again (scripts/test.sh or scripts/package.sh does)" >&2
    fi
  done
  exit 1
fi
echo "reproducible: $(wc -l <build/packages/SHA256SUMS) packages byte for byte the same from another folder"
