#!/usr/bin/env bash
# The private-session wrapper: what a command sees inside it, what is left once it ends or is interrupted, and
# what its caller gets back.
set -uo pipefail
wrapper=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_eq() { # what, actual, expected
    [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}
gone() { # what, pid
    [[ $2 =~ ^[0-9]+$ ]] || { fail "$1: no process id recorded ('$2')"; return; }
    local stat
    stat=$(cat "/proc/$2/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    # A zombie waiting for init to reap it has stopped.
    [ "${stat%% *}" = Z ] || fail "$1 (pid $2) still runs"
}

# Run inside the wrapper: records what the command sees as name=value lines in $REPORT.
probe='
owner() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk "{ print \$2 }"
}
{
    echo "home=$HOME"
    for dir in "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"; do
        case $dir in "$HOME"/?*) [ -d "$dir" ] && echo "xdg=inside" || echo "xdg=missing $dir" ;;
                     *) echo "xdg=outside $dir" ;; esac
    done
    echo "runtime_mode=$(stat -c %a "$XDG_RUNTIME_DIR")"
    echo "display=${DISPLAY-unset} ${WAYLAND_DISPLAY-unset}"
    echo "bus=${DBUS_SESSION_BUS_ADDRESS-}"
    echo "bus_pid=$(owner org.freedesktop.DBus)"
    echo "keyring_pid=$(owner org.freedesktop.secrets)"
    echo "keyring_home=${PINWHARF_KEYRING_HOME-}"
    if [ -n "$(owner org.freedesktop.secrets)" ]; then
        echo "locked=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets \
            /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
            string:org.freedesktop.Secret.Collection string:Locked | awk "{ print \$NF }")"
    fi
} >"$REPORT"
'
export REPORT="$work/report"
# A caller's display and session, none of which may reach the command.
export DISPLAY=:99 WAYLAND_DISPLAY=wayland-caller DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/caller-bus
fact() { sed -n "s/^$1=//p" "$REPORT"; }

check_common() { # label
    local home
    home=$(fact home)
    [ -n "$home" ] && [ "$home" != "$HOME" ] || fail "$1: HOME is the caller's or empty ('$home')"
    [ ! -e "$home" ] || fail "$1: $home is left behind"
    expect_eq "$1: XDG folders inside HOME" "$(fact xdg | sort -u)" inside
    expect_eq "$1: runtime folder mode" "$(fact runtime_mode)" 700
    expect_eq "$1: displays" "$(fact display)" "unset unset"
}

# A bus, and with --keyring an unlocked Secret Service; the daemons are gone afterwards.
for modes in "--bus" "--keyring" "--keyring --bus"; do
    rm -f "$REPORT"
    # shellcheck disable=SC2086
    "$wrapper" $modes -- sh -c "$probe"
    expect_eq "$modes: status" $? 0
    [ -s "$REPORT" ] || { fail "$modes: the command did not run"; continue; }
    check_common "$modes"
    bus=$(fact bus)
    [ -n "$bus" ] && [ "$bus" != "$DBUS_SESSION_BUS_ADDRESS" ] || fail "$modes: no private bus ('$bus')"
    gone "$modes: the bus daemon" "$(fact bus_pid)"
    if [ "$modes" = "--bus" ]; then
        expect_eq "$modes: Secret Service owner" "$(fact keyring_pid)" ""
    else
        expect_eq "$modes: default collection locked" "$(fact locked)" false
        expect_eq "$modes: keyring home" "$(fact keyring_home)" "$(fact home)"
        gone "$modes: gnome-keyring-daemon" "$(fact keyring_pid)"
    fi
done

# --wm: openbox manages the private display while the command runs, and is gone afterwards.
rm -f "$REPORT"
"$wrapper" --wm -- sh -c 'echo "wm_pid=$(xprop -root _OPENBOX_PID | grep -o "[0-9]*$")" >"$REPORT"
echo "wm_check=$(xprop -root _NET_SUPPORTING_WM_CHECK | grep -c window)" >>"$REPORT"'
expect_eq "--wm: status" $? 0
expect_eq "--wm: window manager running" "$(fact wm_check)" 1
gone "--wm: openbox" "$(fact wm_pid)"

