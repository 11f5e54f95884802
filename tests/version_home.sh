#!/usr/bin/env bash
# The version is written once, in CMakeLists.txt's project() (scripts/
# version.sh prints it); every text that must name it is held to it here:
# the manual page's title line and Debian's changelog. docs/ says <version>.
#   tests/version_home.sh SOURCE_DIR
set -euo pipefail
cd "$1"
version=$(scripts/version.sh)
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -n "$version" ]] || fail "scripts/version.sh prints no version"
grep -q "^\.TH SAVEDUMP 1 [0-9-]* \"savedump $version\" " packaging/savedump.1 ||
  fail "packaging/savedump.1's .TH line does not name savedump $version: $(head -1 packaging/savedump.1)"
head -1 debian/changelog | grep -q "^savedump ($version-[0-9]*) " ||
  fail "debian/changelog's newest entry is not of $version: $(head -1 debian/changelog)"
if grep -n "[0-9]\+\.[0-9]\+\.[0-9]\+-\(win32\|web\|Linux\)\|savedump-[0-9]\+\.[0-9]\+\.[0-9]\+\.tar\|savedump_[0-9]" docs/*.md; then
  fail "docs/ names a version where it should say <version>"
fi
echo "version $version: the manual page and Debian's changelog name it, and docs/ says <version>"
