#!/usr/bin/env bash
# What a distributor checks of a release: the packages are made from the
# tested programs; the source release rebuilds them byte for byte; the relink
# kit relinks the static program to the very shipped bytes; the notices name
# what the linker's maps show; every file a shipped text names is in its
# package; lintian finds nothing in the .deb; the manual page renders without
# a warning.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(savedump VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packages=build/packages

scripts/package.sh >/dev/null
scripts/check-reproducible.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The relink kit, against this machine's C library (the one the release was
# built with), gives the shipped static program.
tar -C "$work" -xzf "$packages/savedump-$version-Linux.tar.gz"
tar -C "$work" -xzf "$packages/savedump-$version-Linux-relink.tar.gz"
"$work/savedump-$version-Linux-relink/relink.sh" /usr/lib/x86_64-linux-gnu "$work/relinked"
cmp -s "$work/relinked" "$work/savedump-$version-Linux/bin/savedump" ||
  fail "the relink kit does not give the shipped static program"
echo "relink kit: gives the shipped static program byte for byte"

# The notices list, for each program, the archives its linker map shows
# members of (the project's own left aside), and no other.
notices=THIRD-PARTY-NOTICES
for program in "savedump.exe:build/windows/savedump.map" "savedump (Linux:build/linux/savedump.map"; do
  heading=${program%%:*} map=${program#*:}
  mapped=$(grep -oE '^[^ (]+\.a\(' "$map" | sed -e 's|.*/||' -e 's|($||' | grep -vx libsavedump_core.a | sort -u)
  listed=$(awk -v heading="  $heading" 'index($0, heading) == 1 { on = 1; next } /^  [^ ]/ { on = 0 } on' "$notices" |
    grep -oE '\[[^]]*\]' | tr -d '[]' | tr ',' '\n' | tr -d ' ' | sort -u)
  [[ "$mapped" == "$listed" ]] || fail "$notices lists for $heading: $(echo $listed); its map shows: $(echo $mapped)"
done
echo "notices: each program's archives as its linker map shows them"

# Every file that a shipped text names ("the file NAME": names of files are
# in capitals, but for Debian's copyright) is in that package, beside the text.
unzip -q "$packages/savedump-$version-win32.zip" -d "$work/zip"
dpkg-deb -x "$packages/savedump_${version}_amd64.deb" "$work/deb"
for folder in "$work/zip" "$work/savedump-$version-Linux/share/doc/savedump" "$work/savedump-$version-Linux-relink" \
  "$work/deb/usr/share/doc/savedump"; do
  for text in "$folder"/*; do
    [[ -f "$text" ]] && file -b --mime-type "$text" | grep -q '^text/' || continue
    for named in $(grep -oE 'the file ([A-Z][A-Za-z0-9._-]*[A-Za-z0-9_]|copyright)' "$text" | awk '{ print $3 }' | sort -u); do
      [[ -e "$folder/$named" ]] || fail "$(basename "$text") in ${folder#"$work"/} names the file $named, which is not there"
    done
  done
done
echo "texts: every file they name is in their package"

findings=$(lintian --pedantic -I "$packages/savedump_${version}_amd64.deb" 2>/dev/null | grep -E '^[EWIPX]: ' || true)
[[ -z "$findings" ]] || { echo "$findings" >&2; fail "lintian --pedantic -I found the above"; }
echo "lintian --pedantic -I: nothing in the .deb"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l packaging/savedump.1 2>&1 >/dev/null)
[[ -z "$warnings" ]] || { echo "$warnings" >&2; fail "the manual page renders with warnings"; }
echo "man page: renders without warnings"
