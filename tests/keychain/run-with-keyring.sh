#!/bin/sh
# Runs a test binary against a private Secret Service: its own session bus and a gnome-keyring unlocked with a
# test password, all under a temporary home so the user's own keyring is never touched.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -p "$dir/home/.local/share" "$dir/home/.config" "$dir/run"
chmod 700 "$dir/run"
export HOME="$dir/home"
export XDG_DATA_HOME="$dir/home/.local/share"
export XDG_CONFIG_HOME="$dir/home/.config"
export XDG_RUNTIME_DIR="$dir/run"
export PINWHARF_KEYRING_HOME="$dir/home"
unset DISPLAY WAYLAND_DISPLAY
status=0
dbus-run-session -- sh -c '
  printf %s testpass | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90
  "$@"' sh "$@" || status=$?
exit $status
