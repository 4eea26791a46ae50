#!/bin/bash
# The Debian package installed for real, as a software centre installs it, in
# an overlay of the machine's /etc, /usr and /var so that nothing real
# changes (a mount and process namespace of its own; everything ends with it):
#   - `apt-get install ./kestravin_*.deb` with no SUDO_USER (and /run and /tmp
#     of its own);
#   - a private system bus that reads the package's bus policy;
#   - the daemon started as its unit starts it (ExecStart, Environment), under
#     the unit's limits that apply without systemd: no network, a read-only
#     system but /etc and its state folder, the unit's capability bounding set
#     and no new privileges;
#   - a person admitted by the setup program (from PKEXEC_UID, without a local
#     session: the group "kestravin") blocks and unblocks, and stays admitted
#     after a second person's install; a stranger (nobody) is refused; the
#     setup program refuses a script of the caller's;
#   - pkexec, asked by a person, with the real polkitd on that bus, takes
#     the install's polkit action for `install` and the removal's for
#     `uninstall`;
#   - `systemd-analyze security --offline=true` rates the unit at most 3.5;
#   - `apt-get purge` during a block leaves /etc/hosts with exactly the
#     person's own lines and nothing else of the package's.
#   overlay-install.sh BUILD_DIR
# Needs root, unshare and overlayfs; exits 77 (skipped) without them.
set -euo pipefail

skip() {
    echo "SKIPPED: $*"
    exit 77
}

if [ "${1:-}" != --inside ]; then
    [ "$#" -eq 1 ] || { echo "usage: overlay-install.sh BUILD_DIR" >&2; exit 2; }
    [ "$(id -u)" -eq 0 ] || skip "needs root: it mounts an overlay of the root file system"
    for tool in unshare setpriv apt-get dpkg-deb cpack dbus-daemon dbus-send systemd-analyze useradd; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
    build_dir="$(cd "$1" && pwd)"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/probe/lower" "$work/probe/up" "$work/probe/work" "$work/probe/mnt"
    unshare --mount --pid --net --fork --mount-proc --propagation private \
        mount -t overlay overlay -o "lowerdir=$work/probe/lower,upperdir=$work/probe/up,workdir=$work/probe/work" \
        "$work/probe/mnt" 2>/dev/null || skip "overlayfs or mount, process and network namespaces are not available here"

    (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || {
        cat "$work/cpack.log"
        exit 1
    }
    deb="$(find "$work/out" -maxdepth 1 -name 'kestravin_*.deb' | head -n 1)"
    [ -n "$deb" ] || { echo "no package was made"; cat "$work/cpack.log"; exit 1; }
    # PID 1 of the new process namespace: every process started inside ends
    # with it, and the mounts go with the namespace.
    unshare --mount --pid --fork --mount-proc --propagation private -- \
        env -u SUDO_USER -u SUDO_UID -u PKEXEC_UID -u DBUS_SYSTEM_BUS_ADDRESS \
        bash "$0" --inside "$work" "$deb"
    exit $?
fi

status=0
fail() {
    echo "FAILED: $*"
    status=1
}

# ---- The overlay: /etc, /usr and /var take every write; /run and /tmp are
# empty and our own (the work folder moves under /run) ----
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/dbus /run/lock /run/kestravin-test
mount --bind "$2" /run/kestravin-test
work=/run/kestravin-test
deb="$work/out/$(basename "$3")"
mount -t tmpfs tmpfs /tmp
mount -t tmpfs -o mode=0755 tmpfs "$work/probe"
for dir in etc usr var; do
    mkdir -p "$work/probe/$dir/up" "$work/probe/$dir/work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$work/probe/$dir/up,workdir=$work/probe/$dir/work" "/$dir"
done
export DEBIAN_FRONTEND=noninteractive

# The person's own line, which must be all that stays.
printf '10.1.2.3 nas.home\n' >>/etc/hosts
cp /etc/hosts "$work/hosts.expected"

# ---- A system bus of our own, which reads the system's bus configuration ----
dbus-daemon --system --fork
# Waits here only guard against a hang (up to two minutes): a busy machine
# starts a bus or a sanitized daemon slowly.
for _ in $(seq 1 2400); do
    [ -S /run/dbus/system_bus_socket ] && break
    sleep 0.05
done
[ -S /run/dbus/system_bus_socket ] || { echo "the system bus did not start"; exit 1; }

# ---- Installed as a software centre would: apt, no SUDO_USER ----
if ! apt-get install -y "$deb" >"$work/apt-install.log" 2>&1; then
    cat "$work/apt-install.log"
    echo "FAILED: apt-get install"
    exit 1
fi
getent group kestravin >/dev/null || fail "the group kestravin was not created"
# The GNOME Shell extension is linked in the form this machine's shell takes.
if major="$(gnome-shell --version 2>/dev/null | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')" && [ -n "$major" ]; then
    form=module
    [ "$major" -ge 45 ] || form=legacy
    case "$(readlink /usr/share/gnome-shell/extensions/kestravin@kestravin.com)" in
    */"$form"/kestravin@kestravin.com) ;;
    *) fail "GNOME Shell $major: the extension is not linked in the $form form" ;;
    esac
