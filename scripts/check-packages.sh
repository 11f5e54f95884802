#!/usr/bin/env bash
# What a distributor checks of a release: the packages hold the programs the
# tests ran; the source release rebuilds them byte for byte; the Linux
# program needs no newer C library than its readme says; a .deb built with
# DEB_BUILD_OPTIONS=nostrip keeps its symbols; the notices name what the
# linker's maps show; every file a shipped text names is in its package;
# lintian finds nothing in the .deb; every message of the program's own is
# in the players' texts, the manual page and the players' readmes; the
# manual page renders without a warning; the page is the file the browser
# tests opened.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(scripts/version.sh)
packages=build/packages

scripts/package.sh >/dev/null
scripts/check-reproducible.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
cpu=$(dpkg-architecture -qDEB_HOST_GNU_CPU)
debversion=$(dpkg-parsechangelog -l debian/changelog -SVersion)
deb=$packages/savedump_${debversion}_$arch.deb
tar -C "$work" -xzf "$packages/savedump-$version-Linux-$cpu.tar.gz"
unzip -q "$packages/savedump-$version-win32.zip" -d "$work/zip"
dpkg-deb -x "$deb" "$work/deb"
linux=$work/savedump-$version-Linux-$cpu

# The source release is the commit's files and nothing else (a save.txt
# left by a run, local notes), plus the time stamp a build without git needs.
if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$PWD" ]]; then
  released=$(tar -tzf "$packages/savedump-$version.tar.gz" | sed -n "s|^savedump-$version/||p" | grep -v -e '/$' -e '^$' | LC_ALL=C sort)
  committed=$( (git ls-tree -r --name-only HEAD; echo SOURCE_DATE_EPOCH) | LC_ALL=C sort)
  [[ "$released" == "$committed" ]] ||
    fail "the source release is not the commit's files: $(diff <(echo "$committed") <(echo "$released") | grep '^[<>]' | head -n 5 | tr '\n' ' ')"
  echo "source release: the files of $(git rev-parse --short HEAD), no others"
fi

# The tarball's name says the processor its program runs on.
machine=$(readelf -h "$linux/bin/savedump" | sed -n 's/^ *Machine: *//p')
case "$cpu:$machine" in
  x86_64:*X86-64* | aarch64:*AArch64* | i686:*80386* | powerpc64le:*PowerPC64* | s390x:*S/390* | riscv64:*RISC-V*) ;;
  *) fail "the tarball's name says $cpu; its program is for $machine" ;;
esac
grep -q "savedump-<version>-Linux-$cpu.tar.gz" "$linux/share/doc/savedump/README" ||
  fail "the tarball's README does not name the tarball as savedump-<version>-Linux-$cpu.tar.gz"
echo "tarball: named for $cpu, which its program and README say too"

# The page is the very file the browser tests opened, and names the zlib it
# was compiled with.
page=$packages/savedump-$version-web.html
zlib=$(<build/web/zlib/version)
cmp -s "$page" build/web/savedump.html || fail "$page is not the page the tests opened (build/web/savedump.html)"
grep -qF "zlib here is Debian's $zlib." "$page" || fail "$page does not name its zlib"
echo "page: the tested file, $(stat -c %s "$page") bytes, with Debian's zlib $zlib"
newest=$(cat build/web/zlib/newest 2>/dev/null || echo "$zlib")
if [[ $newest != "$zlib" ]]; then
  echo "NOTE: the package sources list zlib $newest, whose source could not be fetched:" \
    "a release's page should have it (scripts/zlib-source.sh)" >&2
fi

# The tarball's program is hardened as Debian hardens the .deb's: PIE, its
# relocations read-only and bound at start-up, a stack guard and the C
# library's checked calls, as Debian's hardening-check (devscripts) reads
# them from both. Its control-flow line is not asked: it says no for any
# program here, since the C library's start-up objects carry no CET note.
# Nor is the branch protection that newer ones (Debian 13's) look for: that
# is arm64's (PAC and BTI), which an x86-64 program can't have.
options=(--nocfprotection)
if [[ $cpu != aarch64 && "$(hardening-check --help 2>&1)" == *--nobranchprotection* ]]; then
  options+=(--nobranchprotection)
