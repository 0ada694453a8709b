#!/usr/bin/env bash
# Compiles everything outside the Linux backend with MinGW-w64, so the Windows backend can follow
# without touching the portable code. Usage: check_mingw.sh <source root> <generated headers>
set -euo pipefail
root="$1"
generated="$2"
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || { echo "MinGW-w64 g++ not installed"; exit 1; }

# Header-only dependencies the portable code uses; nothing else of the Linux system headers.
inc="$(mktemp -d)"
trap 'rm -rf "$inc"' EXIT
ln -s /usr/include/nlohmann "$inc/nlohmann"
ln -s /usr/include/brotli "$inc/brotli"

mapfile -t sources < <(cd "$root" && find commands host shell -maxdepth 1 -name '*.cpp' | sort)
failed=0
for src in "${sources[@]}"; do
  if ! "$cxx" -std=c++20 -Wall -Wextra -c -o /dev/null -I"$root" -I"$generated" -isystem "$inc" \
      -DKESTROVA_SERVICE_ORIGIN=\"https://service.invalid\" -DKESTROVA_STAGING_ORIGIN=\"https://staging.invalid\" \
      "$root/$src"; then
    echo "FAILED: $src"
    failed=1
  fi
done
echo "checked ${#sources[@]} portable sources with $cxx"
exit $failed
