#!/usr/bin/env bash
# Checks the shipped Windows program against the oldest systems players keep:
# Windows XP SP3 on a Pentium Pro / Pentium II-class processor. It must be a
# 32-bit (PE32, i386) console program, not large-address-aware, that asks for
# no later Windows in its header, imports only functions XP SP3 has, and uses
# no MMX or SSE instruction. It also carries its version information
# (Properties > Details). Every problem found is named, not only the first.
#   tests/check_windows_exe.sh TRIPLE EXE VERSION      (TRIPLE: i686-w64-mingw32)
set -euo pipefail
triple=$1
exe=$2
version=$3
headers=$("$triple-objdump" -p "$exe")

problems=()
problem() { problems+=("$*"); }

grep -q 'file format pei-i386' <<<"$headers" || problem "not an i386 PE file"
grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" || problem "not PE32"
grep -Eq '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' <<<"$headers" || problem "not a console program"
# The 1 GiB end-to-end case expects the 2 GiB address space of a program
# without the flag.
! grep -q 'large address aware' <<<"$headers" || problem "marked large-address-aware"
# Stripped when linked: what the tests run is what the zip holds.
! "$triple-objdump" -h "$exe" | grep -q '\.debug_' || problem "carries debug information"

# Windows XP is 5.1: the loader refuses an image whose header asks for a
# later operating system or subsystem version.
for field in OSystem Subsystem; do
  major=$(awk -v f="Major${field}Version" '$1 == f { print $2 }' <<<"$headers")
  minor=$(awk -v f="Minor${field}Version" '$1 == f { print $2 }' <<<"$headers")
  if [[ -z "$major" || -z "$minor" ]] || ((major > 5 || (major == 5 && minor > 1))); then
    problem "its header asks for ${field/OSystem/operating system} version ${major:-?}.${minor:-?}, above Windows XP's 5.1"
  fi
done

# The version resource's strings are UTF-16.
"$triple-strings" -el "$exe" | grep -qx "$version" || problem "no version information for $version"