fi
for program in "$linux/bin/savedump" "$work/deb/usr/bin/savedump"; do
  said=$(hardening-check "${options[@]}" "$program") || { echo "$said" >&2; fail "$program is not hardened"; }
done
echo "hardening: the tarball's and the .deb's programs are PIE, full RELRO with BIND_NOW, with a stack protector and checked calls (hardening-check)"

# The programs players download are the files the test trees built and ran.
cmp -s build/windows/savedump.exe "$work/zip/savedump.exe" || fail "the zip's savedump.exe is not build/windows's"
cmp -s build/linux/savedump "$linux/bin/savedump" || fail "the tarball's program is not build/linux's"
# The .deb's program, which dpkg-buildpackage built from the source release
# and Debian's tools stripped, is the linux-shared tree's: the same build ID
# (a hash the linker takes of the whole program) and the same code.
scripts/configure.sh linux-shared
cmake --build --preset linux-shared --target savedump >/dev/null
buildId() { readelf -n "$1" | sed -n 's/^ *Build ID: //p'; }
code() { objcopy -O binary --only-section=.text "$1" "$2"; }
code build/linux-shared/savedump "$work/tested.text"
code "$work/deb/usr/bin/savedump" "$work/shipped.text"
tested=$(buildId build/linux-shared/savedump)
[[ -n "$tested" && "$tested" == "$(buildId "$work/deb/usr/bin/savedump")" ]] &&
  cmp -s "$work/tested.text" "$work/shipped.text" || fail "the .deb's program is not build/linux-shared's"
echo "programs: the zip's, the tarball's and the .deb's are the ones the tests ran"

# The oldest C library the tarball's program runs with is the newest symbol
# version it takes from it, and its readme names that version: a newer one
# must not slip in unnoticed (a new compiler, a new function used).
needs=$(objdump -T "$linux/bin/savedump" | grep -oE 'GLIBC_[0-9]+\.[0-9]+' | sort -uV | tail -n 1)
stated=$( (grep -oE 'GLIBC_[0-9]+\.[0-9]+' "$linux/share/doc/savedump/README" || true) | sort -u)
[[ "$needs" == "$stated" ]] ||
  fail "the tarball's program needs the C library's $needs; its README states ${stated:-no version}"
echo "C library: the tarball's program needs $needs, as its README states"

# A distribution's nostrip build keeps the program's symbols (and none of
# the project's own build steps strip it behind Debian's back).
mkdir -p "$work/nostrip"
tar -C "$work/nostrip" -xzf "$packages/savedump-$version.tar.gz"
scripts/build-deb.sh "$work/nostrip/savedump-$version" nostrip || fail "the nostrip build failed"
dpkg-deb -x "$work/nostrip/savedump_${debversion}_$arch.deb" "$work/nostrip/deb"
readelf -S "$work/nostrip/deb/usr/bin/savedump" | grep -q ' \.symtab ' || fail "a nostrip .deb's program has no symbol table"
readelf -S "$work/deb/usr/bin/savedump" | grep -q ' \.symtab ' && fail "the release's .deb's program is not stripped"
echo "nostrip: the .deb built with it keeps the symbol table; the release's has none"

# Each program's notices list, in brackets, the archives its linker map shows
# members of (the project's own left aside), and no other.
for program in "savedump.exe:build/windows/savedump.map:$work/zip/THIRD-PARTY-NOTICES.txt" \
  "savedump:build/linux/savedump.map:$linux/share/doc/savedump/THIRD-PARTY-NOTICES"; do
  IFS=: read -r name map notices <<<"$program"
  mapped=$(grep -oE '^[^ (]+\.a\(' "$map" | sed -e 's|.*/||' -e 's|($||' | grep -vx libsavedump_core.a | sort -u)
  listed=$( (grep -oE '\[[^]]*\]' "$notices" || true) | tr -d '[]' | tr ',' '\n' | tr -d ' \r' | (grep '\.a$' || true) | sort -u)
  [[ "$mapped" == "$listed" ]] || fail "the notices with $name list: $(echo $listed); its map shows: $(echo $mapped)"
