#!/usr/bin/env bash
# Makes docs/page.png, the README's picture of the page, from the page as it
# is now: build/web/savedump.html (built first where it is not), showing the
# example's report in Debian's Chromium, 1280 CSS px wide, the light scheme.
# The picture records what it was made from; the page's tests fail where
# the committed one was made from another page, and name this command.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/web/savedump.html ]] || { scripts/install-deps.sh web && cmake --workflow --preset web; }
# The tests' own drivers, at the versions their lockfile pins.
drivers=build/web/picture-drivers
if [[ ! -d $drivers/node_modules ]]; then
  mkdir -p "$drivers"
  cp tests/web/package.json tests/web/package-lock.json "$drivers/"
  (cd "$drivers" && npm ci --no-audit --no-fund --silent)
fi
NODE_PATH=$PWD/$drivers/node_modules node web/picture.js build/web/savedump.html docs/page.png
echo "docs/page.png made from build/web/savedump.html"