fi

setup=/usr/libexec/kestravin/kestravin-helper-setup
# The unit where the package put it (systemd's folder of the build system).
unit="$(dpkg -L kestravin | grep -m1 '/systemd/system/com\.kestravin\.helper\.service$' || true)"
[ -n "$unit" ] || { echo "FAILED: the package carries no unit"; exit 1; }
# Root's own program: nobody else can change it or its work.
for file in "$setup" /usr/libexec/kestravin/kestravin-helper-uninstall; do
    [ "$(stat -c '%U %a' "$file")" = "root 755" ] || fail "$file is $(stat -c '%U %a' "$file")"
done

# ---- The setup program runs only its own work ----
printf '#!/bin/sh\ntouch %s/ran\n' "$work" >"$work/evil.sh"
chmod +x "$work/evil.sh"
for arguments in "$work/evil.sh" "install $work/evil.sh" "/bin/sh $work/evil.sh"; do
    # shellcheck disable=SC2086 # the words are the arguments
    if PKEXEC_UID=0 "$setup" $arguments >/dev/null 2>&1; then
        fail "the setup program accepted '$arguments'"
    fi
done
[ ! -e "$work/ran" ] || fail "the setup program ran a script of the caller's"

# ---- pkexec asks for each verb with that verb's polkit action ----
# The real polkitd on our bus reads the package's actions; a rule of ours
# notes which action pkexec asks about and says no, so nothing runs. pkexec
# takes the first action that names the program (and its first argument, where
# the action names one), so installing and removing must each find their own.
polkitd=/usr/lib/polkit-1/polkitd
if command -v pkexec >/dev/null 2>&1 && [ -x "$polkitd" ]; then
    # polkitd's own account writes the notes: a folder it can reach.
    asked_dir=/run/kestravin-polkit
    mkdir -p "$asked_dir" /etc/polkit-1/rules.d
    chmod 1777 "$asked_dir"
    cat >/etc/polkit-1/rules.d/00-kestravin-test.rules <<RULES
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("com.kestravin.helper.") == 0 && action.id != "com.kestravin.helper.use") {
        polkit.spawn(["/usr/bin/touch", "$asked_dir/" + action.id]);
        return polkit.Result.NO;
    }
});
RULES
    "$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
    polkitd_pid=$!
    for _ in $(seq 1 2400); do
        dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true' && break
        sleep 0.05
    done
    for pair in install:com.kestravin.helper.setup uninstall:com.kestravin.helper.remove; do
        verb="${pair%%:*}"
        rm -f "$asked_dir/"com.kestravin.*
        # Through a shell of the person's: pkexec refuses to serve a process
        # whose parent is PID 1.
        setpriv --reuid nobody --regid nogroup --clear-groups \
            sh -c "pkexec --disable-internal-agent $setup $verb; exit \$?" >/dev/null 2>&1 || true
        asked="$(ls "$asked_dir")"
        [ "$asked" = "${pair#*:}" ] || fail "pkexec $setup $verb asked about '${asked:-no action of ours}', not ${pair#*:}"
    done
    kill "$polkitd_pid" 2>/dev/null || true
    wait "$polkitd_pid" 2>/dev/null || true
    rm -f /etc/polkit-1/rules.d/00-kestravin-test.rules
else
    echo "NOTE: pkexec or polkitd is not installed; the polkit actions were not asked"
fi

# ---- The person: admitted by the setup program, named by PKEXEC_UID ----
useradd --no-create-home --shell /usr/sbin/nologin ktester
tester_uid="$(id -u ktester)"
PKEXEC_UID="$tester_uid" "$setup" install >"$work/setup.log" 2>&1 || { cat "$work/setup.log"; fail "setup install"; }
case " $(id -nG ktester) " in
*" kestravin "*) ;;
*) fail "the person without a local session did not join the group kestravin" ;;
esac
[ ! -e /usr/local/libexec/kestravin/com.kestravin.helper ] || fail "the setup program copied a daemon"

