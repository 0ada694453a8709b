#!/usr/bin/env bash
# Checks a built Windows program's PE header: GUI subsystem (with --gui), no MinGW runtime DLLs
# among its imports, so it starts on a bare Windows without them, and the loader's protections:
# ASLR with a 64-bit address space (DYNAMIC_BASE, HIGH_ENTROPY_VA) and DEP (NX_COMPAT). With
# --canaries, that stack canaries were compiled in (read from the symbols, where still there). With
# --known-dlls, that it imports only the loader's known DLLs (taken from System32 whatever lies beside
# the program; the others are found there at run time, shell/win/system_library.h). With
# --release also what users get: Terminal Server aware, no link timestamp, no debug sections (they
# live in the .debug file the program names), and none of the given build folders inside.
# Usage: check_pe.sh <objdump> <program.exe> [--gui] [--canaries] [--known-dlls] [--release <build folder>...]
set -u
objdump="$1" exe="$2"
shift 2
want_gui="" want_canaries="" want_known="" release=0 folders=()
while [ $# -gt 0 ]; do
  case "$1" in
    --gui) want_gui="--gui" ;;
    --canaries) want_canaries="--canaries" ;;
    --known-dlls) want_known="--known-dlls" ;;
    --release) release=1 ;;
    *) folders+=("$1") ;;
  esac
  shift
done
headers="$("$objdump" -p "$exe")" || { echo "cannot read $exe"; exit 1; }
failed=0
subsystem="$(printf '%s\n' "$headers" | sed -n 's/^Subsystem[[:space:]]*//p')"
echo "subsystem: $subsystem"
if [ "$want_gui" = "--gui" ] && ! printf '%s' "$subsystem" | grep -q '(Windows GUI)'; then
  echo "FAILED: not a GUI-subsystem program"
  failed=1
fi
mapfile -t dlls < <(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | sort -u)
echo "imports: ${dlls[*]}"
[ ${#dlls[@]} -gt 0 ] || { echo "FAILED: no import table found"; failed=1; }
for dll in "${dlls[@]}"; do
  # MinGW's runtime DLLs: libstdc++-6, libgcc_s_seh-1, libwinpthread-1, libssp-0, libatomic-1, ...
  if printf '%s' "$dll" | grep -qiE '^lib.*\.dll$|mingw|pthread|gcc|stdc\+\+'; then
    echo "FAILED: imports the MinGW runtime DLL $dll"
    failed=1
  fi
done
# Windows 10's KnownDLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs), and
# ntdll, which is always the system's.
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt normaliz
  nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32 "
if [ "$want_known" = "--known-dlls" ]; then
  for dll in "${dlls[@]}"; do
    base="$(printf '%s' "$dll" | tr 'A-Z' 'a-z')"
    base="${base%.dll}"
    if ! printf '%s' "$known" | tr '\n' ' ' | grep -q " $base "; then
      echo "FAILED: imports $dll, which is not a known DLL (a copy beside the program would be loaded)"
      failed=1
    fi
  done
fi
characteristics="$(printf '%s\n' "$headers" | sed -n 's/^DllCharacteristics[[:space:]]*//p')"
echo "DllCharacteristics: $characteristics"
for flag in 20:HIGH_ENTROPY_VA 40:DYNAMIC_BASE 100:NX_COMPAT; do
  if [ -z "$characteristics" ] || [ $(( 0x$characteristics & 0x${flag%%:*} )) -eq 0 ]; then
    echo "FAILED: DllCharacteristics lacks ${flag#*:}"
    failed=1
  fi
done
symbols="$("$objdump" -t "$exe" 2>/dev/null)"
if [ "$want_canaries" = "--canaries" ] && printf '%s' "$symbols" | grep -q '^\['; then
  if printf '%s' "$symbols" | grep -q '__stack_chk_fail'; then
    echo "stack protector: yes"
  else
    echo "FAILED: no stack protector (__stack_chk_fail) in the program"
    failed=1
  fi
fi
if [ $release -eq 1 ]; then
  if ! printf '%s\n' "$headers" | grep -q 'TERMINAL_SERVICE_AWARE'; then
    echo "FAILED: not marked Terminal Server aware"
    failed=1
  fi
  stamp="$(printf '%s\n' "$headers" | sed -n 's/^Time\/Date[[:space:]]*//p')"
  echo "time stamp: $stamp"
  if ! printf '%s' "$stamp" | grep -q '1970'; then
    echo "FAILED: the link time is stamped into the header"
    failed=1
  fi
  sections="$("$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ {print $2}')"
  echo "sections:" $sections
  if printf '%s\n' "$sections" | grep -q '^\.debug'; then
    echo "FAILED: debug sections left in the program"
    failed=1
  fi
  if ! printf '%s\n' "$sections" | grep -qx '\.gnu_debuglink'; then
    echo "FAILED: the program does not name its debug file"
    failed=1
  fi
  for folder in "${folders[@]}"; do
    if grep -qaF "$folder" "$exe"; then
      echo "FAILED: the build folder $folder is named inside"
      failed=1
    fi
  done
fi
exit $failed
