#!/usr/bin/env bash
# Makes the packages users download, in build/packages/:
#   savedump-<version>-win32.zip     savedump.exe and its readme and licences (CR LF)
#   savedump-<version>-Linux.tar.gz  the Linux program, its manual page and docs
#   savedump_<version>_amd64.deb     the same as a Debian package
#   SHA256SUMS
# The programs are the very files the test trees built and tested (stripped
# at link). The same commit gives the same bytes in any folder: every time
# stamp is the commit's (SOURCE_DATE_EPOCH), and no owner, order or build path
# of this machine gets in.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh package

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
umask 022
version=$(sed -n 's/^project(savedump VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# A tree made here for packaging alone needs no tests; a test tree is reused.
for preset in linux windows; do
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

# Every file and folder gets the commit's time and plain modes.
settle() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  [[ -z "${2:-}" ]] || chmod 0755 "$2"
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

tarball() { # folder-to-pack archive
  tar -C "$(dirname "$1")" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$(basename "$1")" | gzip -9n >"$2"
}

# Windows: one folder's worth of files, no folder inside the zip.
win=$stage/win32
cmake --install build/windows --prefix "$win" >/dev/null
settle "$win" "$win/savedump.exe"
(cd "$win" && find . -type f | sed 's|^\./||' | sort | zip -X -D -q -9 "$out/savedump-$version-win32.zip" -@)

# Linux tarball: the install tree under one folder.
tree=$stage/savedump-$version-Linux
cmake --install build/linux --prefix "$tree" >/dev/null
settle "$tree" "$tree/bin/savedump"
tarball "$tree" "$out/savedump-$version-Linux.tar.gz"

# Debian package: the install tree under /usr, with Debian's own files.
deb=$stage/deb
cmake --install build/linux --prefix "$deb/usr" >/dev/null
doc=$deb/usr/share/doc/savedump
rm "$doc/LICENSE" "$doc/LGPL-2.1" # in Debian's place for them: the copyright file and common-licenses
cp packaging/debian/copyright "$doc/copyright"
gzip -9n <packaging/debian/changelog >"$doc/changelog.gz"
gzip -9n "$deb/usr/share/man/man1/savedump.1"
mkdir -p "$deb/usr/share/lintian/overrides" "$deb/DEBIAN"
cp packaging/debian/lintian-overrides "$deb/usr/share/lintian/overrides/savedump"
size=$(du -sk --apparent-size "$deb/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$size/" packaging/debian/control.in >"$deb/DEBIAN/control"
(cd "$deb" && find usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
settle "$deb" "$deb/usr/bin/savedump"
dpkg-deb --root-owner-group -Zxz -z9 --build "$deb" "$out/savedump_${version}_amd64.deb" >/dev/null

rm -rf "$stage"
(cd "$out" && sha256sum -- *.zip *.tar.gz *.deb >SHA256SUMS)
cat "$out/SHA256SUMS"
