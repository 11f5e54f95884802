#!/usr/bin/env bash
# A build tree configured again from nothing when the system packages it was
# built with have changed, and only then. Runs scripts/configure.sh on a copy
# of the project in a folder of its own, with the linux preset and no tests
# to configure, so that it is quick and needs no more than the Linux tree
# does.
#   tests/configure_record_test.sh SOURCE_DIR
set -euo pipefail
source=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp -r "$source"/{CMakeLists.txt,CMakePresets.json,cmake,debian,packaging,scripts,src,LICENSE,THIRD-PARTY-NOTICES} "$dir/"
cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }
tree=build/linux
libc="libc6-dev:$(dpkg --print-architecture)"

scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
[[ ! -s said ]] || fail "a first configure said: $(cat said)"
[[ -s $tree/system-packages.txt ]] || fail "no record written"
grep -q "^package $libc: " $tree/system-packages.txt || fail "the record names no libc6-dev"
touch $tree/marker

scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
[[ ! -s said ]] || fail "an unchanged machine said: $(cat said)"
[[ -e $tree/marker ]] || fail "an unchanged machine's tree was configured from nothing"

# As if zlib's headers had been installed after the tree was configured:
# nothing built is stale, and the record is brought up to date.
sed -i "s/^\\(package zlib1g-dev\\(:[a-z0-9]*\\)\\?: \\).*/\\1not installed/" $tree/system-packages.txt
grep -q "^package zlib1g-dev\\(:[a-z0-9]*\\)\\?: not installed$" $tree/system-packages.txt || fail "the record names no zlib1g-dev"
# And strace as dpkg names a package it has never heard of.
sed -i "s/^package strace\\(:[a-z0-9]*\\)\\?: .*/dpkg-query: no packages found matching strace/" $tree/system-packages.txt
grep -qx "dpkg-query: no packages found matching strace" $tree/system-packages.txt || fail "the record names no strace"
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
[[ ! -s said ]] || fail "a package installed since said: $(cat said)"
[[ -e $tree/marker ]] || fail "a package installed since configured the tree from nothing"
scripts/configure.sh --check linux || fail "--check: the record was not brought up to date"

# As after apt upgraded the C library's headers and archives.
sed -i "s/^\\(package $libc: \\).*/\\1an older version/" $tree/system-packages.txt
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
grep -qx "$tree was built with other system packages: configuring it again" said || fail "said: $(cat said)"
[[ ! -e $tree/marker ]] || fail "the tree was not configured from nothing"
[[ -f $tree/CMakeCache.txt ]] || fail "the tree was not configured again"
grep -q "^package $libc: an older version" $tree/system-packages.txt && fail "the old record was kept"
scripts/configure.sh --check linux || fail "--check: the new record does not match the machine"

# A tree its preset alone configured (cmake --workflow), with no record.
rm -rf $tree
cmake --preset linux -DSAVEDUMP_TESTS=OFF >/dev/null
touch $tree/marker
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
[[ ! -s said ]] || fail "a tree the preset made said: $(cat said)"
[[ -e $tree/marker ]] || fail "a tree the preset made was configured from nothing"
[[ -s $tree/system-packages.txt ]] || fail "a tree the preset made was not recorded"

# As if packages were unpacked after that tree was first configured.
rm $tree/system-packages.txt
touch -d @1 $tree/CMakeFiles/*/CMakeSystem.cmake
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
grep -qx "$tree was built with other system packages: configuring it again" said || fail "said: $(cat said)"
[[ ! -e $tree/marker ]] || fail "a tree older than the machine's packages was not configured from nothing"
echo "a changed record configures the tree from nothing; an unchanged one, one changed only by packages installed since, or a preset's tree no package is newer than, does not"
