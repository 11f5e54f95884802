#!/usr/bin/env bash
# A build tree configured again from nothing (cmake --fresh) when the
# compilers or system packages it was built with have changed, and only
# then, saying so; configured by hand, such a tree stops and names the
# command, and nothing of it is removed. Runs on a copy of the project in a
# folder of its own, with the linux preset and no tests to configure, so
# that it is quick and needs no more than the Linux tree does. Last, a
# configure that asks for the tests where GoogleTest is not to be found
# stops and names the command that installs it.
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
# CMakeFiles/ is what --fresh starts again (the objects are there); a file
# beside it stands for what the tree holds besides, which stays.
mark() { touch $tree/CMakeFiles/marker $tree/kept; }

scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
[[ ! -s said ]] || fail "a first configure said: $(cat said)"
[[ -s $tree/system-packages.txt ]] || fail "no record written"
grep -q "^package $libc: " $tree/system-packages.txt || fail "the record names no libc6-dev"
grep -q "^compiler g++: " $tree/system-packages.txt || fail "the record names no compiler"
mark

scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
[[ ! -s said ]] || fail "an unchanged machine said: $(cat said)"
[[ -e $tree/CMakeFiles/marker ]] || fail "an unchanged machine's tree was configured from nothing"

# As if zlib's headers had been installed after the tree was configured:
# nothing built is stale, and the record is brought up to date.
sed -i "s/^\\(package zlib1g-dev\\(:[a-z0-9]*\\)\\?: \\).*/\\1not installed/" $tree/system-packages.txt
grep -q "^package zlib1g-dev\\(:[a-z0-9]*\\)\\?: not installed$" $tree/system-packages.txt || fail "the record names no zlib1g-dev"
# And strace as dpkg names a package it has never heard of.
sed -i "s/^package strace\\(:[a-z0-9]*\\)\\?: .*/dpkg-query: no packages found matching strace/" $tree/system-packages.txt
grep -qx "dpkg-query: no packages found matching strace" $tree/system-packages.txt || fail "the record names no strace"
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
[[ ! -s said ]] || fail "a package installed since said: $(cat said)"
[[ -e $tree/CMakeFiles/marker ]] || fail "a package installed since configured the tree from nothing"
scripts/configure.sh --check linux || fail "--check: the record was not brought up to date"

# As after apt upgraded the C library's headers and archives: configured by
# hand, the tree stops, names the command and keeps all it has.
sed -i "s/^\\(package $libc: \\).*/\\1an older version/" $tree/system-packages.txt
scripts/configure.sh --check linux && fail "--check: a changed record was taken as current"
cmake --preset linux -DSAVEDUMP_TESTS=OFF >said 2>&1 && fail "configured by hand, a changed tree did not stop"
grep -q "package $libc: an older version" said || fail "configured by hand, the change is not named: $(cat said)"
tr -s ' \n' ' ' <said | grep -q "cmake --workflow --preset linux --fresh" || fail "no command named: $(cat said)"
[[ -e $tree/CMakeFiles/marker ]] || fail "configured by hand, the tree was changed"
# The scripts' way configures it from nothing, saying so.
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
grep -qx "$tree was built with other compilers or system packages: configuring it from nothing (cmake --fresh)" said ||
  fail "said: $(cat said)"
grep -qx "  package $libc: an older version" said || fail "the change is not named: $(cat said)"
[[ ! -e $tree/CMakeFiles/marker ]] || fail "the tree was not configured from nothing"
[[ -e $tree/kept ]] || fail "the tree's other files were removed"
[[ -f $tree/CMakeCache.txt ]] || fail "the tree was not configured again"
grep -q "^package $libc: an older version" $tree/system-packages.txt && fail "the old record was kept"
scripts/configure.sh --check linux || fail "--check: the new record does not match the machine"

# A compiler of another version, as its record names it.
mark
sed -i "s/^\\(compiler g++: \\).*/\\1g++ (Debian 1.0-1) 1.0/" $tree/system-packages.txt
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
grep -q "configuring it from nothing (cmake --fresh)" said || fail "a new compiler said: $(cat said)"
[[ ! -e $tree/CMakeFiles/marker ]] || fail "a new compiler's tree was not configured from nothing"

# A tree its preset alone configured (cmake --workflow, say) has its record.
rm -rf $tree
cmake --preset linux -DSAVEDUMP_TESTS=OFF >/dev/null
mark
[[ -s $tree/system-packages.txt ]] || fail "a tree the preset made was not recorded"
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF 2>said
[[ ! -s said ]] || fail "a tree the preset made said: $(cat said)"
[[ -e $tree/CMakeFiles/marker ]] || fail "a tree the preset made was configured from nothing"

# The tests asked for where GoogleTest can't be found (hidden from CMake's
# search, as on a machine without libgtest-dev): the configure stops and
# names the command that installs it.
cmake --preset linux -B build/no-gtest -DSAVEDUMP_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >said 2>&1 &&
  fail "the tests asked for without GoogleTest: the configure went on"
tr -s ' \n' ' ' <said | grep -q "Install what they need with: scripts/install-deps.sh " || fail "said: $(cat said)"
echo "a changed record configures the tree from nothing with --fresh, saying so, and stops one configured by hand;" \
  "an unchanged one, or one changed only by packages installed since, does not; no GoogleTest names its install"
