#!/bin/bash
# The Debian package built here, installed into a copy of another Debian root
# (KESTRAVIN_DEBIAN_ROOT, e.g. Debian 13 with GNOME Shell 48), links the form
# of the GNOME Shell extension that the root's shell takes, and that shell
# loads it; when gnome-shell changes, dpkg's trigger links the form again:
#   - installed with dpkg: the link names the form for the root's shell, whose
#     metadata declares that shell's version;
#   - a real headless gnome-shell of the root, as nobody with private buses,
#     runs it (GetExtensionInfo state 1, its door owned by the shell);
#   - a package that puts a file into /usr/share/gnome-shell (as an upgrade of
#     gnome-shell does) while the shell says 44: the legacy form is linked;
#   - the root's own gnome-shell package reinstalled from its cache (or, when
#     the cache is empty, the stand-in package removed) with the real shell
#     back: the module form again, and the shell runs it;
#   - removal leaves no link behind.
# The root is never changed: everything happens in an overlay in a mount and
# process namespace of its own.
#   gnome-extension-root.sh BUILD_DIR
# Needs root, unshare and overlayfs; exits 77 (skipped) without them or
# without KESTRAVIN_DEBIAN_ROOT.
set -euo pipefail

skip() {
    echo "SKIPPED: $*"
    exit 77
}
uuid=kestravin@kestravin.com

if [ "${1:-}" != --inside ]; then
    [ "$#" -eq 1 ] || { echo "usage: gnome-extension-root.sh BUILD_DIR" >&2; exit 2; }
    root="${KESTRAVIN_DEBIAN_ROOT:-}"
    [ -n "$root" ] || skip "KESTRAVIN_DEBIAN_ROOT names no Debian root"
    [ -x "$root/usr/bin/gnome-shell" ] && [ -x "$root/usr/bin/dpkg" ] \
        || skip "$root has no gnome-shell or no dpkg"
    [ "$(id -u)" -eq 0 ] || skip "needs root: it mounts an overlay of the Debian root"
    for tool in unshare cpack dpkg-deb; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
    build_dir="$(cd "$1" && pwd)"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || {
        cat "$work/cpack.log"
        exit 1
    }
    deb="$(find "$work/out" -maxdepth 1 -name 'kestravin_*.deb' | head -n 1)"
    [ -n "$deb" ] || { echo "no package was made"; cat "$work/cpack.log"; exit 1; }
    # A stand-in for an upgrade of gnome-shell: a package with a file in
    # /usr/share/gnome-shell, which sets off the same trigger.
    mkdir -p "$work/stand-in/DEBIAN" "$work/stand-in/usr/share/gnome-shell"
    printf 'Package: kestravin-test-shell-change\nVersion: 1\nArchitecture: all\nMaintainer: test <test@example.org>\nDescription: stand-in for a change of gnome-shell\n' \
        >"$work/stand-in/DEBIAN/control"
    echo stand-in >"$work/stand-in/usr/share/gnome-shell/kestravin-test-shell-change"
    dpkg-deb --root-owner-group -b "$work/stand-in" "$work/stand-in.deb" >/dev/null
    mkdir -p "$work/up" "$work/overlay-work" "$work/merged"
    unshare --mount --pid --fork --propagation private -- \
        bash "$0" --inside "$root" "$work" "$deb" || exit $?
    exit 0
fi

root="$2"
work="$3"
deb="$4"
status=0
fail() {
    echo "FAILED: $*"
    status=1
}

mount -t overlay overlay -o "lowerdir=$root,upperdir=$work/up,workdir=$work/overlay-work" "$work/merged" \
    || skip "overlayfs is not available here"
