#!/bin/bash
# A distribution's configure of the project: every install folder moved, the
# tests off, every desktop backend left out (KESTRAVIN_WITH_*=OFF), systemd's
# and D-Bus's folders from their pkg-config files (here stand-ins found before
# the system's). Nothing is built but the one file that reads the backend
# switches:
#   - the files that need no build (component system_files) are installed
#     into a DESTDIR, where each lands in its moved folder and the unit's
#     ExecStart names the daemon in the moved libexec folder, also when the
#     install itself takes another prefix (as cpack does);
#   - the programs' install rules (cmake_install.cmake) name the moved bin
#     and libexec folders, and no rule names a fixed bin, libexec or share;
#   - no backend library is built and the application links no display
#     library; the list of desktops (SessionDesktop.cpp) compiles without
#     them; the GNOME Shell extension is not installed.
# Building the whole application this way would take far longer than CI
# gives a test (the seam, services and views are most of the build), and
# every other file compiles the same with the backends on or off.
#   install-dirs-check.sh SOURCE_DIR
set -euo pipefail

source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAILED: $*"
    status=1
}

mkdir -p "$work/pkgconfig"
cat >"$work/pkgconfig/systemd.pc" <<'PC'
systemdsystemunitdir=/srv/systemd-units
Name: systemd
Description: stand-in for the check of the install folders
Version: 252
PC
cat >"$work/pkgconfig/dbus-1.pc" <<'PC'
datadir=/srv/dbus-data
system_bus_services_dir=/srv/dbus-activation
Name: dbus
Description: stand-in for the check of the install folders
Version: 1.14.10
PC

build="$work/build"
if ! PKG_CONFIG_PATH="$work/pkgconfig" cmake -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_INSTALL_PREFIX=/opt/k -DCMAKE_INSTALL_BINDIR=bin2 -DCMAKE_INSTALL_LIBEXECDIR=lib/x \
    -DCMAKE_INSTALL_DATAROOTDIR=share2 -DBUILD_TESTING=OFF \
    -DKESTRAVIN_WITH_X11=OFF -DKESTRAVIN_WITH_WAYLAND=OFF -DKESTRAVIN_WITH_GNOME=OFF -DKESTRAVIN_WITH_KWIN=OFF >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "FAILED: the configure"
    exit 1
fi

# ---- The files that need no build, installed as configured and under the
# prefix /usr that cpack's install takes ----
DESTDIR="$work/root" cmake --install "$build" --component system_files >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; fail "cmake --install"; }
DESTDIR="$work/usr-root" cmake --install "$build" --component system_files --prefix /usr >>"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; fail "cmake --install --prefix /usr"; }

