#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest:
#   1. the portable libraries and their unit tests under AddressSanitizer + UBSan (build-asan/),
#   2. the whole program: unit, shell, page (Chromium), service and end-to-end tests (build/).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
root="$(kv_root)"

kv_install_apt
kv_install_npm "$root"

if [ ! -d "$root/../shared/testdata" ]; then
  echo "note: ../shared/testdata is absent; the conformance tests will skip"
fi

echo "== sanitizer build (unit tests) =="
kv_build "$root" "$root/build-asan" -DKESTROVA_UNIT_ONLY=ON -DKESTROVA_SANITIZE=ON
(cd "$root/build-asan" && ctest --output-on-failure -j2)

echo "== full build =="
kv_build "$root" "$root/build"
cd "$root/build"
ctest --output-on-failure
