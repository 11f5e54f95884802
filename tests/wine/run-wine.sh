#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests, on any kernel:
#   tests/wine/run-wine.sh LOADER PROGRAM [ARGUMENTS...]
# LOADER is /usr/lib/wine/wine (32-bit) or /usr/lib/wine/wine64. WINEPREFIX
# and WINEDEBUG come from the caller.
#
# Every run is made without address-space randomisation (setarch -R). The
# kernel places a non-PIE program's heap anywhere in up to 1 GiB above its
# image, and Debian's Wine loaders are non-PIE (wine64 at 0x7d000000): now
# and then that heap covers 0x7ffe0000, where Wine must map the shared user
# data page, and Wine ends before the program starts ("failed to map the
# shared user data", status 1, nothing else said under WINEDEBUG=-all). The
# tests' Wine command keeps err+virtual on, so such a start names itself.
#
# Where the kernel runs no 32-bit programs, the 32-bit loader runs under
# qemu's user-mode emulation instead, with nothing changed machine-wide: a
# private user and mount namespace mounts its own binfmt_misc (Linux 6.7 and
# later allow that) and hands i386 programs to qemu-i386-static there, and
# every 32-bit process gets the preload library in qemu_wine_fixes.c (built
# here on first use, beside the Wine prefix) for the gaps of qemu's user mode
# that Wine falls into. The Windows program sees SAVEDUMP_EMULATED_CPU=qemu,
# so that a test of what emulation can't do (floating-point traps) can say
# so and step aside.
#
# The prefix and its server are made here too, on first use, by whichever
# of the tests' Wine programs comes first (a test, ctest listing a test
# program's tests, a script), and only once (a lock): a prefix made by the
# program it first runs tells of its making on that program's standard
# error, which the tests compare byte for byte, and a server started by a
# test's program would hold that test's output open after it ends. The
# prefix is booted by the 64-bit loader, so that it serves 32-bit and
# 64-bit programs alike; the server stays a minute after its last program.
set -euo pipefail
loader=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
norandom=(setarch "$(uname -m)" -R)

: "${WINEPREFIX:?WINEPREFIX must be set}"
if [[ -z "${SAVEDUMP_WINE_BOOTING:-}" ]]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    wineserver -p60 9>&- </dev/null >/dev/null 2>&1 || true # one may run already
    if [[ ! -f "$WINEPREFIX/.booted" ]]; then
      SAVEDUMP_WINE_BOOTING=1 "${BASH_SOURCE[0]}" /usr/lib/wine/wine64 wineboot -i 9>&- </dev/null >/dev/null 2>&1
      touch "$WINEPREFIX/.booted"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# The 32-bit loader answers --version where the kernel runs it. Otherwise
# the 64-bit loader runs in the namespace too: to make a prefix that serves
# 32-bit programs, it starts 32-bit Wine programs itself.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  exec "${norandom[@]}" "$loader" "$@"
fi

# The preload library: 32-bit, with an empty 64-bit twin under the same
# name, since the 64-bit children of Wine (its server) inherit LD_PRELOAD
# and would otherwise complain of a library of the wrong class. ld.so picks
# the one of its own kind through $LIB.
fixes=$(dirname "$WINEPREFIX")/qemu-wine-fixes
case "$fixes" in
  *[[:space:],:]*) echo "run-wine.sh: $fixes: a path with blanks, commas or colons can't be preloaded" >&2; exit 125 ;;
esac
source_file=$here/qemu_wine_fixes.c
library=$fixes/lib/i386-linux-gnu/libqemu-wine-fixes.so
if [[ ! -f "$library" || "$source_file" -nt "$library" ]]; then
  mkdir -p "$fixes/lib/i386-linux-gnu" "$fixes/lib/x86_64-linux-gnu"
  (
    flock 9
    if [[ ! -f "$library" || "$source_file" -nt "$library" ]]; then
      gcc -m32 -O2 -Wall -Wextra -Werror -shared -fPIC -o "$library.new" "$source_file" -ldl -lpthread
      echo 'void savedump_qemu_wine_fixes_not_needed(void) {}' |
        gcc -x c -O2 -shared -fPIC -o "$fixes/lib/x86_64-linux-gnu/libqemu-wine-fixes.so" -
      mv "$library.new" "$library"
    fi
  ) 9>"$fixes.lock"
fi

# The magic and mask are the usual ones for i386 ELF programs (those of
# Debian's qemu-user-binfmt); flag F opens the emulator now, so it serves
# inside the namespace whatever is mounted there later.
register=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'
export QEMU_SET_ENV="LD_PRELOAD=$fixes/\$LIB/libqemu-wine-fixes.so"
[[ "$loader" != */wine ]] || export SAVEDUMP_EMULATED_CPU=qemu
exec "${norandom[@]}" unshare --user --map-current-user --keep-caps --mount --propagation private -- \
  sh -c 'mount -t binfmt_misc none /proc/sys/fs/binfmt_misc && printf "%s" "$0" >/proc/sys/fs/binfmt_misc/register && exec "$@"' \
  "$register" "$loader" "$@"
