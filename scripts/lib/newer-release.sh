# The newer-release leg of CI: a Debian root of a newer release made with
# debootstrap, entered in a mount and pid namespace of its own (nothing is
# mounted, written or started outside it), where Kestravin is built and the
# tests that depend on the versions of Qt, GCC and the desktops run.
# Sourced by scripts/newer-release, after scripts/lib/common.sh.

KESTRAVIN_NEWER_MIRROR="${KESTRAVIN_NEWER_MIRROR:-http://deb.debian.org/debian}"

# What the leg installs into the root: the build tools and libraries, the
# desktops whose doors are tested (and weston, whose scene graph the covering
# test reads), and the buses and helpers the tests start.
KESTRAVIN_NEWER_PACKAGES=(
    build-essential cmake ninja-build pkg-config lld
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qtkeychain-qt6-dev qt6-httpserver-dev qt6-websockets-dev
    qt6-wayland libqt6sql6-sqlite
    libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev libarchive-dev
    libxcb1-dev libxcb-ewmh-dev libxcb-screensaver0-dev libxtst-dev libatspi2.0-dev at-spi2-core
    libwayland-dev libwayland-bin wayland-protocols
    dbus gnome-keyring libsecret-tools xvfb xauth openbox x11-utils xdotool
    gnome-shell gjs kwin-wayland xwayland qdbus-qt5 weston
    libgl1-mesa-dri dconf-cli libglib2.0-bin desktop-file-utils
    pkexec polkitd fonts-dejavu-core tzdata openssl procps psmisc iproute2 python3 ca-certificates
)

# The test programs the leg builds and runs: the account service and the
# programs whose HTTP peers are the tests' own servers, the GNOME Shell
# extension and the KWin script against the real shells, and the covering
# end to end with the real application and daemon.
KESTRAVIN_NEWER_TEST_TARGETS=(
    account_server_tests account_client_tests bundle_updater_tests picker_services_tests
    gnome_shell_windows_tests kwin_script_client_tests shell_door_blocking_tests shell_door_section_test
    shell_door_e2e_tests
)
# Programs the leg builds for some of their tests alone: the covering
# scenario runs there on the two shells and on weston (the leg installs no
# sway).
KESTRAVIN_NEWER_PARTLY_RUN_TARGETS=(covering_e2e_tests)
# Tests of the leg that are not programs of its own, by name.
KESTRAVIN_NEWER_PLAIN_TESTS=(
    gnome_extension_syntax
    Desktops/Covering.ABlockedAppInFrontIsCoveredWithinASecondAndAnAllowedOneIsLeftAlone/GnomeShell
    Desktops/Covering.ABlockedAppInFrontIsCoveredWithinASecondAndAnAllowedOneIsLeftAlone/KWin
    Desktops/Covering.ABlockedAppInFrontIsCoveredWithinASecondAndAnAllowedOneIsLeftAlone/Weston
)

# Exit status of a leg that could not reach the package mirror.
KESTRAVIN_NEWER_MIRROR_DOWN=75
# Exit status of a leg whose root could not be made although the mirror
# answers, in a suite that changes from day to day (testing): a package of
# the day that cannot be installed is the suite's, not ours.
KESTRAVIN_NEWER_SUITE_BROKEN=74

# Whether `suite` is a release that no longer changes but for its updates:
# a root of it that cannot be made is a fault to mend, not a day to skip.
newer_release_stable() {
    case $1 in
    bookworm | trixie) return 0 ;;
    *) return 1 ;;
    esac
}

newer_release_banner() {
    local line="################################################################################"
    printf '%s\n%s\n' "$line" "$line"
    local text
    for text in "$@"; do
        printf '### %s\n' "$text"
    done
    printf '%s\n%s\n' "$line" "$line"
}

# Whether the mirror answers for `suite` (three tries, 20 s each).
newer_release_mirror_answers() {
    local suite=$1
    python3 - "$KESTRAVIN_NEWER_MIRROR/dists/$suite/InRelease" <<'EOF'
import sys, time, urllib.request
for attempt in range(3):
    try:
        with urllib.request.urlopen(sys.argv[1], timeout=20) as reply:
            if reply.status == 200 and reply.read(64):
                sys.exit(0)
    except Exception as error:
        print(f"newer-release: {sys.argv[1]}: {error}", file=sys.stderr)
    time.sleep(5)
sys.exit(1)
EOF
}

