#!/bin/sh
# Runs a test program in a private D-Bus session with gnome-keyring unlocked in
# a throw-away home, so that the Secret Service it talks to is its own. With
# --later the session bus starts nothing by activation and has no keyring: the
# test starts one itself (KESTRAVIN_KEYRING_TEST=later).
set -eu
mode=1
if [ "${1:-}" = "--later" ]; then
    mode=later
    shift
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
    XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" KESTRAVIN_KEYRING_TEST="$mode"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
if [ "$mode" = later ]; then
    cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    exec dbus-run-session --config-file="$scratch/bus.conf" -- "$@"
fi
exec dbus-run-session -- sh -c '
    printf kestravin | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' keyring "$@"
