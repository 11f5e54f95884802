#!/usr/bin/env bash
# Builds the .deb from an unpacked source release, as a distribution does but
# without its tests (the test command runs them on the same program, in the
# linux-shared tree), and with the changelog's time stamps, as anyone who
# runs dpkg-buildpackage there gets them. The .deb lands beside the folder;
# dpkg-buildpackage's output goes to build-deb.log there, and its end is shown
# when it fails.
#   scripts/build-deb.sh SOURCE_RELEASE_FOLDER [DEB_BUILD_OPTIONS...]
set -euo pipefail
folder=$1
shift
log=$(dirname "$folder")/build-deb.log
if ! (cd "$folder" && env -u SOURCE_DATE_EPOCH DEB_BUILD_OPTIONS="nocheck $*" DEB_BUILD_PROFILES=nocheck \
  dpkg-buildpackage -us -uc -b) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "build-deb.sh: dpkg-buildpackage failed in $folder" >&2
  exit 1
fi
