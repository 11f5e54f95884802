#!/usr/bin/env bash
# Makes the release, in build/packages/:
#   savedump-<version>.tar.gz        the source release: everything the
#                                    packages below are built from
#   savedump-<version>-win32.zip     savedump.exe and its readme and licences (CR LF)
#   savedump-<version>-Linux-<cpu>.tar.gz  the Linux program (zlib and the C++
#                                    runtime linked in), its manual page and docs
#   savedump_<version>-<revision>_<arch>.deb  the program linked against the system's
#                                    libraries, built by dpkg-buildpackage
#   savedump-<version>-web.html      the page: the program compiled to WebAssembly,
#                                    one file with its script and notices
#   SHA256SUMS
# The zip's and the tarball's programs are the very files the test trees
# built, stripped there and tested; the .deb is built from the source release
# by Debian's own tools, as a distribution builds it, and its program is the
# one the linux-shared test tree built and tested (the release check
# compares them). The same sources give the same bytes in any folder, from a
# git checkout or from the source release: every time stamp is the release's
# (scripts/release-epoch.sh; the .deb's, as Debian's tools do it, its
# changelog's), and no owner, order or build path of this machine gets in.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# The source release is a commit's files: a tree with changes not committed
# is refused before anything is built, since the release would carry them
# under the commit's time.
if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$root" && -n "$(git status --porcelain --untracked-files=no)" ]]; then
  echo "package.sh: the tree has changes that are not committed; commit them first:" >&2
  git status --short --untracked-files=no >&2
  exit 1
fi
scripts/install-deps.sh package

SOURCE_DATE_EPOCH=$(scripts/release-epoch.sh)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
version=$(scripts/version.sh)

# A tree made here for packaging alone needs no tests; a test tree is reused
# as it is, its tests kept.
for preset in linux windows; do
  tests=$(sed -n 's/^SAVEDUMP_TESTS:[A-Z]*=//p' "build/$preset/CMakeCache.txt" 2>/dev/null || true)
  scripts/configure.sh "$preset" -DSAVEDUMP_TESTS="${tests:-OFF}"
  cmake --build --preset "$preset" --target savedump >/dev/null
done
# The page's zlib is Debian's source, the newest the machine's package
# sources give, so that machines of one Debian release make the same page.
scripts/configure.sh web
cmake --build --preset web >/dev/null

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

# The source release: the files of the commit, exactly (files git doesn't
# track, such as a save.txt left by a run, never go in), or, in a source
# release, all of its files but the build; with the time stamp that building
# it without git needs.
source=$stage/savedump-$version
mkdir -p "$source"
if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$root" ]]; then
  git ls-tree -r -z --name-only HEAD
else
  find . -path ./build -prune -o -type f ! -path ./SOURCE_DATE_EPOCH -printf '%P\0'
fi | while IFS= read -r -d '' file; do [[ -f "$file" ]] && printf '%s\0' "$file"; done |
  xargs -0 cp --parents -t "$source"
echo "$SOURCE_DATE_EPOCH" >"$source/SOURCE_DATE_EPOCH"
settle "$source"
tarball "$source" "$out/savedump-$version.tar.gz"

# What went into the tarball's program: the tree's record of its compiler
# and system packages, less those only the tests use, which never reach it.
builtWith() {
  local tests
  tests=$(scripts/packages.sh tests | paste -sd '|')
  grep -v -E "^package ($tests)[: ]" build/linux/system-packages.txt >"$1"
}

# Windows: one folder's worth of files, no folder inside the zip.
win=$stage/win32
cmake --install build/windows --prefix "$win" >/dev/null
settle "$win"
(cd "$win" && find . -type f | sed 's|^\./||' | sort | zip -X -D -q -9 "$out/savedump-$version-win32.zip" -@)

# Linux tarball: the install tree of the program under one folder, with the
# record of the system packages it was built with.
# Its name says which processor it runs on.
tree=$stage/savedump-$version-Linux-$(dpkg-architecture -qDEB_HOST_GNU_CPU)
cmake --install build/linux --prefix "$tree" >/dev/null
builtWith "$tree/share/doc/savedump/BUILT-WITH"
settle "$tree"
tarball "$tree" "$out/$(basename "$tree").tar.gz"

# Debian package: built by dpkg-buildpackage in the source release just
# packed, as a distribution builds it (scripts/build-deb.sh); other
# DEB_BUILD_OPTIONS (nostrip, say) are passed on.
scripts/build-deb.sh "$source" ${DEB_BUILD_OPTIONS:-}
cp "$stage/savedump_$(dpkg-parsechangelog -l debian/changelog -SVersion)_$(dpkg-architecture -qDEB_HOST_ARCH).deb" "$out/"

# The page: the very file the browser tests open.
cp build/web/savedump.html "$out/savedump-$version-web.html"
touch -d "@$SOURCE_DATE_EPOCH" "$out/savedump-$version-web.html"

rm -rf "$stage"
(cd "$out" && sha256sum -- *.tar.gz *.zip *.deb *.html >SHA256SUMS)
cat "$out/SHA256SUMS"
