# Installs what the build, the program and the tests need. Sourced by run.sh and test.sh.
# Quick when everything is already present.

KESTROVA_APT_PACKAGES=(
  # build
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libnotify-dev libsoup-3.0-dev libx11-dev glib-networking
  # the start-up benchmark times repaints through the X damage extension
  libxdamage-dev
  nlohmann-json3-dev libbrotli-dev libcpp-httplib-dev libssl-dev libgtest-dev googletest
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # builds run again on the same machine take unchanged files from a compiler cache
  ccache
  # the Windows build: Debian's brotli source (apt-get source needs dpkg-dev), tests under Wine
  dpkg-dev wine wine64
  # the Windows installer (makensis); its tests make a folder read-only for root too (chattr)
  nsis e2fsprogs
  # signing a Windows release (packaging/windows/sign.sh) and checking signatures in its tests
  osslsigncode
  # Wine hands links (ShellExecute) to the desktop through xdg-open
  xdg-utils
  # fuzz targets (libFuzzer and the sanitizers' runtimes come with clang's runtime package)
  clang libclang-rt-14-dev
  # the style check (scripts/style.sh; ESLint comes with the page's npm packages)
  clang-format black flake8
  # running on a machine without a desktop, and the tests
  xvfb xauth openbox wmctrl xdotool x11-utils x11-xserver-utils xclip imagemagick
  dbus dbus-x11 libglib2.0-bin gnome-keyring libsecret-tools dunst libnotify-bin
  at-spi2-core python3-pyatspi python3-gi gir1.2-gtk-3.0
  # a plain XEmbed system tray; a Wayland compositor (headless); the package and its checks
  trayer weston dpkg-dev appstream desktop-file-utils
  # hardening-check, for the package's binary
  devscripts
  chromium-headless-shell curl python3 procps psmisc fonts-dejavu-core
)

kv_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

kv_install_apt() {
  local missing=()
  local pkg
  # Node.js may come with its own npm (as on these machines); only without one take Debian's.
  command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
  for pkg in "${KESTROVA_APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

kv_install_npm() {
  local page="$1/page"
  # npm ci only when the lock file changed since the last install.
  if [ ! -f "$page/node_modules/.package-lock.json" ] || ! cmp -s "$page/package-lock.json" "$page/node_modules/.kv-lock"; then
    echo "Installing page packages (npm ci)"
    (cd "$page" && npm ci --no-audit --no-fund) || return 1
    cp "$page/package-lock.json" "$page/node_modules/.kv-lock"
  fi
}

# kv_build <source> <build folder> [cmake options]: configures and builds. With ccache, a file
# compiled before on this machine with the same flags comes from its cache, also for another clone:
# paths under the source folder are hashed relative to it. The Windows build is the exception: it
# maps its absolute paths for a reproducible program (-ffile-prefix-map), and relative paths would
# escape that map, so it reuses its cache within one clone only.
kv_build() {
  local root="$1" dir="$2"; shift 2
  local launcher=() shared=(CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true)
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  case " $* " in *CMAKE_TOOLCHAIN_FILE=*) shared=() ;; esac
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null || return 1
  env "${shared[@]}" cmake --build "$dir" -j"$(nproc)"
}
