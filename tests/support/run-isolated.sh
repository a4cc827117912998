#!/usr/bin/env bash
# Runs one test command in a private session, so nothing it does reaches the caller's desktop or another test.
#
#   run-isolated.sh [MODE...] -- COMMAND [ARG...]
#
# Always: a fresh temporary HOME holding XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (0700);
# no DISPLAY, WAYLAND_DISPLAY or session bus of the caller. When the command ends, or on INT/TERM, everything
# started here is stopped and the folder removed; the command's exit status is passed through.
#
# Modes (they combine):
#   --bus       a private session bus that starts only the services whose files a test puts in
#               $PINWHARF_DBUS_SERVICE_DIR: never the desktop's own (a notification daemon, a keyring, dconf)
#   --a11y      the bus plus the accessibility bus, started on demand by at-spi's launcher
#   --keyring   the bus plus gnome-keyring's Secret Service, unlocked with a test password; its files live
#               under $PINWHARF_KEYRING_HOME
#   --display   a private X display (Xvfb on a display it takes itself), so its clipboard belongs to this test alone
#   --wm        the display plus the openbox window manager on it
#   --pulse     a private PulseAudio daemon with a null sink and a sine source as the default source, so audio
#               capture works without a microphone; its socket is $XDG_RUNTIME_DIR/pulse/native
#   --pg        a throwaway PostgreSQL cluster (pg_virtualenv) that lives as long as the test; PGHOST, PGPORT,
#               PGUSER and PGPASSWORD name its superuser
set -euo pipefail

readonly harness_failure=125
fail() {
    echo "run-isolated.sh: $*" >&2
    exit "$harness_failure"
}

# ---- Modes ------------------------------------------------------------------------------------------------------
# A mode is one block. mode_NAME runs in the outer shell once HOME is set up: it may `need` another mode, `wrap` the
# rest in a command whose session lasts as long as what it runs, and export variables. start_NAME, if defined, runs
# inside every wrapper just before the test; whatever it starts it hands to `on_stop`, run when the test ends.

mode_bus() {
    # The standard session configuration also reads the system's service folders, so an installed notification
    # daemon would answer the tests. This one is the standard one with the test's folder alone.
    export PINWHARF_DBUS_SERVICE_DIR="$XDG_DATA_HOME/dbus-1/services"
    mkdir -p "$PINWHARF_DBUS_SERVICE_DIR"
    local config="$HOME/.dbus-session.conf"
    cat >"$config" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$PINWHARF_DBUS_SERVICE_DIR</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    wrap dbus-run-session "--config-file=$config" --
}

mode_a11y() {
    need bus
    printf '[D-BUS Service]\nName=org.a11y.Bus\nExec=%s\n' /usr/libexec/at-spi-bus-launcher \
        >"$PINWHARF_DBUS_SERVICE_DIR/org.a11y.Bus.service"
}

mode_keyring() {
    need bus
    export PINWHARF_KEYRING_HOME="$HOME"
}
start_keyring() {
    printf %s testpass | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
        fail "gnome-keyring-daemon did not start"
    # The daemon forks away; the owner of its bus name is the process to stop, and owning it means it is ready.
    local pid
    pid=$(retry bus_name_owner_pid org.freedesktop.secrets) || fail "the Secret Service did not appear on the bus"
    on_stop "stop_process $pid"
}

mode_display() {
    export XAUTHORITY="$HOME/.Xauthority"
}
start_display() {
    # Xvfb takes a free display itself and names it once it accepts clients. Looking for a free lock file first, as
    # xvfb-run -a does, lets two tests starting together pick the same display: the loser's client then meets the
    # winner's server and its cookie is refused.
    local cookie number="$HOME/.display-number" server_auth="$HOME/.Xserverauth"
    cookie=$(mcookie)
    touch "$server_auth" "$XAUTHORITY"
    # The server takes every cookie of its file, whatever display an entry names.
    xauth -q -f "$server_auth" add :0 . "$cookie" || fail "xauth could not write the display's cookie"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -auth "$server_auth" \
        3>"$number" >"$HOME/xvfb.log" 2>&1 &
    local pid=$!
    on_stop "stop_process $pid"
    # The number is written whole, with its newline, once the server is ready.
    await_ready "$pid" "$HOME/xvfb.log" "Xvfb" "took a display" line_written "$number"
    export DISPLAY=":$(head -n 1 "$number")"
    xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" || fail "xauth could not write the display's cookie"
}
line_written() {
    [ "$(wc -l <"$1")" -ge 1 ]
}

mode_wm() {
    need display
}
start_wm() {
    openbox --sm-disable >"$HOME/openbox.log" 2>&1 &
    local pid=$!
    on_stop "stop_process $pid"
    # Ready once it names itself on the root window.
    await_ready "$pid" "$HOME/openbox.log" "openbox" "managed the display" wm_check_window
}
wm_check_window() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*'
}

