#!/usr/bin/env bash
# Checks a built Windows program's PE header: GUI subsystem (with --gui), and no MinGW runtime
# DLLs among its imports, so it starts on a bare Windows without them.
# Usage: check_pe.sh <objdump> <program.exe> [--gui]
set -u
objdump="$1" exe="$2" want_gui="${3:-}"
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
exit $failed
