#!/usr/bin/env bash
# The daemon as scripts/run keeps it (scripts/lib/daemon.sh): its private bus
# starts without warnings, the daemon killed with SIGKILL comes back and
# answers again, and stopping the supervisor ends the daemon.
# usage: run-supervisor-test.sh DAEMON
set -euo pipefail
daemon="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
source "$KESTRAVIN_ROOT/scripts/lib/daemon.sh"

dir="$(mktemp -d)"
supervisor=""
cleanup() {
    [ -z "$supervisor" ] || kill "$supervisor" 2>/dev/null || true
    [ -z "${KESTRAVIN_BUS_PID:-}" ] || kill "$KESTRAVIN_BUS_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

answers() {
    dbus-send --bus="$KESTRAVIN_BUS_ADDRESS" --print-reply --reply-timeout=2000 --dest=com.kestravin.helper \
        /com/kestravin/helper com.kestravin.Helper.getHelperVersion >/dev/null 2>&1
}

# Waits up to $1 tenths of a second for the command that follows.
within() {
    local tenths="$1"
    shift
    local _
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

kestravin_write_bus_config "$dir" "$(id -un)"
kestravin_start_private_bus "$dir" 2>"$dir/bus.err" || fail "the bus gave no address"
# The bus is quiet: no unknown group, no descriptor limit.
sleep 0.3
[ ! -s "$dir/bus.err" ] || fail "the bus warned at start: $(cat "$dir/bus.err")"

printf '127.0.0.1 localhost\n' >"$dir/hosts"
export DBUS_SYSTEM_BUS_ADDRESS="$KESTRAVIN_BUS_ADDRESS"
kestravin_supervise "$dir/daemon.pid" "$daemon" --hosts-file "$dir/hosts" --config-file "$dir/config.json" \
    2>"$dir/supervisor.err" &
supervisor=$!

within 100 answers || fail "the daemon never answered"
first="$(cat "$dir/daemon.pid")"

kill -9 "$first"
within 30 bash -c "! kill -0 $first 2>/dev/null" || fail "the killed daemon is still there"
within 50 bash -c "[ -s '$dir/daemon.pid' ] && [ \"\$(cat '$dir/daemon.pid')\" != '$first' ]" ||
    fail "the supervisor did not start the daemon again"
within 100 answers || fail "the daemon that came back does not answer"
second="$(cat "$dir/daemon.pid")"
grep -q "ended (status 137); starting it again in 1 s" "$dir/supervisor.err" ||
    fail "the supervisor did not say why it restarted: $(cat "$dir/supervisor.err")"

kill -TERM "$supervisor"
wait "$supervisor" || true
supervisor=""
kill -0 "$second" 2>/dev/null && fail "the daemon outlived its supervisor"
[ ! -e "$dir/daemon.pid" ] || fail "the supervisor left its pid file"
echo "ok: daemon $first killed, $second answered, and ended with the supervisor"