# --display, many at once: each command opens a display of its own (with its own cookie), none left running after.
for i in $(seq 8); do
    "$wrapper" --display -- sh -c 'xdpyinfo >/dev/null 2>&1 && opened=yes || opened=no
echo "$DISPLAY $opened $(pgrep -f "^Xvfb -displayfd .*$HOME/.Xserverauth" | head -n 1)" >"$0"' "$work/display-$i" &
done
wait
for i in $(seq 8); do
    read -r shown opened server <"$work/display-$i" 2>/dev/null || { fail "--display $i: the command did not run"; continue; }
    expect_eq "--display $i: display opened" "$opened" yes
    gone "--display $i: Xvfb" "$server"
done
expect_eq "--display: distinct displays" "$(cut -d' ' -f1 "$work"/display-* | sort -u | wc -l)" 8

# --pulse: a private PulseAudio daemon whose default source is the sine source, gone afterwards.
rm -f "$REPORT"
"$wrapper" --pulse -- sh -c 'echo "source=$(pactl get-default-source)" >"$REPORT"
echo "pulse_server=$PULSE_SERVER home=$HOME" >>"$REPORT"
echo "pulse_pid=$(pgrep -f "socket=$XDG_RUNTIME_DIR/pulse/native" | head -n 1)" >>"$REPORT"'
expect_eq "--pulse: status" $? 0
expect_eq "--pulse: default source" "$(fact source)" sine_input
case $(fact pulse_server) in "unix:"*"/.runtime/pulse/native home="*) ;; *) fail "--pulse: server '$(fact pulse_server)'" ;; esac
gone "--pulse: pulseaudio" "$(fact pulse_pid)"

# No mode: the private folders and no session bus at all, not even the caller's.
rm -f "$REPORT"
"$wrapper" -- sh -c "$probe"
expect_eq "no mode: status" $? 0
check_common "no mode"
expect_eq "no mode: bus" "$(fact bus)" ""

# The command's own status comes back through every layer.
for modes in "" "--bus" "--keyring"; do
    # shellcheck disable=SC2086
    "$wrapper" $modes -- sh -c 'exit 7'
    expect_eq "exit 7 under '$modes'" $? 7
done

# A mode that does not exist, or a command without the separator, fails before anything runs.
for args in "--no-such-mode -- touch $work/ran" "--bus touch $work/ran" "--bus --"; do
    # shellcheck disable=SC2086
    "$wrapper" $args 2>/dev/null
    status=$?
    [ "$status" -ne 0 ] || fail "'$args' succeeded"
    [ ! -e "$work/ran" ] || fail "'$args' ran the command"
done

# Interrupted while the test runs: the test, the daemons and the folder all go.
for signal in TERM INT; do
    rm -f "$REPORT" "$work/sleeper"
    (trap - INT QUIT; exec "$wrapper" --keyring -- sh -c "$probe"'
echo $$ >"$0"; exec sleep 600' "$work/sleeper") &
    wrapped=$!
    for _ in $(seq 400); do
        [ -s "$work/sleeper" ] && break
        sleep 0.05
    done
    kill -"$signal" "$wrapped"
    wait "$wrapped"
    status=$?
    [ "$status" -ne 0 ] || fail "$signal: reported success"
    check_common "$signal"
    gone "$signal: the test" "$(cat "$work/sleeper" 2>/dev/null)"
    gone "$signal: the bus daemon" "$(fact bus_pid)"
    gone "$signal: gnome-keyring-daemon" "$(fact keyring_pid)"
done

[ "$failures" -eq 0 ] && echo "all wrapper checks passed"
exit $((failures > 0))
