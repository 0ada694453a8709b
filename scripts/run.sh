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
  [ -z "${keyring_dir:-}" ] || rm -rf "$keyring_dir"
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
  number=99
  while [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$number"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >"$root/build/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  echo "No display found: started Xvfb on $DISPLAY with openbox."
  started_xvfb=1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  eval "$(dbus-launch --sh-syntax)"
  pids+=("$DBUS_SESSION_BUS_PID")
  # A keyring for the stored session that lives only as long as this run: its own folder and a
  # random password that is never written down.
  keyring_dir="$(mktemp -d)"
  printf '%s' "$(head -c 24 /dev/urandom | base64)" | XDG_DATA_HOME="$keyring_dir" gnome-keyring-daemon --login >/dev/null 2>&1
  eval "$(XDG_DATA_HOME="$keyring_dir" gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
  dunst >/dev/null 2>&1 &
  pids+=($!)
  echo "No session bus found: started one, with a notification daemon and a keyring for this run only."
fi

"$root/build/kestrova-devservice" --port 47615 --auto-consent "${KESTROVA_DEMO_EMAIL:-demo@example.com}" &
pids+=($!)
echo "Local service: http://127.0.0.1:47615 (booking pages: http://127.0.0.1:47615/book/<publicToken>/<slug>)"
# Its /dev/ controls answer only requests that carry the secret it keeps in a file of ours alone.
secret_file="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}/kestrova-devservice-$(id -u)}/kestrova-devservice.secret"
for _ in $(seq 50); do
  if [ -s "$secret_file" ] && curl -fsS -o /dev/null -H "X-Kestrova-Dev-Secret: $(cat "$secret_file")" \
       http://127.0.0.1:47615/dev/state 2>/dev/null; then
    echo "Dev controls: curl -H \"X-Kestrova-Dev-Secret: \$(cat $secret_file)\" http://127.0.0.1:47615/dev/state"
    break
  fi
  sleep 0.1
done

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
