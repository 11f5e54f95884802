#!/usr/bin/env bash
# Makes the packages users download: a .zip with savedump.exe and a short
# readme for Windows players, and a .tar.gz and a .deb for Linux.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
cmake --preset linux >/dev/null
cmake --build --preset linux --target savedump
(cd build/linux && cpack)
cmake --preset windows >/dev/null
cmake --build --preset windows --target savedump
(cd build/windows && cpack)
ls -l build/linux/savedump*.deb build/linux/savedump*.tar.gz build/windows/savedump*.zip
