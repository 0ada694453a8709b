#!/usr/bin/env bash
# Installs what is missing, builds, starts the local service and then Kestrova.
# Without a display it starts Xvfb (with a window manager) and says so; a screenshot is left in build/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
root="$(kv_root)"

kv_install_apt
kv_install_npm "$root"
kv_build "$root" "$root/build"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
  display=":$(( 90 + RANDOM % 100 ))"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY="$display"
  sleep 1
  openbox >/dev/null 2>&1 &
  pids+=($!)
  echo "No display found: started Xvfb on $DISPLAY with openbox."
  started_xvfb=1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  eval "$(dbus-launch --sh-syntax)"
  pids+=("$DBUS_SESSION_BUS_PID")
  # A keyring for the session store, unlocked with an empty password for this run.
  printf '' | gnome-keyring-daemon --unlock >/dev/null 2>&1 || true
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
  (dunst >/dev/null 2>&1 &)
fi

"$root/build/kestrova-devservice" --port 47615 --auto-consent "${KESTROVA_DEMO_EMAIL:-demo@example.com}" &
pids+=($!)
echo "Local service: http://127.0.0.1:47615 (booking pages: http://127.0.0.1:47615/book/<publicToken>/<slug>)"

"$root/build/kestrova" "$@" &
app=$!
pids+=($app)
echo "Kestrova is running (pid $app). Quit it from the tray, or press Ctrl+C here."

if [ -n "${started_xvfb:-}" ]; then
  sleep 6
  shot="$root/build/run-screenshot.png"
  import -display "$DISPLAY" -window root "$shot" 2>/dev/null && echo "Screenshot: $shot"
fi
wait "$app"
