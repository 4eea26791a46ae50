# shellcheck shell=bash disable=SC2034
# The daemon as scripts/run keeps it when it is not installed: on a private
# system-type bus of its own, and started again whenever it ends, as the
# installed unit's Restart= does. Sourced after common.sh, not executed.

# Writes DIR/bus.conf from scripts/lib/private-system-bus.conf.in: a
# system-type bus listening on DIR/system_bus_socket, with the daemon's
# installed policy and a policy that lets USER own the daemon's name and call
# it.
kestravin_write_bus_config() {
    local dir="$1" user="$2"
    local config extra
    config="$(<"$KESTRAVIN_ROOT/scripts/lib/private-system-bus.conf.in")"
    extra="$(printf '  <policy user="%s">\n    <allow own="com.kestravin.helper"/>\n    <allow send_destination="com.kestravin.helper"/>\n  </policy>' "$user")"
    config="${config//@SOCKET_PATH@/"$dir/system_bus_socket"}"
    config="${config//@HELPER_POLICY@/"$KESTRAVIN_ROOT/packaging/com.kestravin.helper.conf"}"
    config="${config//@EXTRA_POLICIES@/"$extra"$'\n'}"
    printf '%s\n' "$config" >"$dir/bus.conf"
}

# Starts a dbus-daemon with DIR/bus.conf (kestravin_write_bus_config) and sets
# KESTRAVIN_BUS_PID and KESTRAVIN_BUS_ADDRESS. Returns 1 when the bus gave no
# address within 5 s.
kestravin_start_private_bus() {
    local dir="$1"
    # Run by root without the right to raise its descriptor limit (a
    # container), dbus-daemon warns at every start that it could not; the
    # limit it has is far more than a bus with two peers needs.
    dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=3 3>"$dir/address" \
        2> >(grep --line-buffered -v 'Failed to set fd limit' >&2) &
    KESTRAVIN_BUS_PID=$!
    local _
    for _ in $(seq 50); do
        [ -s "$dir/address" ] && break
        sleep 0.1
    done
    [ -s "$dir/address" ] || return 1
    KESTRAVIN_BUS_ADDRESS="$(head -n1 "$dir/address")"
}

# Runs COMMAND... and starts it again whenever it ends, until the supervisor
# gets TERM or INT, which it passes on to the command before it returns. The
# pause before a new start is 1 s (the installed unit's RestartSec=), doubled
# up to 8 s while the command keeps ending within 10 s of its start. PIDFILE
# holds the command's current process id.
kestravin_supervise() {
    local pidfile="$1"
    shift
    local child="" sleeper="" stopping=0 delay=1 started status
    trap 'stopping=1; kill -TERM $child $sleeper 2>/dev/null' TERM INT
    while [ "$stopping" = 0 ]; do
        started=$SECONDS
        "$@" &
        child=$!
        echo "$child" >"$pidfile"
        status=0
        # A trapped signal ends the wait early; wait again until the command
        # has really gone.
        while kill -0 "$child" 2>/dev/null; do
            wait "$child" 2>/dev/null && status=0 || status=$?
        done
        [ "$stopping" = 0 ] || break
        if [ $((SECONDS - started)) -ge 10 ]; then
            delay=1
        fi
        echo "kestravin: $(basename "$1") ended (status $status); starting it again in ${delay} s" >&2
        sleep "$delay" &
        sleeper=$!
        wait "$sleeper" 2>/dev/null || true
        sleeper=""
        delay=$((delay * 2 > 8 ? 8 : delay * 2))
    done
    rm -f "$pidfile"
    trap - TERM INT
}
