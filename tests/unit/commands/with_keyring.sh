#!/bin/sh
# Runs a command in a private D-Bus session with its own unlocked gnome-keyring and a throw-away
# HOME, so the user's own keyring is never touched. With --not-set-up the keyring daemon runs but
# no keyring is created or unlocked (its unlock prompt cannot show: there is no display).
set -u
unlock=yes
if [ "${1:-}" = "--not-set-up" ]; then
  unlock=no
  shift
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK WAYLAND_DISPLAY
export DISPLAY= KESTROVA_KEYRING_UNLOCK="$unlock"
dbus-run-session -- sh -c '
  if [ "$KESTROVA_KEYRING_UNLOCK" = yes ]; then
    printf "kestrova-test" | gnome-keyring-daemon --login >/dev/null 2>&1
  fi
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
  export GNOME_KEYRING_CONTROL KESTROVA_PRIVATE_KEYRING=1
  "$@"
' sh "$@"
