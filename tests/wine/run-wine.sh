#!/usr/bin/env bash
# How the tests run a Windows program, and the one place that knows it (the
# Windows trees' CMAKE_CROSSCOMPILING_EMULATOR and the end-to-end suite's
# command both are this script):
#   tests/wine/run-wine.sh PROGRAM [ARGUMENTS...]
#   tests/wine/run-wine.sh --prepare    make the prefix, start its server, and end
# A PROGRAM file runs under the Wine loader of its kind, as its PE header
# says (32-bit or 64-bit); a name that is no file (reg, wineboot) is one of
# Wine's own programs, run by the 64-bit loader.
#
# Wine's settings are made here rather than taken from the caller: a
# WINEDEBUG or WINEPREFIX left in a developer's shell would otherwise land in
# the output the tests compare byte for byte, or in their own Wine. The
# prefix is build/wineprefix beside these sources, one per clone, shared by
# its trees. Wine says nothing but a start-up that fails for want of address
# space (err+virtual); a test that reads one of Wine's traces names its
# channels in SAVEDUMP_WINEDEBUG.
#
# Every run is made without address-space randomisation (setarch -R). The
# kernel places a non-PIE program's heap anywhere in up to 1 GiB above its
# image, and Debian's Wine loaders are non-PIE (wine64 at 0x7d000000): now
# and then that heap covers 0x7ffe0000, where Wine must map the shared user
# data page, and Wine ends before the program starts ("failed to map the
# shared user data", status 1, nothing else said under WINEDEBUG=-all). With
# err+virtual on, such a start names itself.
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
# The prefix and its server are made on first use, by whichever Wine program
# comes first (the test trees' wine-prefix fixture, ctest listing a test
# program's tests, a script), and only once (a lock): a prefix made by the
# program it first runs tells of its making on that program's standard
# error, which the tests compare byte for byte, and a server started by a
# test's program would hold that test's output open after it ends. The
# prefix is booted by the 64-bit loader, so that it serves 32-bit and 64-bit
# programs alike; the server stays a minute after its last program. The
# first program a fresh server runs starts the prefix's services
# (services.exe, winedevice.exe, rpcss.exe...), which keep that program's
# standard error open as long as the server lives: a test that compares
# it would wait a minute for its end. So where no server ran, one of
# Wine's own programs goes first, with nothing of the caller's.
#
# The prefix's display is X11 alone (the double-click rows' virtual display,
# or none). Wine 10 tries Wayland where X11 fails, and the first program to
# ask for a window (a failing run asks whose console it has) after the
# server started again would then get Wayland's complaint of a missing
# XDG_RUNTIME_DIR on its standard error.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
norandom=(setarch "$(uname -m)" -R)
prepare=false
if [[ "${1:-}" == --prepare ]]; then
  prepare=true
  set -- wineboot # not run: it only names the loader
fi
[[ $# -gt 0 ]] || { echo "usage: run-wine.sh PROGRAM [ARGUMENTS...] | --prepare" >&2; exit 125; }

export WINEPREFIX=$here/../../build/wineprefix
WINEPREFIX=$(realpath -m "$WINEPREFIX")
export WINEDEBUG=${SAVEDUMP_WINEDEBUG:--all,err+virtual}
export WINEDLLOVERRIDES=mscoree,mshtml= # no offer to install .NET or Gecko
unset WINEARCH WINELOADER WINESERVER WINEDLLPATH

# The machine field of a PE header: 14c (x86), 8664 (x86-64), or nothing
# for a file that is no Windows program.
pe_machine() {
  local header
  [[ -f "$1" && "$(head -c 2 "$1")" == MZ ]] || return 0
  header=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
  [[ "$(od -An -tx4 -j "$header" -N 4 "$1" | tr -d ' ')" == 00004550 ]] || return 0
  od -An -tx2 -j $((header + 4)) -N 2 "$1" | tr -d ' ' | sed 's/^0*//'
}
case "$(pe_machine "$1")" in
  14c) loader=/usr/lib/wine/wine ;;
  8664) loader=/usr/lib/wine/wine64 ;;
  *)
    if [[ -e "$1" ]]; then
      echo "run-wine.sh: $1: not a Windows program for x86 or x86-64" >&2
      exit 125
    fi
    loader=/usr/lib/wine/wine64
    ;;
esac

# The process number of this prefix's server, where one runs: the server
# works in a folder named for the prefix's device and inode.
prefix_server() {
  local folder pid
  folder=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  for pid in $(pgrep -x 'wineserver|wineserver64' || true); do
    if [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == */"$folder" ]]; then
      echo "$pid"
      return
    fi
  done
}

if [[ -z "${SAVEDUMP_WINE_BOOTING:-}" ]]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    running=$(prefix_server)
    wineserver -p60 9>&- </dev/null >/dev/null 2>&1 || true # one may run already
    if [[ ! -f "$WINEPREFIX/.prepared" ]]; then
      SAVEDUMP_WINE_BOOTING=1 "${BASH_SOURCE[0]}" wineboot -i 9>&- </dev/null >/dev/null 2>&1
      SAVEDUMP_WINE_BOOTING=1 "${BASH_SOURCE[0]}" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f \
        9>&- </dev/null >/dev/null 2>&1
      touch "$WINEPREFIX/.prepared"
    elif [[ -z "$running" ]]; then
      SAVEDUMP_WINE_BOOTING=1 "${BASH_SOURCE[0]}" reg query 'HKCU\Software\Wine\Drivers' 9>&- </dev/null >/dev/null 2>&1 ||
        true
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# The 32-bit loader answers --version where the kernel runs it. Otherwise
# the 64-bit loader runs in the namespace too: to make a prefix that serves
# 32-bit programs, it starts 32-bit Wine programs itself.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  ! $prepare || exit 0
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
! $prepare || exit 0
export QEMU_SET_ENV="LD_PRELOAD=$fixes/\$LIB/libqemu-wine-fixes.so"
[[ "$loader" != */wine ]] || export SAVEDUMP_EMULATED_CPU=qemu
exec "${norandom[@]}" unshare --user --map-current-user --keep-caps --mount --propagation private -- \
  sh -c 'mount -t binfmt_misc none /proc/sys/fs/binfmt_misc && printf "%s" "$0" >/proc/sys/fs/binfmt_misc/register && exec "$@"' \
  "$register" "$loader" "$@"
