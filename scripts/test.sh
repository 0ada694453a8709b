#!/usr/bin/env bash
# Installs what is missing, checks the code's formatting and lint (scripts/style.sh), builds, and
# runs every test through ctest:
#   1. the portable libraries and their unit tests under AddressSanitizer + UBSan (build-asan/),
#   2. the whole program: unit, shell, page (Chromium), service and end-to-end tests (build/),
#   3. the Windows build (MinGW-w64, build-win/): kestrova.exe, its installer and every portable
#      unit test, run under Wine, plus the Windows backend's and the installer's own tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
source "$(dirname "${BASH_SOURCE[0]}")/win-deps.sh"
root="$(kv_root)"

kv_install_apt
kv_install_npm "$root"

if [ ! -d "$root/../shared/testdata" ]; then
  echo "note: ../shared/testdata is absent; the conformance tests will skip"
fi

echo "== style (clang-format, ESLint) =="
"$root/scripts/style.sh" --check

echo "== sanitizer build (unit tests) =="
kv_build "$root" "$root/build-asan" -DKESTROVA_UNIT_ONLY=ON -DKESTROVA_SANITIZE=ON
(cd "$root/build-asan" && ctest --output-on-failure -j2)

echo "== full build =="
kv_build "$root" "$root/build"
(cd "$root/build" && ctest --output-on-failure)

echo "== Windows build (MinGW-w64, tests under Wine) =="
win_start=$SECONDS
kv_win_deps "$root/build-win-deps"
echo "Windows dependencies ready after $((SECONDS - win_start)) s"
kv_build "$root" "$root/build-win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
         -DKESTROVA_WIN_DEPS="$root/build-win-deps/prefix"
echo "Windows build done after $((SECONDS - win_start)) s; its tests follow (ctest's total time closes the run)"
cd "$root/build-win"
ctest --output-on-failure -j2
