#!/usr/bin/env bash
# Builds kestrova.exe a second time from the same tree in another build folder and compares it
# (and its debug file) byte for byte with the first build's.
# Usage: reproducible.sh <source> <first build folder> <second build folder> <toolchain> <deps prefix>
set -euo pipefail
src="$1" first="$2" second="$3" toolchain="$4" deps="$5"
# Compiled again for real: objects from the compiler cache would only compare the first build with
# itself.
export CCACHE_DISABLE=1
rm -rf "$second"
cmake -S "$src" -B "$second" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DKESTROVA_WIN_DEPS="$deps" >/dev/null
cmake --build "$second" --target kestrova -j2 >"$second/build.log" 2>&1 || { tail -n 50 "$second/build.log"; exit 1; }
failed=0
for f in kestrova.exe kestrova.exe.debug; do
  if cmp "$first/$f" "$second/$f"; then
    echo "same bytes: $f ($(stat -c %s "$first/$f") bytes)"
  else
    echo "FAILED: $f differs between $first and $second"
    failed=1
  fi
done
[ $failed -eq 0 ] && rm -rf "$second"
exit $failed
