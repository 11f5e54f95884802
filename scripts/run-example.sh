#!/usr/bin/env bash
# Builds savedump, runs it in a scratch folder on the shipped example save
# file, and shows the report it writes. Installs only what the program needs
# (the compiler, CMake, Ninja and zlib), and configures the Linux tree
# without its tests, which `cmake --workflow --preset linux` builds again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh program
scripts/configure.sh linux -DSAVEDUMP_TESTS=OFF
cmake --build --preset linux --target savedump >/dev/null
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp examples/savedata "$folder/"
(cd "$folder" && "$OLDPWD/build/linux/savedump")
cat "$folder/save.txt"