new="$work/merged"
mount -t proc proc "$new/proc"
mount --rbind /sys "$new/sys"
mount --bind /dev "$new/dev"
mount -t tmpfs tmpfs "$new/dev/shm"
mount -t tmpfs -o mode=0755 tmpfs "$new/run"
mount -t tmpfs -o mode=1777 tmpfs "$new/tmp"
mkdir -p "$new/run/dbus"
cp "$deb" "$work/stand-in.deb" "$new/tmp/"
in_root() {
    chroot "$new" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
shell_major="$(in_root gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')"
expected=module
[ "$shell_major" -ge 45 ] || expected=legacy
echo "the root's GNOME Shell: $shell_major, which takes the $expected form"

# The form linked now, checked against the form expected and the version the
# shell says.
check_link() { # form version
    local link="$new/usr/share/gnome-shell/extensions/$uuid"
    if [ ! -L "$link" ]; then
        fail "no link $link: $(ls -la "$new/usr/share/gnome-shell/extensions" 2>&1)"
        return
    fi
    local target
    target="$(readlink "$link")"
    case "$target" in
    */"$1"/"$uuid") ;;
    *) fail "the extension links $target, not the $1 form" ;;
    esac
    grep -q "\"$2\"" "$link/metadata.json" || fail "the linked metadata does not declare GNOME $2: $(cat "$link/metadata.json")"
}

# A headless GNOME Shell of the root, as nobody with buses of its own, runs
# the extension: its state is 1 and the shell owns the door's name.
cat >"$new/tmp/run-shell.sh" <<'SESSION'
#!/bin/sh
# Inside the root, as nobody: buses, the shell, and what it says of the extension.
set -u
uuid="$1"
system=$(dbus-daemon --session --fork --print-address --address="unix:path=$XDG_RUNTIME_DIR/system_bus")
session=$(dbus-daemon --session --fork --print-address --address="unix:path=$XDG_RUNTIME_DIR/bus")
export DBUS_SYSTEM_BUS_ADDRESS="$system" DBUS_SESSION_BUS_ADDRESS="$session"
gnome-shell --wayland --headless --virtual-monitor 1280x800 --wayland-display=wayland-kestravin \
    >"$XDG_RUNTIME_DIR/shell.log" 2>&1 &
shell=$!
owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetNameOwner "$1" 2>/dev/null || true
}
info=
# The loops wait for the shell at its own pace: up to two minutes each, only
# against a hang.
for _ in $(seq 1 600); do
    info=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Extensions.GetExtensionInfo "$uuid" 2>/dev/null || true)
    # The shell marks an extension as failed until it has enabled it.
    case "$info" in *"'state': <1.0>"* | *"'state': <1>"* | *"'state': <4"*) break ;; esac
    sleep 0.2
done
door=
for _ in $(seq 1 600); do
    door=$(owner com.kestravin.ShellWindows)
    [ -n "$door" ] && break
    sleep 0.2
done
shell_name=$(owner org.gnome.Shell)
trap 'kill "$shell" 2>/dev/null' EXIT
echo "the shell's extension info: $info"
echo "the door's owner: ${door:-none}; the shell: ${shell_name:-none}"
case "$info" in
*"'state': <1.0>"* | *"'state': <1>"*) ;;
*) tail -n 30 "$XDG_RUNTIME_DIR/shell.log"; exit 1 ;;
esac
[ -n "$door" ] && [ "$door" = "$shell_name" ] || exit 1
# The door serves the application alone: a stranger is refused, the holder
# of the application's name is answered.
if python3 -c 'import gi' 2>/dev/null; then
    python3 - <<'CLIENT' || exit 1
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def front():
    return bus.call_sync("com.kestravin.ShellWindows", "/com/kestravin/ShellWindows",
                         "com.kestravin.ShellWindows", "FrontWindow", None, None,
                         Gio.DBusCallFlags.NONE, 25000, None)
try:
    front()
    print("a stranger was answered")
    sys.exit(1)
except GLib.Error as error:
    if "AccessDenied" not in error.message:
        print("a stranger got:", error.message)
        sys.exit(1)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", ("com.kestravin.app", 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