expected="/opt/k/share2/applications/com.kestravin.app.desktop
/opt/k/share2/doc/kestravin/copyright
/opt/k/share2/icons/hicolor/scalable/apps/com.kestravin.app.svg
/opt/k/share2/metainfo/com.kestravin.app.metainfo.xml
/opt/k/share2/polkit-1/actions/com.kestravin.helper.policy
/opt/k/share2/polkit-1/actions/com.kestravin.helper.use.policy
/srv/dbus-activation/com.kestravin.helper.service
/srv/dbus-data/dbus-1/system.d/com.kestravin.helper.conf
/srv/systemd-units/com.kestravin.helper.service"
installed="$(cd "$work/root" && find . -type f | sed 's/^\.//' | sort)"
if [ "$installed" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$installed") || true
    fail "the files landed elsewhere than the configured folders (- expected, + installed)"
fi

for root_and_daemon in "$work/root:/opt/k/lib/x/kestravin/com.kestravin.helper" \
    "$work/usr-root:/usr/lib/x/kestravin/com.kestravin.helper"; do
    root="${root_and_daemon%%:*}"
    daemon="${root_and_daemon#*:}"
    unit="$root/srv/systemd-units/com.kestravin.helper.service"
    exec_start="$(sed -n 's/^ExecStart=//p' "$unit" 2>/dev/null || true)"
    [ "$exec_start" = "$daemon" ] || fail "the unit installed in $root starts '$exec_start', not $daemon"
    # Nothing else of the unit changes.
    diff <(grep -v '^ExecStart=' "$source_dir/packaging/com.kestravin.helper.service") \
        <(grep -v '^ExecStart=' "$unit" 2>/dev/null) >/dev/null || fail "the installed unit differs from packaging/'s beyond ExecStart"
done
[ "$(sed -n 's/^ExecStart=//p' "$build/packaging/deb/com.kestravin.helper.service")" = \
    /opt/k/lib/x/kestravin/com.kestravin.helper ] || fail "the build's unit does not name the configured libexec folder"

# ---- The programs' install rules ----
# One rule a line (a rule with several files spans lines).
rules="$(find "$build" -name cmake_install.cmake -exec cat {} + | tr '\n' ' ' | sed 's/  */ /g; s/file(INSTALL/\nfile(INSTALL/g')"
expect_rule() { # destination under the prefix, type, file name
    if ! grep -qF "file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/$1\" TYPE $2 FILES \"$build/" <<<"$(grep -F "/$3\"" <<<"$rules")"; then
        fail "no rule installs $3 as $2 in PREFIX/$1"
    fi
}
expect_rule bin2 EXECUTABLE src/app/shell/kestravin
expect_rule lib/x/kestravin EXECUTABLE src/helper/com.kestravin.helper
expect_rule lib/x/kestravin PROGRAM packaging/deb/kestravin-helper-setup
fixed="$(grep -oE 'DESTINATION "\$\{CMAKE_INSTALL_PREFIX\}/(bin|libexec|share|lib/systemd)(/[^"]*)?"' <<<"$rules" || true)"
[ -z "$fixed" ] || fail "install rules with fixed folders: $fixed"
! grep -q 'gnome-shell-extension' <<<"$rules" || fail "the GNOME Shell extension is installed without the GNOME backend"

# ---- Every backend left out ----
ninja_file="$build/build.ninja"
for library in x11 wayland gnome kde; do
    ! grep -q "kestravin_platform_$library" "$ninja_file" || fail "the $library backend is built although switched off"
done
grep -q 'kestravin_platform_linux' "$ninja_file" || fail "no kestravin_platform_linux in the build (renamed? update this check)"
# The application's link line: the statement that links src/app/shell/kestravin
# and its LINK_LIBRARIES.
app_link="$(awk '/^build src\/app\/shell\/kestravin: /{found=1} found && /LINK_LIBRARIES/{print; exit}' "$ninja_file")"
[ -n "$app_link" ] || fail "no link statement for kestravin in build.ninja"
display="$(grep -oE 'lib(xcb|X11|Xtst|wayland-client)[^ ]*|-l(xcb|X11|Xtst|wayland-client)[^ ]*|wayland_protocols' <<<"$app_link" || true)"
[ -z "$display" ] || fail "kestravin links display libraries without any backend: $display"
# The list of desktops, the one place that reads the switches, compiles
# without any backend (its command from compile_commands.json, output moved).
command="$(python3 - "$build/compile_commands.json" <<'PY'
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"].endswith("src/app/shell/SessionDesktop.cpp"):
        arguments = shlex.split(entry["command"])
        output = arguments.index("-o")
        arguments[output + 1] = "/dev/null"
        print(shlex.join(arguments))
PY
)"
if [ -z "$command" ]; then
    fail "no compile command for SessionDesktop.cpp"
else
    grep -q -- '-DKESTRAVIN_WITH_X11=0' <<<"$command" || fail "SessionDesktop.cpp is not told that X11 is left out"
    (cd "$build" && eval "$command") >"$work/compile.log" 2>&1 \
        || { cat "$work/compile.log"; fail "SessionDesktop.cpp does not compile with every backend off"; }
fi

exit "$status"
