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

# Each phase says how long it took, and the run ends with the list: the longest phase is the one to
# look at first.
phases=()
phase_start=$SECONDS
phase_name=""
kv_phase() {
  if [ -n "$phase_name" ]; then
    phases+=("$(printf '%5d s  %s' $((SECONDS - phase_start)) "$phase_name")")
    echo "-- $phase_name: $((SECONDS - phase_start)) s"
  fi
  phase_name="$1"
  phase_start=$SECONDS
  [ -n "$1" ] && echo "== $1 =="
  return 0
}

kv_phase "install"

kv_install_apt
kv_install_npm "$root"

if [ ! -d "$root/../shared/testdata" ]; then
  echo "note: ../shared/testdata is absent; the conformance tests will skip"
fi

kv_phase "style (clang-format, ESLint, black, flake8)"
"$root/scripts/style.sh" --check

kv_phase "sanitizer build"
kv_build "$root" "$root/build-asan" -DKESTROVA_UNIT_ONLY=ON -DKESTROVA_SANITIZE=ON
kv_phase "sanitizer unit tests"
(cd "$root/build-asan" && ctest --output-on-failure -j2)

kv_phase "full build"
# The portable unit tests ran in the sanitizer build above, and run again under Wine below.
kv_build "$root" "$root/build" -DKESTROVA_PORTABLE_TESTS=OFF
# Two at a time: the end-to-end tests take turns among themselves (each runs the whole program),
# beside the others; the package test, which installs into the system, runs alone.
kv_phase "Linux tests (unit, shell, page, service, end to end)"
(cd "$root/build" && ctest --output-on-failure -j2)

kv_phase "Windows dependencies"
kv_win_deps "$root/build-win-deps"
kv_phase "Windows build (MinGW-w64)"
kv_build "$root" "$root/build-win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
         -DKESTROVA_WIN_DEPS="$root/build-win-deps/prefix"
kv_phase "Windows tests (Wine)"
(cd "$root/build-win" && ctest --output-on-failure -j2)
kv_phase ""
echo "== where the time went =="
printf '%s\n' "${phases[@]}"
echo "in all: $SECONDS s"
