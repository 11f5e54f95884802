#!/usr/bin/env bash
# Proves the release rebuildable from its source release: savedump-<version>.tar.gz,
# unpacked in another folder on another file system (tmpfs) with no git and
# no SOURCE_DATE_EPOCH in the environment, packages to byte-identical files
# (its own source release included) as this tree, whose programs are the
# ones the tests ran.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/packages/SHA256SUMS ]] || scripts/package.sh >/dev/null
version=$(scripts/version.sh)

parent=/dev/shm
[[ -d $parent && -w $parent ]] || parent=${TMPDIR:-/tmp}
elsewhere=$(mktemp -d "$parent/savedump-release-XXXXXX")
trap 'rm -rf "$elsewhere"' EXIT
tar -C "$elsewhere" -xzf "build/packages/savedump-$version.tar.gz"
release=$elsewhere/savedump-$version
(cd "$release" && env -u SOURCE_DATE_EPOCH scripts/package.sh >/dev/null)

# Unpacks a package into a folder, whatever its kind.
unpack() { # package folder
  mkdir -p "$2"
  case "$1" in
    *.zip) unzip -q "$1" -d "$2" ;;
    *.tar.gz) tar -C "$2" -xzf "$1" ;;
    *.deb) dpkg-deb -R "$1" "$2" ;;
    *) cp "$1" "$2/" ;;
  esac
}

if ! cmp -s build/packages/SHA256SUMS "$release/build/packages/SHA256SUMS"; then
  for package in build/packages/*.zip build/packages/*.tar.gz build/packages/*.deb build/packages/*.html; do
    name=$(basename "$package")
    cmp -s "$package" "$release/build/packages/$name" && continue
    unpack "$package" "$elsewhere/compare/here/$name"
    unpack "$release/build/packages/$name" "$elsewhere/compare/there/$name"
    first=$(cd "$elsewhere/compare" && LC_ALL=C diff -rq "here/$name" "there/$name" | head -n 1 || true)
    echo "FAIL: $name differs when packaged from the source release in $parent;" \
      "first difference: ${first:-the archive itself (times, order or owners)}" >&2
  done
  for preset in linux linux-shared windows web; do
    if ! scripts/configure.sh --check "$preset"; then
      echo "  build/$preset was built with other system packages than the machine has now, which the" \
        "source release's build used: build it again (scripts/test.sh or scripts/package.sh does)" >&2
    fi
  done
  exit 1
fi
echo "reproducible: $(wc -l <build/packages/SHA256SUMS) files byte for byte the same from the source release on $(df --output=fstype "$parent" | tail -n 1)"