print("the application's client is answered:", front().unpack())
CLIENT
fi
SESSION
chmod 755 "$new/tmp/run-shell.sh"
shell_runs_extension() {
    local session=/tmp/kestravin-session
    rm -rf "$new$session"
    mkdir -p "$new$session/home/.config/glib-2.0/settings" "$new$session/run" "$new/tmp/.X11-unix"
    chmod 1777 "$new/tmp/.X11-unix"
    printf "[org/gnome/shell]\nenabled-extensions=['%s']\nwelcome-dialog-last-shown-version='999'\n" "$uuid" \
        >"$new$session/home/.config/glib-2.0/settings/keyfile"
    chmod 700 "$new$session/run"
    chown -R 65534:65534 "$new$session"
    in_root setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
        HOME="$session/home" XDG_RUNTIME_DIR="$session/run" XDG_CONFIG_HOME="$session/home/.config" \
        XDG_DATA_HOME="$session/home/.local/share" GSETTINGS_BACKEND=keyfile XDG_SESSION_TYPE=wayland \
        XDG_CURRENT_DESKTOP=GNOME NO_AT_BRIDGE=1 /tmp/run-shell.sh "$uuid"
}

# ---- Installed: the form of the root's shell, and the shell runs it ----
if ! in_root dpkg -i "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1; then
    # The libraries of the build machine may not be the root's: the
    # extension's part is what is checked here.
    in_root dpkg --force-depends -i "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || {
        cat "$work/install.log"
        fail "dpkg -i"
    }
fi
check_link "$expected" "$shell_major"
shell_runs_extension || fail "GNOME Shell $shell_major did not run the extension as installed"

# dpkg runs the package's trigger at the end of `dpkg -i`. The package built
# here is installed with the build machine's library names, forced; dpkg
# 1.23 (Debian forky) leaves the trigger of such a package pending ("leaving
# triggers unprocessed", and with --force-depends "triggers looping"), where
# dpkg 1.22 ran it. A trigger dpkg left pending on kestravin is run here as
# dpkg runs it: the postinst with "triggered" and the pending paths.
run_pending_triggers() {
    local pending
    pending="$(in_root dpkg-query -W -f='${Triggers-Pending}' kestravin 2>/dev/null || true)"
    # The pending paths, one argument as dpkg gives them.
    # shellcheck disable=SC2086
    pending="$(echo $pending)"
    [ -n "$pending" ] || return 0
    echo "dpkg left kestravin's trigger pending ($pending): the postinst runs it"
    in_root /var/lib/dpkg/info/kestravin.postinst triggered "$pending" >"$work/triggers.log" 2>&1 || {
        cat "$work/triggers.log"
        fail "kestravin's postinst triggered"
    }
}

# ---- gnome-shell changes to 44: the trigger links the legacy form ----
mv "$new/usr/bin/gnome-shell" "$new/usr/bin/gnome-shell.real"
printf '#!/bin/sh\necho "GNOME Shell 44.9"\n' >"$new/usr/bin/gnome-shell"
chmod 755 "$new/usr/bin/gnome-shell"
in_root dpkg -i /tmp/stand-in.deb >"$work/stand-in.log" 2>&1 || { cat "$work/stand-in.log"; fail "the stand-in"; }
run_pending_triggers
check_link legacy 44

# ---- and back to the root's own shell: the module form, which it runs ----
mv -f "$new/usr/bin/gnome-shell.real" "$new/usr/bin/gnome-shell"
cached="$(find "$new/var/cache/apt/archives" -maxdepth 1 -name 'gnome-shell_*.deb' 2>/dev/null | head -n 1)"
if [ -n "$cached" ]; then
    echo "reinstalling ${cached#"$new"}"
    in_root dpkg -i "${cached#"$new"}" >"$work/reinstall.log" 2>&1 || { cat "$work/reinstall.log"; fail "reinstalling gnome-shell"; }
else
    in_root dpkg -r kestravin-test-shell-change >"$work/stand-in.log" 2>&1 || { cat "$work/stand-in.log"; fail "removing the stand-in"; }
fi
run_pending_triggers
check_link "$expected" "$shell_major"
shell_runs_extension || fail "GNOME Shell $shell_major did not run the extension after the change"

# ---- Removed: no link left ----
in_root dpkg -r kestravin >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
if [ -e "$new/usr/share/gnome-shell/extensions/$uuid" ] || [ -L "$new/usr/share/gnome-shell/extensions/$uuid" ]; then
    fail "the link to the extension is left after removal"
fi
exit "$status"