mode_pulse() {
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
}
start_pulse() {
    mkdir -p "$XDG_RUNTIME_DIR/pulse"
    # -n: none of the desktop's default modules; the daemon stays until stopped. Run as root (CI) it warns that it
    # is not meant for root and runs all the same; without a session bus it only warns too.
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native" \
        -L module-null-sink -L module-sine-source >"$HOME/pulseaudio.log" 2>&1 &
    local pid=$!
    on_stop "stop_process $pid"
    retry pulse_info >/dev/null || fail "pulseaudio did not start: $(cat "$HOME/pulseaudio.log")"
    pactl set-default-source sine_input || fail "pactl could not choose the sine source"
}
pulse_info() {
    pactl info 2>/dev/null
}

mode_pg() {
    # As root it runs the cluster as the postgres user; as anyone else, as that user in a temporary folder.
    wrap pg_virtualenv
}

# ---- Helpers for modes ------------------------------------------------------------------------------------------

# The process that owns a well-known name on the session bus.
bus_name_owner_pid() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '{ print $2 }'
}

# Runs a command until it succeeds with some output, for up to about ten seconds; prints that output.
retry() {
    local out
    for _ in $(seq 200); do
        if out=$("$@") && [ -n "$out" ]; then
            printf '%s\n' "$out"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Runs a check (the command after the first four arguments) until it succeeds, while process PID runs, for up to
# 30 s: on a loaded machine a server can take longer than the other daemons need. A failure shows what it said.
#   await_ready PID LOG NAME WHAT-IT-DID COMMAND [ARG...]
await_ready() {
    local pid=$1 log=$2 name=$3 did=$4 _
    shift 4
    for _ in $(seq 600); do
        "$@" >/dev/null && return 0
        alive "$pid" || fail "$name ended before it $did: $(cat "$log")"
        sleep 0.05
    done
    fail "$name did not start within 30 s: $(cat "$log")"
}

# Whether a process runs. A daemon that forked away is reaped by init, maybe late: a zombie counts as gone.
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Whether any process of a process group runs.
group_alive() {
    local pid
    for pid in $(pgrep -g "$1"); do
        alive "$pid" && return 0
    done
    return 1
}

# Stops a process that is not our child, or with -PGID a process group: TERM, then KILL if anything of it still
# runs after about two seconds.
stop_process() {
    local check=alive target=$1
    if [ "${target#-}" != "$target" ]; then
        check=group_alive
        target=${target#-}
    fi
    kill -TERM -- "$1" 2>/dev/null || return 0
    for _ in $(seq 40); do
        "$check" "$target" || return 0
        sleep 0.05
    done
    kill -KILL -- "$1" 2>/dev/null || true
}

# ---- Inner stage: inside every wrapper, runs the starts, the test and the stops ---------------------------------

if [ -n "${PINWHARF_ISOLATED_MODES+set}" ]; then
    read -r -a modes <<<"$PINWHARF_ISOLATED_MODES"
    unset PINWHARF_ISOLATED_MODES
    [ "${1:-}" = "--" ] && shift
    stops=()
    on_stop() { stops=("$1" "${stops[@]}"); }
    run_stops() {
        local stop
        for stop in "${stops[@]}"; do
            $stop || true
        done
    }
    # An interruption reaches the whole process group (the test included); what the modes started stops here.
    trap 'run_stops' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    for mode in "${modes[@]}"; do
        if declare -F "start_$mode" >/dev/null; then
            "start_$mode"
        fi
    done
    # In the background so that a signal is handled at once rather than after the test. Background jobs of a script
    # ignore INT and QUIT unless told otherwise; the test gets the usual handlers and the caller's stdin.
    (trap - INT QUIT; exec "$@") <&0 &
    status=0
    wait "$!" || status=$?
    exit "$status"
fi

# ---- Outer stage: modes, the private home, and the cleanup ------------------------------------------------------

requested=()
while :; do
    [ $# -gt 0 ] || fail "expected MODE... -- COMMAND [ARG...]"
    case $1 in
        --) shift; break ;;
        --*) declare -F "mode_${1#--}" >/dev/null || fail "unknown mode $1"
             requested+=("${1#--}") ;;
        *) fail "unknown mode $1 (the command follows --)" ;;
    esac
    shift
done
[ $# -gt 0 ] || fail "no command after --"

dir=$(mktemp -d "${TMPDIR:-/tmp}/pinwharf-isolated.XXXXXX")
child=
cleanup() {
    # The whole process group of the wrapped command: whatever is left of it once it ended or was interrupted.
    if [ -n "$child" ]; then
        stop_process "-$child"
        wait "$child" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$dir"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$HOME/.runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

applied=()
wrappers=()
wrap() { wrappers+=("$@"); }
need() {
    local mode
    for mode in "${applied[@]}"; do
        [ "$mode" = "$1" ] && return 0
    done
    "mode_$1"
    applied+=("$1")
}
for mode in "${requested[@]}"; do
    need "$mode"
done

# Its own session and process group, so that the cleanup reaches everything the test and the modes started.
export PINWHARF_ISOLATED_MODES="${applied[*]}"
(trap - INT QUIT; exec setsid "${wrappers[@]}" "$(readlink -f "$0")" -- "$@") <&0 &
child=$!
unset PINWHARF_ISOLATED_MODES
status=0
wait "$child" || status=$?
exit "$status"