# Runs CMD... inside `root`, as root, in a private mount and pid namespace:
# proc, sys, dev and fresh tmpfs for /run and /dev/shm are mounted there
# alone, and the source tree is bound at its own path. The host's own
# /etc/hosts, buses and mounts are never touched.
newer_release_enter() {
    local root=$1
    shift
    unshare --mount --pid --fork --propagation private bash -c '
        set -e
        root=$1 source=$2
        shift 2
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --bind /dev "$root/dev"
        mount --rbind /dev/pts "$root/dev/pts"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount -t tmpfs tmpfs "$root/run"
        # The folders above the source get the modes they have on the host:
        # a folder that is private there (mktemp -d) stays private here, so
        # that the tests acting as another user read no more than they would.
        path=
        IFS=/ read -ra parts <<<"${source#/}"
        for part in "${parts[@]}"; do
            path="$path/$part"
            mkdir -p "$root$path"
            chmod --reference="$path" "$root$path"
        done
        mount --bind "$source" "$root$source"
        exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
            KESTRAVIN_JOBS="${KESTRAVIN_JOBS:-}" KESTRAVIN_ROOT="$source" "$@"
    ' _ "$root" "$KESTRAVIN_ROOT" "$@"
}

# A failure of a step that reaches the mirror: the leg is skipped when the
# mirror does not answer, or when a suite that changes from day to day
# cannot be made today (what `log` said is named in the banner), and fails
# for anything else.
newer_release_network_failed() {
    local suite=$1 what=$2 log=${3:-}
    if ! newer_release_mirror_answers "$suite"; then
        newer_release_banner "NEWER-RELEASE LEG SKIPPED: the package mirror $KESTRAVIN_NEWER_MIRROR" \
            "does not answer ($what failed). Nothing of Debian $suite was built or tested."
        return "$KESTRAVIN_NEWER_MIRROR_DOWN"
    fi
    if ! newer_release_stable "$suite"; then
        # apt's and debootstrap's own words for what could not be installed.
        local said=()
        if [ -n "$log" ] && [ -e "$log" ]; then
            mapfile -t said < <(grep -E '^(E: |W: Failure|[[:space:]]+[^ ]+ : (Pre)?Depends: )' "$log" | tail -n 12)
        fi
        newer_release_banner "NEWER-RELEASE LEG SKIPPED: Debian $suite cannot be made today: $what failed" \
            "although the mirror answers ($suite changes from day to day). Nothing of it was built or tested." \
            "${said[@]/#/  }"
        return "$KESTRAVIN_NEWER_SUITE_BROKEN"
    fi
    echo "newer-release: $what failed although the mirror answers" >&2
    return 1
}

# Makes `root` a Debian `suite` with the leg's packages. A root made before
# is kept and only completed.
newer_release_prepare() {
    local suite=$1 root=$2
    if ! newer_release_mirror_answers "$suite"; then
        newer_release_banner "NEWER-RELEASE LEG SKIPPED: the package mirror $KESTRAVIN_NEWER_MIRROR" \
            "does not answer. Nothing of Debian $suite was built or tested."
        return "$KESTRAVIN_NEWER_MIRROR_DOWN"
    fi
    if [ ! -x "$root/usr/bin/apt-get" ]; then
        echo "newer-release: debootstrap $suite into $root"
        rm -rf "$root"
        mkdir -p "$root"
        # Debian 12's debootstrap has no script of its own for suites newer
        # than trixie; testing and unstable are made as sid is.
        local script=()
        if [ ! -e "/usr/share/debootstrap/scripts/$suite" ]; then
            script=(/usr/share/debootstrap/scripts/sid)
        fi
        debootstrap --variant=minbase --include=ca-certificates "$suite" "$root" "$KESTRAVIN_NEWER_MIRROR" \
            "${script[@]}" >"$root.debootstrap.log" 2>&1 || {
            tail -n 20 "$root.debootstrap.log" >&2
            newer_release_network_failed "$suite" debootstrap "$root.debootstrap.log"
            return
        }
    fi
    if [ "$suite" != trixie ]; then
        # Testing's index may have passed its Valid-Until date on the mirror
        # between two pushes; apt refuses such an index unless told.
        echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99kestravin-no-valid-until"
    fi
    echo "newer-release: installing ${#KESTRAVIN_NEWER_PACKAGES[@]} packages into $root"
    newer_release_enter "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -qq || {
        newer_release_network_failed "$suite" "apt-get update"
        return
    }
    newer_release_enter "$root" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${KESTRAVIN_NEWER_PACKAGES[@]}" >"$root.apt.log" 2>&1 || {
        tail -n 20 "$root.apt.log" >&2
        newer_release_network_failed "$suite" "apt-get install" "$root.apt.log"
        return
    }
    newer_release_enter "$root" apt-get clean
    newer_release_enter "$root" bash -c 'echo "newer-release: $(. /etc/os-release; echo "$PRETTY_NAME"), Qt $(
        dpkg-query -W -f="\${Version}" qt6-base-dev), GCC $(gcc -dumpfullversion), GNOME Shell $(
        dpkg-query -W -f="\${Version}" gnome-shell), KWin $(dpkg-query -W -f="\${Version}" kwin-wayland)"'
}