# ---- The unit's exposure ----
exposure="$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')"
echo "exposure of the unit: ${exposure:-none}"
awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 3.5) }' || fail "the unit is rated ${exposure:-unknown}, above 3.5"

# ---- The daemon as its unit starts it, under the unit's limits ----
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
environment="$(sed -n 's/^Environment=//p' "$unit")"
capabilities="$(sed -n 's/^CapabilityBoundingSet=//p' "$unit" | tr 'A-Z' 'a-z' | sed 's/cap_/+/g; s/ /,/g')"
mkdir -m 0700 /var/lib/kestravin # StateDirectory=
# PrivateNetwork, ProtectSystem=strict with ReadWritePaths=/etc, PrivateTmp,
# ProtectHome, CapabilityBoundingSet and NoNewPrivileges, as far as they go
# without systemd.
# shellcheck disable=SC2086 # the unit's words
unshare --mount --net --propagation private -- sh -c '
    mount --bind /var/lib/kestravin /var/lib/kestravin
    for dir in / /usr /var /run; do mount -o remount,bind,ro "$dir"; done
    mount -t tmpfs tmpfs /tmp
    mount -t tmpfs -o ro tmpfs /home
    exec "$@"' limits \
    setpriv --no-new-privs --bounding-set "-all,$capabilities" --inh-caps -all \
    env $environment $exec_start >"$work/daemon.log" 2>&1 &
daemon_pid=$!
owned=no
for _ in $(seq 1 2400); do
    if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:com.kestravin.helper 2>/dev/null | grep -q 'boolean true'; then
        owned=yes
        break
    fi
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.05
done
if [ "$owned" != yes ]; then
    cat "$work/daemon.log"
    echo "FAILED: the daemon did not take its name on the bus"
    exit 1
fi

helper() { # user method arguments...
    local user="$1" method="$2"
    shift 2
    setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
        dbus-send --system --print-reply --dest=com.kestravin.helper /com/kestravin/helper \
        "com.kestravin.Helper.$method" "$@" 2>&1
}

# The person blocks and unblocks.
reply="$(helper ktester activateBlocking array:string:distraction.example)"
grep -q 'boolean true' <<<"$reply" || fail "the person could not block: $reply"
grep -q '^# Kestravin START' /etc/hosts && grep -q 'distraction\.example' /etc/hosts \
    || fail "no block section in /etc/hosts"
reply="$(helper ktester deactivateBlocking)"
grep -q 'boolean true' <<<"$reply" || fail "the person could not unblock: $reply"
cmp -s /etc/hosts "$work/hosts.expected" || fail "unblocking did not give back the person's hosts file"

# A second person's install leaves the first one admitted.
useradd --no-create-home --shell /usr/sbin/nologin ktester2
PKEXEC_UID="$(id -u ktester2)" "$setup" install >"$work/setup2.log" 2>&1 || { cat "$work/setup2.log"; fail "second setup install"; }
reply="$(helper ktester isBlockingActive)"
grep -q 'boolean false' <<<"$reply" || fail "after a second install the first person is refused: $reply"
reply="$(helper ktester2 isBlockingActive)"
grep -q 'boolean false' <<<"$reply" || fail "the second person is refused: $reply"

# A stranger is refused and changes nothing.
reply="$(helper nobody activateBlocking array:string:stranger.example || true)"
if grep -q 'boolean' <<<"$reply" || ! grep -qi 'error' <<<"$reply"; then
    fail "the stranger was not refused: $reply"
fi
echo "the stranger: $reply"
cmp -s /etc/hosts "$work/hosts.expected" || fail "the stranger changed /etc/hosts"

# Purged during a block: the block goes with the package.
reply="$(helper ktester activateBlocking array:string:distraction.example)"
grep -q 'boolean true' <<<"$reply" || fail "the person could not block again: $reply"
if ! apt-get purge -y kestravin >"$work/apt-purge.log" 2>&1; then
    cat "$work/apt-purge.log"
    fail "apt-get purge"
fi
if ! cmp -s /etc/hosts "$work/hosts.expected"; then
    diff "$work/hosts.expected" /etc/hosts || true
    fail "after the purge /etc/hosts is not the person's own"
fi
! getent group kestravin >/dev/null || fail "the group kestravin is left after the purge"
left="$(find "$work/probe/etc/up" "$work/probe/usr/up" "$work/probe/var/up" -iname '*kestravin*' 2>/dev/null || true)"
[ -z "$left" ] || fail "left after the purge: $left"

if [ "$status" -ne 0 ]; then
    echo "---- daemon output"
    cat "$work/daemon.log"
fi
exit "$status"
