#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests and exits with its exit code:
#   wine_run.sh --state DIR --prefix WINEPREFIX program.exe [args...]
# Private prefix (created here if the kv_wine fixture has not), no debug output, no Mono/Gecko
# installers, no menu entries; the fixture's display (DIR/display) when it runs, else none.
set -u
state="" prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --state) state="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ -n "$state" ] && [ -n "$prefix" ] && [ $# -gt 0 ] || { echo "usage: wine_run.sh --state DIR --prefix DIR program [args]" >&2; exit 2; }

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# KV_WINE_DLL_OVERRIDES: more entries, e.g. "winhttp=n,b" for a test that a DLL of that name beside
# the program is not loaded (Wine otherwise prefers its own, where Windows looks beside it first).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${KV_WINE_DLL_OVERRIDES:+;$KV_WINE_DLL_OVERRIDES}"
if [ -f "$state/display" ]; then
  DISPLAY="$(cat "$state/display")"
  export DISPLAY
else
  unset DISPLAY
fi
unset WAYLAND_DISPLAY
# Arguments and file names reach Wine as UTF-8.
export LC_ALL=C.UTF-8

here="$(dirname "${BASH_SOURCE[0]}")"
bash "$here/wine_fixture.sh" --state "$state" --prefix "$prefix" prefix || exit 1
exec wine "$@"
