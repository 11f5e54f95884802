#!/usr/bin/env bash
# Unpacks Debian's own source of zlib, the newest version the machine's
# package sources give, into FOLDER/source, and writes that version to
# FOLDER/version: the page's program is compiled with it (the web build runs
# this when it configures). Where a version's files can't be fetched (an
# archive's mirror may keep a suite's binary packages only), the next older
# one is taken, and said.
#   scripts/zlib-source.sh FOLDER
#
# The machine's apt lists binary packages only, so the sources are asked for
# with an apt configuration of this script's own, in FOLDER: the machine's
# own package sources (the security suite's included) as source lists, and a
# lists folder and a cache of its own. The machine's apt configuration and
# lists stay as they were, and no root is needed. apt checks the source
# package's files against the archive's signed index, as it checks a binary
# one; dpkg-source then checks them against the .dsc, whose own signature
# (a Debian developer's) it can't check without Debian's developer keyrings,
# and says so.
# Needs apt and dpkg-source (dpkg-dev).
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 FOLDER" >&2; exit 2; }
folder=$(realpath -m "$1")
rm -rf "$folder"
apt="$folder/apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$folder/download"

# Each source of the machine's as a source list: the deb822 files' "Types:"
# and the one-line lists' "deb" lines.
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$apt/sources.list.d/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $file ]] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >"$apt/sources.list.d/$(basename "$file").list"
done

options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
  # Its own folders belong to whoever runs this, so apt fetches as that user
  # rather than as its sandbox user, who could not write to them.
  -o "APT::Sandbox::User=$(id -un)")
apt-get "${options[@]}" update -qq >&2
mapfile -t versions < <(apt-cache "${options[@]}" showsrc zlib | sed -n "s/^Version: //p" | sort -u | sort -r -V)
for version in "${versions[@]}"; do
  rm -f "$folder"/download/*
  # A version that can't be fetched is said once below, not in apt's words
  # (kept in FOLDER/fetch.log), unless none can.
  if (cd "$folder/download" && apt-get "${options[@]}" source --download-only -qq "zlib=$version" >>"$folder/fetch.log" 2>&1); then
    # The newest listed version, for the release check to name where it is
    # not the one taken: a newer one is usually a security update.
    echo "${versions[0]}" >"$folder/newest"
    [[ $version == "${versions[0]}" ]] || echo "zlib-source.sh: taking zlib $version: ${versions[0]} can't be fetched" >&2
    dpkg-source -x "$folder"/download/zlib_*.dsc "$folder/source" >&2
    echo "$version" >"$folder/version"
    exit 0
  fi
done
cat "$folder/fetch.log" >&2
echo "zlib-source.sh: no source of zlib can be fetched from the machine's package sources" >&2
exit 1
