# Builds what the Windows (MinGW-w64) build links against, from Debian's sources, into a folder
# outside the source tree:
#   Brotli           from Debian's `brotli` source package (apt-get source; adds a deb-src entry
#                    for the same archive when the machine has none)
#   GoogleTest       from Debian's `googletest` package (/usr/src/googletest)
# Sourced by test.sh (kv_win_deps), or run directly: scripts/win-deps.sh [<deps folder>].
# Quick when everything is already built: each library leaves a stamp naming its source version.

kv_win_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

kv_win_sudo() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# apt-get takes a lock that another apt-get may hold for a while on a shared machine: wait for it;
# any other failure is final.
kv_win_apt() {
  local out try status
  out="$(mktemp)"
  for try in $(seq 60); do
    status=0
    kv_win_sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@" >"$out" 2>&1 || status=$?
    if [ "$status" -ne 0 ] && grep -qE 'Could not get lock|Unable to lock|Unable to acquire' "$out"; then
      sleep 10
      continue
    fi
    cat "$out"
    rm -f "$out"
    return "$status"
  done
  cat "$out"
  rm -f "$out"
  return 1
}

# Adds deb-src entries mirroring the deb entries of Debian's own sources file, once.
kv_win_deb_src() {
  local list=/etc/apt/sources.list.d/debian.sources
  local src=/etc/apt/sources.list.d/kestrova-deb-src.sources
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  [ -f "$list" ] || { echo "win-deps: no $list to take the archive from"; return 1; }
  echo "win-deps: adding deb-src entries for the archive of $list"
  sed -E 's/^Types:.*/Types: deb-src/' "$list" | kv_win_sudo tee "$src" >/dev/null
  kv_win_apt update -q
}

# kv_win_deps <deps folder>: leaves the MinGW builds in <deps folder>/prefix.
kv_win_deps() {
  local deps="$1"
  local root toolchain prefix
  root="$(kv_win_root)"
  toolchain="$root/cmake/mingw-w64.cmake"
  mkdir -p "$deps" || return 1
  deps="$(cd "$deps" && pwd)"
  prefix="$deps/prefix"
  local jobs
  jobs="$(nproc)"; [ "$jobs" -gt 2 ] && jobs=2

  # GoogleTest: the version of the installed Debian package.
  local gtest_version gtest_stamp
  gtest_version="$(dpkg-query -W -f='${Version}' googletest 2>/dev/null)" || { echo "win-deps: googletest is not installed"; return 1; }
  gtest_stamp="$prefix/.googletest-$gtest_version"
  if [ ! -f "$gtest_stamp" ]; then
    echo "win-deps: building GoogleTest $gtest_version for Windows"
    rm -rf "$deps/googletest-build"
    cmake -S /usr/src/googletest -B "$deps/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF \
          -Dgtest_force_shared_crt=OFF >"$deps/googletest.log" 2>&1 &&
      cmake --build "$deps/googletest-build" -j"$jobs" >>"$deps/googletest.log" 2>&1 &&
      cmake --install "$deps/googletest-build" >>"$deps/googletest.log" 2>&1 ||
      { echo "win-deps: GoogleTest build failed, see $deps/googletest.log"; tail -20 "$deps/googletest.log"; return 1; }
    rm -f "$prefix"/.googletest-*
    touch "$gtest_stamp"
  fi

  # Brotli: Debian's source package of the brotli the machine has.
  local brotli_version brotli_stamp
  brotli_version="$(dpkg-query -W -f='${source:Version}' libbrotli-dev 2>/dev/null)" || { echo "win-deps: libbrotli-dev is not installed"; return 1; }
  brotli_stamp="$prefix/.brotli-$brotli_version-dec-enc"
  if [ ! -f "$brotli_stamp" ]; then
    echo "win-deps: building the Brotli decoder and encoder $brotli_version for Windows from Debian's source package"
    command -v dpkg-source >/dev/null || { echo "win-deps: dpkg-source missing (package dpkg-dev)"; return 1; }
    kv_win_deb_src || return 1
    # The exact version first; when the archive cannot serve its files (security updates are
    # listed but not always downloadable from the mirror), the newest other version it can.
    local versions=() v fetched=""
    mapfile -t versions < <(apt-cache showsrc brotli 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
                            while read -r v; do [ "$v" = "$brotli_version" ] || echo "$v"; done |
                            sort -r -V)
    if [ ${#versions[@]} -eq 0 ]; then
      kv_win_apt update -q >/dev/null 2>&1
      mapfile -t versions < <(apt-cache showsrc brotli 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
                              while read -r v; do [ "$v" = "$brotli_version" ] || echo "$v"; done | sort -r -V)
    fi
    : >"$deps/brotli-source.log"
    for v in "$brotli_version" "${versions[@]}"; do
      rm -rf "$deps/brotli-src" && mkdir -p "$deps/brotli-src" || return 1
      if (cd "$deps/brotli-src" && kv_win_apt source -q --only-source "brotli=$v" >>"$deps/brotli-source.log" 2>&1); then
        fetched="$v"
        break
      fi
      echo "win-deps: apt-get source brotli=$v failed (see $deps/brotli-source.log)"
    done
    [ -n "$fetched" ] || { echo "win-deps: no version of Debian's brotli source could be fetched:"; tail -20 "$deps/brotli-source.log"; return 1; }
    [ "$fetched" = "$brotli_version" ] || echo "win-deps: using Debian's brotli source $fetched"
    local src
    src="$(find "$deps/brotli-src" -mindepth 1 -maxdepth 1 -type d -name 'brotli-*' | head -1)"
    [ -n "$src" ] && [ -f "$src/CMakeLists.txt" ] || { echo "win-deps: no unpacked brotli source in $deps/brotli-src"; return 1; }
    rm -rf "$deps/brotli-build"
    cmake -S "$src" -B "$deps/brotli-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DCMAKE_BUILD_TYPE=Release -DBROTLI_DISABLE_TESTS=ON >"$deps/brotli.log" 2>&1 &&
      cmake --build "$deps/brotli-build" -j"$jobs" --target brotlicommon-static brotlidec-static brotlienc-static >>"$deps/brotli.log" 2>&1 ||
      { echo "win-deps: Brotli build failed, see $deps/brotli.log"; tail -20 "$deps/brotli.log"; return 1; }
    mkdir -p "$prefix/lib" "$prefix/include" &&
      cp "$deps/brotli-build/libbrotlicommon-static.a" "$deps/brotli-build/libbrotlidec-static.a" \
         "$deps/brotli-build/libbrotlienc-static.a" "$prefix/lib/" &&
      rm -rf "$prefix/include/brotli" && cp -r "$src/c/include/brotli" "$prefix/include/" || return 1
    rm -f "$prefix"/.brotli-*
    touch "$brotli_stamp"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  kv_win_deps "${1:-$(kv_win_root)/build-win-deps}"
fi
