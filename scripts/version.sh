#!/usr/bin/env bash
# Prints the project's version, which CMakeLists.txt's project() holds: the
# one place it is written.
set -euo pipefail
cd "$(dirname "$0")/.."
sed -n 's/^project(savedump VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