# "DLL function" for every imported function: the rows under a DLL's name
# that begin with an address and end with the name (binutils 2.40 writes
# "vma hint name", 2.44 "vma <none> hint name").
imports=$(awk '/DLL Name:/ { dll = tolower($3); next }
               dll && NF >= 3 && $1 ~ /^[0-9a-f]+$/ && $NF ~ /^[A-Za-z_]/ { print dll, $NF }
               /^$/ { dll = "" }' <<<"$headers")
[[ -n "$imports" ]] || problem "no imports found"

# KERNEL32 and msvcrt: each function must be in the list of that DLL's
# exports on Windows XP SP3. MinGW-w64's headers are no proof: they declare
# GetSystemTimePreciseAsFileTime (Windows 8), ReOpenFile, GetThreadId and
# others from Vista on even for _WIN32_WINNT 0x0501.
# Source of the lists: Microsoft's documentation of each function, whose
# "Minimum supported client" is Windows 2000 Professional or Windows XP (or
# which predates the field), and for msvcrt the DLL of XP SP3. A new import
# joins a list only after it has been checked there.
xp_kernel32=(AddVectoredExceptionHandler CloseHandle CreateEventA CreateEventW CreateFileA CreateFileW CreateMutexA
  CreateMutexW CreateSemaphoreA CreateSemaphoreW DeleteCriticalSection DeleteFileA DuplicateHandle EnterCriticalSection
  ExitProcess ExitThread FlushConsoleInputBuffer FlushFileBuffers FormatMessageA FormatMessageW FreeLibrary GetACP GetCommandLineA
  GetCommandLineW GetConsoleMode GetConsoleOutputCP GetConsoleScreenBufferInfo GetCurrentProcess GetCurrentProcessId GetCurrentThread
  GetCurrentThreadId GetEnvironmentVariableA GetEnvironmentVariableW GetFileAttributesA GetFileAttributesW
  GetFileInformationByHandle GetFileSize GetFileType GetLastError GetModuleFileNameA GetModuleFileNameW
  GetModuleHandleA GetModuleHandleW GetProcAddress GetProcessHeap GetStartupInfoA GetStartupInfoW GetStdHandle
  GetSystemInfo GetSystemTimeAsFileTime GetThreadContext GetTickCount GetVersion GetVersionExA GetVersionExW HeapAlloc HeapFree
  HeapReAlloc HeapSize InitializeCriticalSection InitializeCriticalSectionAndSpinCount InterlockedCompareExchange
  InterlockedDecrement InterlockedExchange InterlockedIncrement IsDBCSLeadByte IsDBCSLeadByteEx
  IsDebuggerPresent LeaveCriticalSection LoadLibraryA LoadLibraryW LocalAlloc LocalFree LockFile LockFileEx
  MoveFileA MoveFileExA MultiByteToWideChar QueryPerformanceCounter QueryPerformanceFrequency RaiseException ReadConsoleInputA ReadFile
  ReleaseMutex ReleaseSemaphore ResetEvent ResumeThread SetConsoleCtrlHandler SetEndOfFile SetEvent
  SetFilePointer SetLastError SetUnhandledExceptionFilter Sleep SuspendThread TerminateProcess TlsAlloc TlsFree
  TlsGetValue TlsSetValue TryEnterCriticalSection UnhandledExceptionFilter UnlockFile UnlockFileEx VirtualAlloc VirtualFree
  VirtualProtect VirtualQuery WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte WriteConsoleA
  WriteConsoleW WriteFile)
xp_msvcrt=(__getmainargs __initenv __mb_cur_max __p__acmdln __p__commode __p__fmode __set_app_type
  __setusermatherr _amsg_exit _cexit _close _errno _initterm _iob _onexit _read abort atoi calloc exit
  fprintf fputc fputs free fwrite getenv localeconv malloc memchr memcmp memcpy memmove memset realloc
  setlocale signal strchr strcmp strerror strlen strncmp strtoul vfprintf wcslen)
xp_kernel32=" ${xp_kernel32[*]} "
xp_msvcrt=" ${xp_msvcrt[*]} "
while read -r dll function; do
  [[ -n "$dll" ]] || continue
  case "$dll" in
    kernel32.dll) [[ "$xp_kernel32" == *" $function "* ]] || problem "imports KERNEL32 $function, not known on Windows XP SP3" ;;
    msvcrt.dll) [[ "$xp_msvcrt" == *" $function "* ]] || problem "imports msvcrt $function, not known on Windows XP SP3" ;;
    *) problem "imports $dll, which is not a DLL of every Windows" ;;
  esac
done <<<"$imports"

# The processor floor: cmov and the other P6 instructions are allowed (the
# toolchain's own start-up code has them), MMX and SSE are not. Any use of
# their registers, or of the SSE instructions that name none, is one.
simd=$("$triple-objdump" -d --no-show-raw-insn "$exe" |
  grep -E '%x?mm[0-9]|%[yz]mm[0-9]|[[:space:]](emms|femms|sfence|lfence|mfence|prefetch[a-z0-9]*|movnt[a-z]*|clflush|ldmxcsr|stmxcsr|maskmovq)([[:space:]]|$)' || true)
[[ -z "$simd" ]] || problem "uses MMX or SSE ($(wc -l <<<"$simd") instructions), which a Pentium Pro lacks; the first: $(head -n 1 <<<"$simd" | tr -s '\t ' ' ')"

if ((${#problems[@]} > 0)); then
  for found in "${problems[@]}"; do echo "FAIL: $exe: $found" >&2; done
  exit 1
fi
echo "$exe: PE32 i386 console program for Windows 5.1 and later, no MMX or SSE, $(wc -l <<<"$imports") imports, all on Windows XP SP3:"
awk '{ a[$1] = a[$1] " " $2 } END { for (d in a) print " ", d ":" a[d] }' <<<"$imports"
