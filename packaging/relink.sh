#!/bin/sh
# Links the static savedump again from its own object files (main.o,
# libsavedump_core.a) and the zlib archive it was built with (libz.a), all
# beside this script, against the GNU C Library whose libc.a, libm.a, crt1.o,
# crti.o and crtn.o are in FOLDER: a modified C library, say. The GCC runtime
# comes from the g++ that runs it: GCC 12, as the release was built with
# (the file BUILT-WITH names the versions).
#   ./relink.sh [FOLDER [OUTPUT]]     FOLDER: /usr/lib/x86_64-linux-gnu
#                                     OUTPUT: savedump, in this folder
# Against the C library the release was built with, the result is the
# shipped program byte for byte.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
libc=${1:-/usr/lib/x86_64-linux-gnu}
output=${2:-$here/savedump}
${CXX:-g++} -static -s -B"$libc/" -L"$libc" "$here/main.o" "$here/libsavedump_core.a" "$here/libz.a" -o "$output"