# Builds the leg's programs inside `root` into `build_dir` (a path below
# the source tree) with the warnings of scripts/test as errors, and the
# product's files in unity batches as there.
newer_release_build() {
    local root=$1 build_dir=$2
    newer_release_enter "$root" bash -c '
        set -euo pipefail
        cd "$KESTRAVIN_ROOT"
        build=$1
        shift
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g0 \
            -DKESTRAVIN_WERROR=ON -DKESTRAVIN_UNITY_BUILD=ON -DKESTRAVIN_BUILD_GUI_TESTS=ON >/dev/null
        cmake --build "$build" -j "${KESTRAVIN_JOBS:-$(nproc)}" --target "$@"
    ' _ "$build_dir" "${KESTRAVIN_NEWER_TEST_TARGETS[@]}" "${KESTRAVIN_NEWER_PARTLY_RUN_TARGETS[@]}" \
        kestravin com.kestravin.helper kestravin-account
}

# Runs the leg's tests inside `root` from `build_dir`, with the throw-away
# home and dead system bus of scripts/test. Extra arguments go to ctest.
newer_release_test() {
    local root=$1 build_dir=$2
    shift 2
    newer_release_enter "$root" bash -c '
        set -euo pipefail
        build=$KESTRAVIN_ROOT/$1
        shift
        programs=$1 plain=$2
        shift 2
        # The tests of the leg: those whose program is one of its targets,
        # and its plain tests by name.
        ctest --test-dir "$build" --show-only=json-v1 >"$build/leg-tests.json"
        python3 - "$build/leg-tests.json" "$programs" "$plain" >"$build/leg-tests.txt" <<EOF
import json, os, sys
programs = set(sys.argv[2].split())
plain = set(sys.argv[3].split())
found = set()
for test in json.load(open(sys.argv[1]))["tests"]:
    # A program run whole is an argument of cmake/run-gtest-program.sh.
    command = test.get("command") or [""]
    # CMake before 4 names a parameterized case with its parameter after
    # it ("Desktops/Covering.X/KWin  # GetParam() = KWin"), CMake 4 without.
    name = test["name"].split("  # GetParam() = ")[0]
    if any(os.path.basename(part) in programs for part in command) or name in plain:
        print(test["name"])
        found.add(name)
# A plain test that is not registered would leave the leg passing without
# it: the leg fails, naming it.
for name in sorted(plain - found):
    print(f"newer-release: no test named {name}", file=sys.stderr)
sys.exit(1 if plain - found else 0)
EOF
        scratch=$(mktemp -d)
        trap "rm -rf $scratch" EXIT
        mkdir -p "$scratch/home" "$scratch/runtime"
        chmod 700 "$scratch/runtime"
        export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
        export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
        export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
        export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/no-system-bus"
        ctest --test-dir "$build" --output-on-failure --no-tests=error -j "${KESTRAVIN_JOBS:-$(nproc)}" \
            --tests-from-file "$build/leg-tests.txt" "$@"
    ' _ "$build_dir" "${KESTRAVIN_NEWER_TEST_TARGETS[*]}" "${KESTRAVIN_NEWER_PLAIN_TESTS[*]}" "$@"
}