done
echo "notices: each program's archives as its linker map shows them"

# Every file that a shipped text names ("the file NAME": names of files are
# in capitals, but for Debian's copyright) is in that package, beside the text.
for folder in "$work/zip" "$linux/share/doc/savedump" "$work/deb/usr/share/doc/savedump"; do
  for text in "$folder"/*; do
    [[ -f "$text" ]] && file -b --mime-type "$text" | grep -q '^text/' || continue
    for named in $(grep -oE 'the file ([A-Z][A-Za-z0-9._-]*[A-Za-z0-9_]|copyright)' "$text" | awk '{ print $3 }' | sort -u); do
      [[ -e "$folder/$named" ]] || fail "$(basename "$text") in ${folder#"$work"/} names the file $named, which is not there"
    done
  done
done
echo "texts: every file they name is in their package"

# The zip's readmes open right in Notepad on every Windows the program runs
# on: CR LF on every line (XP's and 7's Notepad shows LF alone as one line),
# and the Japanese one in UTF-8 with a byte-order mark (without it, their
# Notepad reads it in the ANSI code page).
for text in README.txt README-ja.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  [[ -f "$work/zip/$text" ]] || fail "the zip holds no $text"
  bare=$(grep -c $'[^\r]$\|^$' "$work/zip/$text" || true)
  [[ $bare -eq 0 ]] || fail "the zip's $text has $bare lines that do not end in CR LF"
done
[[ $(head -c 3 "$work/zip/README-ja.txt" | od -An -tx1 | tr -d ' ') == efbbbf ]] ||
  fail "the zip's README-ja.txt does not begin with UTF-8's byte-order mark"
iconv -f UTF-8 -t UTF-8 "$work/zip/README-ja.txt" >/dev/null || fail "the zip's README-ja.txt is not UTF-8"
echo "readmes: README.txt and README-ja.txt in CR LF, the Japanese one UTF-8 with a byte-order mark"

findings=$(lintian --pedantic -I "$deb" 2>/dev/null | grep -E '^[EWIPX]: ' || true)
[[ -z "$findings" ]] || { echo "$findings" >&2; fail "lintian --pedantic -I found the above"; }
echo "lintian --pedantic -I: nothing in the .deb"

# The error messages the players' texts explain are listed once
# (packaging/texts/error-lines.json); the manual page and both players'
# readmes list each, and each language file explains each (texts.py).
python3 packaging/texts/texts.py check . || fail "the players' texts, the readmes or the manual page disagree (above)"

# Every message in the program's own words that the sources hold (the zlib
# results', the processor faults', out of memory's, the report file's) is
# in that list. zlib's "stream end" is no failure: the inflate stage ends
# there, and it is never raised.
messages=$( (sed -n 's/.*return "\([^"]*\)";.*/\1/p' src/driver/errors.cpp src/driver/top_level.cpp
  sed -n 's/.*"\([A-Z][^"]*; nothing was written\)".*/\1/p' src/record/report_stream.cpp) | grep -vx 'stream end')
[[ $(wc -l <<<"$messages") -ge 15 ]] || fail "found too few messages in the sources: $messages"
while IFS= read -r message; do
  grep -qF -- "\"$message\"" packaging/texts/error-lines.json || grep -qF -- "$message\"" packaging/texts/error-lines.json ||
    fail "packaging/texts/error-lines.json does not list the program's message: $message"
done <<<"$messages"
echo "error lines: the players' texts list each of the $(wc -l <<<"$messages") messages the sources hold; the manual page and both readmes list them all"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l packaging/savedump.1 2>&1 >/dev/null)
[[ -z "$warnings" ]] || { echo "$warnings" >&2; fail "the manual page renders with warnings"; }
echo "man page: renders without warnings"
