#!/usr/bin/env bash
# Makes the release, in build/packages/:
#   savedump-<version>.tar.gz              the source release: everything the
#                                          packages below are built from
#   savedump-<version>-win32.zip           savedump.exe and its readme and licences (CR LF)
#   savedump-<version>-Linux.tar.gz        the static Linux program, its manual page and docs
#   savedump-<version>-Linux-relink.tar.gz the static program's own objects and the zlib it
#                                          was linked with, to relink it with another C library
#   savedump_<version>_amd64.deb           the program linked against the system's libraries
#   SHA256SUMS
# The programs are the very files the test trees built and tested (stripped
# at link). The same sources give the same bytes in any folder, from a git
# checkout or from the source release: every time stamp is the release's
# (scripts/release-epoch.sh), and no owner, order or build path of this
# machine gets in.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh package

SOURCE_DATE_EPOCH=$(scripts/release-epoch.sh)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
version=$(sed -n 's/^project(savedump VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# A tree made here for packaging alone needs no tests; a test tree is reused.
for preset in linux linux-shared windows; do
  if [[ -f build/$preset/CMakeCache.txt ]]; then
    scripts/configure.sh "$preset"
  else
    scripts/configure.sh "$preset" -DSAVEDUMP_TESTS=OFF
  fi
  cmake --build --preset "$preset" --target savedump >/dev/null
done

out=$root/build/packages
stage=$root/build/package-stage
rm -rf "$out" "$stage"
mkdir -p "$out" "$stage"

# Every file and folder gets the release's time and plain modes: 0755 for
# folders and for files that can be run (the programs, the scripts), 0644 for
# the rest, whatever the umask of the machine that made them.
settle() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -perm /111 -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

tarball() { # folder-to-pack archive
  tar -C "$(dirname "$1")" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$(basename "$1")" | gzip -9n >"$2"
}

# The source release: the files of the tree as git lists them (tracked, and
# new ones it does not ignore), or, in a source release, all of its files but
# the build; with the time stamp that building it without git needs.
source=$stage/savedump-$version
mkdir -p "$source"
if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$root" ]]; then
  git ls-files -z --cached --others --exclude-standard
else
  find . -path ./build -prune -o -type f ! -path ./SOURCE_DATE_EPOCH -printf '%P\0'
fi | while IFS= read -r -d '' file; do [[ -f "$file" ]] && printf '%s\0' "$file"; done |
  xargs -0 cp --parents -t "$source"
echo "$SOURCE_DATE_EPOCH" >"$source/SOURCE_DATE_EPOCH"
settle "$source"
tarball "$source" "$out/savedump-$version.tar.gz"

# What went into the static Linux program: the tree's record of its compiler
# and system packages, less the test frameworks, which never reach it.
builtWith() {
  grep -v -E '^package (googletest|libgtest-dev|libgmock-dev|libbenchmark-dev)[: ]' build/linux/system-packages.txt >"$1"
}

# Windows: one folder's worth of files, no folder inside the zip.
win=$stage/win32
cmake --install build/windows --prefix "$win" >/dev/null
settle "$win"
(cd "$win" && find . -type f | sed 's|^\./||' | sort | zip -X -D -q -9 "$out/savedump-$version-win32.zip" -@)

# Linux tarball: the install tree of the static program under one folder,
# with the record of the system packages it was built with (the C library's
# version among them, whose source the notices point to).
tree=$stage/savedump-$version-Linux
cmake --install build/linux --prefix "$tree" >/dev/null
builtWith "$tree/share/doc/savedump/BUILT-WITH"
settle "$tree"
tarball "$tree" "$out/savedump-$version-Linux.tar.gz"

# The relink kit beside it: the static program's own objects and the zlib
# archive it was linked with, and the command that links them again.
kit=$stage/savedump-$version-Linux-relink
mkdir -p "$kit"
cp build/linux/CMakeFiles/savedump.dir/src/driver/main.cpp.o "$kit/main.o"
cp build/linux/libsavedump_core.a "$kit/"
cp "$(sed -n 's/^ZLIB_LIBRARY_RELEASE:FILEPATH=//p' build/linux/CMakeCache.txt)" "$kit/libz.a"
cp packaging/relink.sh "$kit/relink.sh"
builtWith "$kit/BUILT-WITH"
settle "$kit"
tarball "$kit" "$out/savedump-$version-Linux-relink.tar.gz"

# Debian package: the program linked against the system's libraries, under
# /usr, with Debian's own files.
deb=$stage/deb
cmake --install build/linux-shared --prefix "$deb/usr" >/dev/null
doc=$deb/usr/share/doc/savedump
cp packaging/debian/copyright "$doc/copyright"
gzip -9n <packaging/debian/changelog >"$doc/changelog.gz"
gzip -9n "$deb/usr/share/man/man1/savedump.1"
mkdir -p "$deb/DEBIAN" "$stage/shlibs/debian"
# What the program needs of the system, as Debian computes it.
printf 'Source: savedump\n\nPackage: savedump\nArchitecture: amd64\n' >"$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O -e"$deb/usr/bin/savedump" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[[ -n "$depends" ]] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# The files alone, each in whole KiB: the same on every file system.
size=$(find "$deb/usr" -type f -printf '%s\n' | awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  packaging/debian/control.in >"$deb/DEBIAN/control"
(cd "$deb" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
settle "$deb"
dpkg-deb --root-owner-group -Zxz -z9 --build "$deb" "$out/savedump_${version}_amd64.deb" >/dev/null

rm -rf "$stage"
(cd "$out" && sha256sum -- *.tar.gz *.zip *.deb >SHA256SUMS)
cat "$out/SHA256SUMS"
