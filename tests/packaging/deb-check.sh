#!/bin/bash
# Builds the Debian package from the build tree once, then checks where its
# files land, that the unit starts a daemon the package carries, and (when
# lintian is installed) that lintian finds no error.
#   deb-check.sh BUILD_DIR UNIT_DIR
# UNIT_DIR: the folder of the daemon's unit (absolute, or under /usr).
set -euo pipefail

build_dir="$1"
unit_dir="$2"
case "$unit_dir" in
/*) unit_dir="${unit_dir#/}" ;;
*) unit_dir="usr/$unit_dir" ;;
esac
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    exit 1
}
deb="$(find "$work/out" -maxdepth 1 -name 'kestravin_*.deb' | head -n 1)"
[ -n "$deb" ] || { echo "no package was made"; cat "$work/cpack.log"; exit 1; }

listing="$(dpkg -c "$deb" | awk '{ print $1, $6 }')"
echo "$listing"
status=0
expect() { # mode path
    # A here-string, not a pipe: grep -q stops at the first match, and the
    # writer of a long listing would then fail on the closed pipe.
    if ! grep -qx -- "$1 \./$2" <<<"$listing"; then
        echo "missing or wrong mode: $1 /$2"
        status=1
    fi
}
expect -rwxr-xr-x usr/bin/kestravin
expect -rwxr-xr-x usr/libexec/kestravin/com.kestravin.helper
expect -rw-r--r-- "$unit_dir/com.kestravin.helper.service"
expect -rw-r--r-- usr/share/dbus-1/system.d/com.kestravin.helper.conf
expect -rw-r--r-- usr/share/dbus-1/system-services/com.kestravin.helper.service
expect -rw-r--r-- usr/share/applications/com.kestravin.app.desktop
expect -rw-r--r-- usr/share/icons/hicolor/scalable/apps/com.kestravin.app.svg
expect -rw-r--r-- usr/share/metainfo/com.kestravin.app.metainfo.xml
expect -rw-r--r-- usr/share/doc/kestravin/copyright
expect -rw-r--r-- usr/share/polkit-1/actions/com.kestravin.helper.policy
expect -rw-r--r-- usr/share/polkit-1/actions/com.kestravin.helper.use.policy
expect -rwxr-xr-x usr/libexec/kestravin/kestravin-helper-setup
expect -rwxr-xr-x usr/libexec/kestravin/kestravin-helper-uninstall
# Both forms of the GNOME Shell extension; postinst links the one the
# installed shell takes, so the package itself puts nothing there.
for form in legacy module; do
    expect -rw-r--r-- "usr/share/kestravin/gnome-shell-extension/$form/kestravin@kestravin.com/metadata.json"
    expect -rw-r--r-- "usr/share/kestravin/gnome-shell-extension/$form/kestravin@kestravin.com/extension.js"
done
if grep -q ' \./usr/share/gnome-shell/' <<<"$listing"; then
    echo "the package itself installs into /usr/share/gnome-shell"
    status=1
fi
# Nothing of the portable bundle, and nothing outside /usr.
if echo "$listing" | grep -E ' \./(etc|var|opt|usr/local)/|bundle\.ini'; then
    echo "files outside the package layout"
    status=1
fi

# The unit starts the daemon the package installs.
dpkg-deb -x "$deb" "$work/root"
exec_start="$(sed -n 's/^ExecStart=//p' "$work/root/$unit_dir/com.kestravin.helper.service")"
if [ "$exec_start" != /usr/libexec/kestravin/com.kestravin.helper ] || [ ! -x "$work/root$exec_start" ]; then
    echo "the unit starts '$exec_start', which the package does not carry"
    status=1
fi
# The activation file names the unit.
grep -qx 'SystemdService=com.kestravin.helper.service' \
    "$work/root/usr/share/dbus-1/system-services/com.kestravin.helper.service" || {
    echo "the activation file does not name the unit"
    status=1
}
# The polkit actions name the setup program the package carries, one for each
# of its verbs, and each carries that verb's prompt: pkexec shows the message
# of the first action whose program and first argument match, in no fixed
# order, so each verb must match exactly one. The install keeps its action.
policy="$work/root/usr/share/polkit-1/actions/com.kestravin.helper.policy"
setup=/usr/libexec/kestravin/kestravin-helper-setup
python3 - "$policy" "$work/root" "$setup" <<'PY' || status=1
import os, sys, xml.dom.minidom
try:
    doc = xml.dom.minidom.parse(sys.argv[1])
except Exception as error:
    print(f"the polkit actions are not well-formed: {error}")
    sys.exit(1)
setup = sys.argv[3]
def text(node, name):
    found = node.getElementsByTagName(name)
    return found[0].firstChild.data.strip() if found and found[0].firstChild else ""
actions = []
for action in doc.getElementsByTagName("action"):
    notes = {a.getAttribute("key"): a.firstChild.data.strip() for a in action.getElementsByTagName("annotate")}
    actions.append((action.getAttribute("id"), text(action, "message"),
                    notes.get("org.freedesktop.policykit.exec.path"), notes.get("org.freedesktop.policykit.exec.argv1")))
failed = False
for program in {a[2] for a in actions if a[2]}:
    if program != setup or not os.access(sys.argv[2] + program, os.X_OK):
        print(f"a polkit action names '{program}', which the package does not carry")
        failed = True
expected = {
    "install": ("com.kestravin.helper.setup", "O Kestravin vai instalar um pequeno ajudante do sistema"),
    "uninstall": (None, "O Kestravin vai remover o ajudante do sistema"),
}
chosen = set()
for verb, (action_id, message) in expected.items():
    matching = [a for a in actions if a[2] == setup and a[3] in (None, verb)]
    if len(matching) != 1:
        print(f"'{verb}' matches {len(matching)} polkit actions, not one")
        failed = True
        continue
    found_id, found_message, _, _ = matching[0]
    chosen.add(found_id)
    if action_id and found_id != action_id:
        print(f"'{verb}' matches the action {found_id}, not {action_id}")
        failed = True
    if not found_message.startswith(message):
        print(f"the action of '{verb}' does not carry its prompt: {found_message}")
        failed = True
if len(chosen) != len(expected):
    print("both verbs match the same polkit action")
    failed = True
sys.exit(1 if failed else 0)
PY
# The maintainer scripts are there and executable, and the trigger on
# gnome-shell.
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || { echo "no $script"; status=1; }
done
for path in /usr/bin/gnome-shell /usr/share/gnome-shell; do
    grep -qx "interest-noawait $path" "$work/control/triggers" 2>/dev/null || {
        echo "no trigger on $path"
        status=1
    }
done
# The metadata of each form declares the shells that take it.
extensions="$work/root/usr/share/kestravin/gnome-shell-extension"
python3 - "$extensions" <<'PY' || status=1
import json, sys
for form, versions in (("legacy", ["43", "44"]), ("module", ["45", "46", "47", "48", "49", "50"])):
    meta = json.load(open(f"{sys.argv[1]}/{form}/kestravin@kestravin.com/metadata.json"))
    if meta["shell-version"] != versions:
        print(f"the {form} form declares {meta['shell-version']}, not {versions}")
        sys.exit(1)
PY

# The setup program takes its two verbs and nothing else: a script handed to
# it is never run.
printf '#!/bin/sh\ntouch "%s/ran"\n' "$work" >"$work/evil.sh"
for arguments in "$work/evil.sh" "install $work/evil.sh" "" "bash -c id"; do
    # shellcheck disable=SC2086 # the words are the arguments
    if bash "$work/root$setup" $arguments >/dev/null 2>&1; then
        echo "the setup program accepted '$arguments'"
        status=1
    fi
done
if [ -e "$work/ran" ]; then
    echo "the setup program ran a script of the caller's"
    status=1
fi

# Every run of the maintainer scripts below works in the unpacked package
# (DPKG_ROOT), never on this machine's /usr.
export DPKG_ROOT="$work/root"
mkdir -p "$work/root/usr/share/gnome-shell/extensions"

# The installing person joins the group "kestravin" only when they do not sit
# at this computer (polkit admits that person); only an account the system
# knows, found with getent. (Run with the system commands it calls stubbed.)
mkdir -p "$work/stub"
for command in addgroup systemctl dbus-send; do
    printf '#!/bin/sh\nexit 0\n' >"$work/stub/$command"
done
cat >"$work/stub/getent" <<'STUB'
#!/bin/sh
case "$1 $2" in
"passwd alice" | "passwd 1001") echo "alice:x:1001:1001::/home/alice:/bin/sh" ;;
"passwd desk") echo "desk:x:1002:1002::/home/desk:/bin/sh" ;;
"passwd root") echo "root:x:0:0::/root:/bin/sh" ;;
"group kestravin") echo "kestravin:x:990:" ;;
*) exit 2 ;;
esac
STUB
cat >"$work/stub/loginctl" <<'STUB'
#!/bin/sh
case "$1" in
list-sessions) echo "7 1002 desk seat0 tty2"; echo "9 1001 alice - pts/0" ;;
show-session)
    case "$2 $3" in
    "7 --property=Active" | "9 --property=Active") echo yes ;;
    "7 --property=Remote") echo no ;;
    "9 --property=Remote") echo yes ;;
    esac ;;
esac
STUB
printf '#!/bin/sh\necho "$2"\n' >"$work/stub/id"
# What the installed shell and dpkg say of gnome-shell (nothing unless set).
printf '#!/bin/sh\n[ -n "${SHELL_SAYS:-}" ] || exit 127\necho "$SHELL_SAYS"\n' >"$work/stub/gnome-shell"
printf '#!/bin/sh\n[ -n "${DPKG_SAYS:-}" ] || exit 1\nprintf %%s "$DPKG_SAYS"\n' >"$work/stub/dpkg-query"
printf '#!/bin/sh\necho "adduser $*" >>"%s/added"\n' "$work" >"$work/stub/adduser"
# The stamp of a fresh install is written elsewhere: recorded, not made.
for command in mkdir touch; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/stamped"\n' "$command" "$work" >"$work/stub/$command"
done
chmod +x "$work/stub/"*
for who in SUDO_USER=alice SUDO_USER=desk 'SUDO_USER=x"y' SUDO_USER=root PKEXEC_UID=1001 PKEXEC_UID=4242 NOBODY=; do
    env -u SUDO_USER -u PKEXEC_UID PATH="$work/stub:$PATH" "$who" sh "$work/control/postinst" configure
done
if [ "$(cat "$work/added")" != "$(printf 'adduser --quiet alice kestravin\nadduser --quiet alice kestravin')" ]; then
    echo "unexpected group memberships:"
    cat "$work/added"
    status=1
fi
# A fresh install (no version before it) leaves the stamp that makes the
# application clean up what an earlier installation left in the homes; an
# upgrade does not.
: >"$work/stamped"
env PATH="$work/stub:$PATH" sh "$work/control/postinst" configure 1.0 >/dev/null
if grep -q kestravin-package "$work/stamped"; then
    echo "an upgrade wrote the fresh-install stamp:"
    cat "$work/stamped"
    status=1
fi
env PATH="$work/stub:$PATH" sh "$work/control/postinst" configure >/dev/null
if ! grep -qx 'touch /var/lib/kestravin-package/installed' "$work/stamped"; then
    echo "a fresh install wrote no stamp:"
    cat "$work/stamped"
    status=1
fi

# The form of the GNOME Shell extension linked for the shell installed, at
# configure and whenever gnome-shell changes (the trigger): the program's
# own version first, else the version dpkg records for its package. A real
# folder an earlier version installed gives way to the link.
link="$work/root/usr/share/gnome-shell/extensions/kestravin@kestravin.com"
# (The configure runs above linked a form already: the link goes first, so
# that the old folder is not written through it into that form.)
rm -f "$link"
mkdir -p "$link"
echo old >"$link/metadata.json"
while read -r action shell_says dpkg_says form; do
    shell_says="${shell_says//_/ }"
    [ "$shell_says" = - ] && shell_says=
    [ "$dpkg_says" = - ] && dpkg_says=
    env PATH="$work/stub:$PATH" SHELL_SAYS="$shell_says" DPKG_SAYS="$dpkg_says" \
        sh "$work/control/postinst" "$action" /usr/bin/gnome-shell >/dev/null
    target="$(readlink "$link" || true)"
    if [ "$target" != "../../kestravin/gnome-shell-extension/$form/kestravin@kestravin.com" ] \
        || [ ! -f "$link/metadata.json" ] || ! grep -q shell-version "$link/metadata.json"; then
        echo "$action with the shell saying '$shell_says' and dpkg '$dpkg_says': linked '$target', not the $form form"
        status=1
    fi
done <<'ROWS'
configure GNOME_Shell_43.9 - legacy
triggered GNOME_Shell_45.0 - module
triggered GNOME_Shell_44.2 - legacy
triggered GNOME_Shell_50.1 - module
triggered - 43.9-0+deb12u2 legacy
triggered - 48.7-0+deb13u2 module
triggered - 1:44.1-2 legacy
triggered - - module
ROWS
env PATH="$work/stub:$PATH" sh "$work/control/postrm" remove >/dev/null
if [ -e "$link" ] || [ -L "$link" ]; then
    echo "removal left the link to the GNOME Shell extension"
    status=1
fi

if command -v lintian >/dev/null 2>&1; then
    # Errors fail the check; warnings and notes are shown only.
    output="$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)"
    echo "$output"
    if grep -q '^E: ' <<<"$output"; then
        status=1
    fi
else
    echo "lintian is not installed: the package was not linted"
fi
exit "$status"
