#!/usr/bin/env bash
# The kv_wine ctest fixture of the Windows build:
#   wine_fixture.sh --state DIR --prefix WINEPREFIX [--displays FIRST-LAST] start|stop|prefix
# start:  makes the private Wine prefix once (kept for later runs), starts Xvfb on the first free
#         display of the range with openbox, and leaves its number in DIR/display for wine_run.sh.
# stop:   shuts wineserver down, stops openbox and Xvfb.
# prefix: only makes the prefix (wine_run.sh calls it; quick when it exists).
set -u
state="" prefix="" displays="90-99"
while [ $# -gt 1 ]; do
  case "$1" in
    --state) state="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --displays) displays="$2"; shift 2 ;;
    *) break ;;
  esac
done
action="${1:-}"
[ -n "$state" ] && [ -n "$prefix" ] || { echo "usage: wine_fixture.sh --state DIR --prefix DIR [--displays A-B] start|stop|prefix" >&2; exit 2; }
mkdir -p "$state"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

make_prefix() {
  [ -f "$prefix/.kv-ready" ] && return 0
  command -v wine >/dev/null || { echo "wine is not installed (Debian packages wine, wine64)"; return 1; }
  (
    flock 9
    [ -f "$prefix/.kv-ready" ] && exit 0
    echo "creating the Wine prefix $prefix"
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    # No display while the prefix is made: nothing to show, and no window manager needed.
    env -u DISPLAY wineboot --init >"$state/wineboot.log" 2>&1 || { echo "wineboot failed:"; tail -20 "$state/wineboot.log"; exit 1; }
    wineserver -w
    [ -f "$prefix/system.reg" ] || { echo "wineboot left no prefix in $prefix"; exit 1; }
    touch "$prefix/.kv-ready"
  ) 9>"$state/prefix.lock"
}

stop_pid() {
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$file"
}

stop_all() {
  [ -d "$prefix" ] && wineserver -k >/dev/null 2>&1
  stop_pid "$state/openbox.pid"
  stop_pid "$state/xvfb.pid"
  rm -f "$state/display"
}

lock_alive() {
  local pid
  pid="$(tr -dc 0-9 <"$1" 2>/dev/null)"
  [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null
}

start_display() {
  local first="${displays%-*}" last="${displays#*-}" n pid
  for n in $(seq "$first" "$last"); do
    # A lock whose server is gone (killed before it could clean up) is stale: Xvfb takes it over.
    [ -e "/tmp/.X$n-lock" ] && lock_alive "/tmp/.X$n-lock" && continue
    # -noreset: our readiness probe is its first client; a reset as it leaves could refuse openbox.
    Xvfb ":$n" -noreset -screen 0 1920x1080x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      echo "$pid" >"$state/xvfb.pid"
      DISPLAY=":$n" openbox >"$state/openbox.log" 2>&1 &
      echo $! >"$state/openbox.pid"
      for _ in $(seq 50); do
        DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
      done
      echo ":$n" >"$state/display"
      echo "Wine tests use display :$n"
      return 0
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  echo "no free X display in $displays"
  return 1
}

case "$action" in
  prefix) make_prefix ;;
  start)
    stop_all
    make_prefix || exit 1
    start_display || exit 1
    # Nothing of the prefix set-up may run on into the tests.
    wineserver -k >/dev/null 2>&1
    exit 0 ;;
  stop) stop_all; exit 0 ;;
  *) echo "unknown action: $action" >&2; exit 2 ;;
esac
