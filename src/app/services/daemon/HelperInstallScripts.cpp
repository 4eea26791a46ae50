// The files and scripts that install and remove the daemon: the packaged
// unit, activation file, bus policy and polkit actions, the shell scripts that
// pkexec runs for the portable bundle, and the Debian package's setup program.
#include "app/services/daemon/HelperInstaller.h"

#include "contract/HelperConstants.h"
#include "contract/HostsSection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Single-quotes a constant for the scripts: the system root and the markers,
// never anything that comes from outside.
QString shellQuoted(const QString& text)
{
    // Each embedded single quote becomes close-quote, escaped quote, reopen-quote, and the whole
    // is wrapped in single quotes, so the shell sees the text literally: a'b becomes 'a'\''b', and
    // /tmp/r becomes '/tmp/r'.
    QString quoted = text;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u"'"_s + quoted + u"'"_s;
}

// A packaged file's text without its final line feed (the scripts' here
// documents add it back).
QString packagedFile(const QString& name)
{
    // Reads from the Qt resource folder :/packaging/. A resource that cannot be opened yields an
    // empty string rather than an error, so callers cannot tell a missing file from an empty one.
    QFile file(u":/packaging/"_s + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // Every trailing line feed is stripped, not just one: "A\n\n" becomes "A". In the joined
    // script the next line is the here-document terminator, so the written file ends with exactly
    // one line feed.
    while (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text;
}

// The polkit actions the daemon's callers are checked against, as packaged.
QStringList packagedPolkitActions()
{
    // Only the names of regular files matching *.policy are returned, sorted by name, so the
    // install and uninstall scripts visit the same actions in the same order. Callers prefix each
    // name with polkitActionsDir.
    return QDir(u":/packaging"_s).entryList({ u"*.policy"_s }, QDir::Files, QDir::Name);
}

// Destination of the polkit action files. Both scripts put "$ROOT" in front of it, as they do with
// every system path.
const QString polkitActionsDir = u"/usr/share/polkit-1/actions"_s;

// The start of every script: the root that the paths live under (empty on a
// real system, where the tools come from the system's own folders only).
QStringList scriptHead(const QString& systemRoot)
{
    // An empty root becomes the literal "" so the line reads ROOT="" and every "$ROOT/usr/..." is
    // the plain absolute path. The PATH line below resets the search path only in that case; with
    // a non-empty root the inherited PATH is kept.
    const QString root = systemRoot.isEmpty() ? u"\"\""_s : shellQuoted(systemRoot);
    return {
        u"#!/bin/bash"_s,
        u"ROOT=%1"_s.arg(root),
        u"[ -n \"$ROOT\" ] || export PATH=/usr/sbin:/usr/bin:/sbin:/bin"_s,
        // pkexec keeps the asker's umask: under 002 the system folders made
        // here (the daemon's, systemd's, the bus's, polkit's) would be
        // writable by root's group.
        u"umask 022"_s,
    };
}

// Makes the person who asked able to call the daemon. That person is the one
// pkexec names in PKEXEC_UID, never an argument. polkit admits the person at
// the computer (an active local session) with nothing more; anyone else joins
// the group "kestravin", which the daemon admits too. Nobody's access is ever
// taken away.
QStringList admitCallerFunction()
{
    // admit_caller returns at once when PKEXEC_UID is unset or 0, and exits the script when the
    // uid has any non-digit. The account name must be non-empty, must not start with a dash (which
    // usermod would read as an option) and may hold only letters, digits, underscore, dot and
    // dash. A session counts only when loginctl lists it for that uid with Active=yes and
    // Remote=no. Otherwise the group is created if absent and the name appended with -a, which
    // keeps the person's other groups. The membership test pads the group list with spaces so only
    // a whole-word match counts.
    return {
        u"active_local_session() {"_s,
        u"    local session"_s,
        u"    command -v loginctl >/dev/null 2>&1 || return 1"_s,
        u"    for session in $(loginctl list-sessions --no-legend 2>/dev/null | awk -v uid=\"$1\" '$2 == uid { print $1 }'); do"_s,
        u"        [ \"$(loginctl show-session \"$session\" --property=Active --value 2>/dev/null)\" = yes ] || continue"_s,
        u"        [ \"$(loginctl show-session \"$session\" --property=Remote --value 2>/dev/null)\" = no ] && return 0"_s,
        u"    done"_s,
        u"    return 1"_s,
        u"}"_s,
        u"admit_caller() {"_s,
        u"    local uid=\"${PKEXEC_UID:-}\" name"_s,
        u"    case \"$uid\" in"_s,
        u"        \"\" | 0) return 0 ;;"_s,
        u"        *[!0-9]*) echo \"Invalid caller: $uid\" >&2; exit 1 ;;"_s,
        u"    esac"_s,
        u"    name=\"$(getent passwd \"$uid\" | cut -d: -f1)\""_s,
        u"    case \"$name\" in"_s,
        u"        \"\" | -* | *[!A-Za-z0-9_.-]*) echo \"Unknown caller: $uid\" >&2; exit 1 ;;"_s,
        u"    esac"_s,
        u"    active_local_session \"$uid\" && return 0"_s,
        u"    getent group kestravin >/dev/null || groupadd --system kestravin"_s,
        u"    case \" $(id -nG \"$name\") \" in"_s,
        u"        *\" kestravin \"*) ;;"_s,
        u"        *) usermod -a -G kestravin \"$name\" ;;"_s,
        u"    esac"_s,
        u"}"_s,
    };
}

// Removes our files, except those an installed package owns: they are the
// package's to remove.
QStringList removeUnownedFunction()
{
    // Paths that neither exist nor are symbolic links are skipped, so a dangling link is still
    // removed. The $ROOT prefix is stripped before dpkg is asked, since its records hold real
    // system paths: with ROOT=/tmp/r, /tmp/r/usr/bin/x is looked up as /usr/bin/x. Without dpkg,
    // every present file is removed.
    return {
        u"remove_unowned() {"_s,
        u"    local file"_s,
        u"    for file in \"$@\"; do"_s,
        u"        [ -e \"$file\" ] || [ -L \"$file\" ] || continue"_s,
        u"        if command -v dpkg >/dev/null 2>&1 && dpkg -S \"${file#\"$ROOT\"}\" >/dev/null 2>&1; then"_s,
        u"            continue"_s,
        u"        fi"_s,
        u"        rm -f \"$file\""_s,
        u"    done"_s,
        u"}"_s,
    };
}

// The bus reads a changed policy at once, so whom it admits changes now.
QString reloadBusPolicy()
{
    // Waits at most 5 seconds and ignores failure (|| true), so a script running under set -e
    // continues when the bus is absent or does not answer.
    return u"if command -v dbus-send >/dev/null 2>&1; then timeout 5 dbus-send --system --type=method_call "
           "--dest=org.freedesktop.DBus / org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1 || true; fi"_s;
}

} // namespace

// The unit, activation file and bus policy are handed back as packaged, trailing line feeds
// removed, ready to sit between a here-document's opening line and its terminator.
QString HelperInstaller::createSystemdUnit()
{
    return packagedFile(u"com.kestravin.helper.service"_s);
}

QString HelperInstaller::createDbusActivationFile()
{
    return packagedFile(u"com.kestravin.helper.dbus-service"_s);
}

QString HelperInstaller::createDbusPolicy()
{
    return packagedFile(u"com.kestravin.helper.conf"_s);
}

QString HelperInstaller::createInstallScript(const QString& sourceSha256, const QString& systemRoot)
{
    // Only the parent folders of the daemon's path and of its configuration path are needed here,
    // to create them before anything is written.
    const QString installDir = QFileInfo(HelperConstants::helperInstallPath).path();
    const QString configDir = QFileInfo(HelperConstants::helperConfigPath).path();
    QStringList lines = scriptHead(systemRoot);
    // The script takes exactly one argument, the executable the application hashed. The expected
    // digest is quoted into the script text itself, so it cannot be altered through the arguments.
    lines += {
        u"set -e"_s,
        u""_s,
        u"# $1: the daemon executable to install. Only the file the application"_s,
        u"# chose is installed: its SHA-256 is checked on the copy made here."_s,
        u"SOURCE=\"$1\""_s,
        u"EXPECTED_SHA256=%1"_s.arg(shellQuoted(sourceSha256)),
        u"if [ \"$#\" -ne 1 ] || [ ! -f \"$SOURCE\" ]; then"_s,
        u"    echo \"Helper executable not found: $SOURCE\" >&2"_s,
        u"    exit 1"_s,
        u"fi"_s,
        u""_s,
    };
    // The shell functions must be defined before the line that calls them; admit_caller is only
    // called after every file is in place.
    lines += admitCallerFunction();
    // The configuration folder is made root-only (700). The running daemon is stopped before its
    // executable is replaced. The new executable is copied to a .new file and its digest is
    // computed on that copy, not on the source, so a source that changed after the application
    // hashed it is rejected and the .new file deleted; only then is it renamed over the old file.
    // The quoted here-document delimiters ('UNIT_EOF' and the others) stop the shell from
    // expanding $ or backticks in the packaged text. The systemctl calls run only when
    // /run/systemd/system exists.
    lines += {
        u""_s,
        u"# Create directories"_s,
        u"mkdir -p \"$ROOT%1\""_s.arg(installDir),
        u"mkdir -p \"$ROOT%1\""_s.arg(configDir),
        u"chmod 700 \"$ROOT%1\""_s.arg(configDir),
        u""_s,
        u"# Stop existing helper if running"_s,
        u"if [ -d \"$ROOT/run/systemd/system\" ]; then"_s,
        u"    systemctl stop %1 2>/dev/null || true"_s.arg(unitName),
        u"fi"_s,
        u""_s,
        u"# Install helper binary: a new file, checked, then renamed over the old one,"_s,
        u"# never written in place"_s,
        u"install -m 544 \"$SOURCE\" \"$ROOT%1.new\""_s.arg(HelperConstants::helperInstallPath),
        u"if [ \"$(sha256sum < \"$ROOT%1.new\" | cut -d' ' -f1)\" != \"$EXPECTED_SHA256\" ]; then"_s.arg(
            HelperConstants::helperInstallPath),
        u"    rm -f \"$ROOT%1.new\""_s.arg(HelperConstants::helperInstallPath),
        u"    echo \"The helper executable changed after it was chosen: $SOURCE\" >&2"_s,
        u"    exit 1"_s,
        u"fi"_s,
        u"chown root:root \"$ROOT%1.new\""_s.arg(HelperConstants::helperInstallPath),
        u"mv -f \"$ROOT%1.new\" \"$ROOT%1\""_s.arg(HelperConstants::helperInstallPath),
        u""_s,
        u"# Write systemd unit"_s,
        u"mkdir -p \"$ROOT%1\""_s.arg(QFileInfo(HelperConstants::systemdUnitPath).path()),
        u"cat > \"$ROOT%1\" << 'UNIT_EOF'"_s.arg(HelperConstants::systemdUnitPath),
        createSystemdUnit(),
        u"UNIT_EOF"_s,
        u"chmod 644 \"$ROOT%1\""_s.arg(HelperConstants::systemdUnitPath),
        u"chown root:root \"$ROOT%1\""_s.arg(HelperConstants::systemdUnitPath),
        u""_s,
        u"# Write D-Bus policy and activation file: the packaged ones, the same for"_s,
        u"# everyone, so that no install takes anyone's access away"_s,
        u"mkdir -p \"$ROOT%1\""_s.arg(QFileInfo(HelperConstants::dbusPolicyPath).path()),
        u"cat > \"$ROOT%1\" << 'POLICY_EOF'"_s.arg(HelperConstants::dbusPolicyPath),
        createDbusPolicy(),
        u"POLICY_EOF"_s,
        u"mkdir -p \"$ROOT%1\""_s.arg(QFileInfo(HelperConstants::dbusActivationPath).path()),
        u"cat > \"$ROOT%1\" << 'ACTIVATION_EOF'"_s.arg(HelperConstants::dbusActivationPath),
        createDbusActivationFile(),
        u"ACTIVATION_EOF"_s,
        u"chmod 644 \"$ROOT%1\" \"$ROOT%2\""_s.arg(
            HelperConstants::dbusPolicyPath, HelperConstants::dbusActivationPath),
        u"chown root:root \"$ROOT%1\" \"$ROOT%2\""_s.arg(
            HelperConstants::dbusPolicyPath, HelperConstants::dbusActivationPath),
        u""_s,
        u"# Write the polkit actions the daemon checks its callers against"_s,
        u"mkdir -p \"$ROOT%1\""_s.arg(polkitActionsDir),
    };
    // One here document per packaged action, each written to polkitActionsDir/name under $ROOT
    // with mode 644 and root ownership.
    for (const QString& action : packagedPolkitActions()) {
        const QString path = polkitActionsDir + u"/"_s + action;
        lines += {
            u"cat > \"$ROOT%1\" << 'POLKIT_EOF'"_s.arg(path),
            packagedFile(action),
            u"POLKIT_EOF"_s,
            u"chmod 644 \"$ROOT%1\""_s.arg(path),
            u"chown root:root \"$ROOT%1\""_s.arg(path),
        };
    }
    // The caller is admitted only after the policy and actions are written, and the bus then
    // reloads so the new policy applies at once. The unit is enabled and started only when systemd
    // is running.
    lines += {
        u""_s,
        u"# Admit the person who asked, and let the bus read the policy now"_s,
        u"admit_caller"_s,
        reloadBusPolicy(),
        u""_s,
        u"# Load the helper"_s,
        u"if [ -d \"$ROOT/run/systemd/system\" ]; then"_s,
        u"    systemctl daemon-reload"_s,
        u"    systemctl enable --now %1"_s.arg(unitName),
        u"fi"_s,
        u""_s,
        u"echo \"Helper installed successfully\""_s,
    };
    // Lines are joined with '\n', so the script has no final line feed.
    return lines.join(u'\n');
}

// No scriptHead here: no PATH reset, no umask and no set -e, so each step still runs when an
// earlier one fails.
QString HelperInstaller::createUninstallScript(const QString& systemRoot)
{
    const QString root = systemRoot.isEmpty() ? QString() : shellQuoted(systemRoot);
    // The hosts path and both markers are set as shell variables ahead of the generated removal
    // function, which the script then calls twice: once right after asking the daemon to uninstall
    // itself, and again at the end.
    QStringList lines {
        u"#!/bin/bash"_s,
        u""_s,
        u"ROOT=%1"_s.arg(root.isEmpty() ? u"\"\""_s : root),
        u"HOSTS_FILE=\"$ROOT%1\""_s.arg(HelperConstants::hostsFilePath),
        u"MARKER_START=%1"_s.arg(shellQuoted(HelperConstants::blockMarkerStart)),
        u"MARKER_END=%1"_s.arg(shellQuoted(HelperConstants::blockMarkerEnd)),
        u""_s,
        HostsSection::removalShellFunction(u"remove_block"_s, QString()),
        u""_s,
        u"# Lift the block first, so that nothing stays blocked whatever fails later"_s,
        u"if command -v dbus-send >/dev/null 2>&1; then"_s,
        u"    timeout 5 dbus-send --system --print-reply --dest=%1 %2 %3.uninstallHelper >/dev/null 2>&1 || true"_s.arg(
            HelperConstants::machServiceName, HelperConstants::helperObjectPath, HelperConstants::helperInterfaceName),
        u"fi"_s,
        u"remove_block"_s,
        u""_s,
        u"# Flush DNS"_s,
        u"if command -v resolvectl >/dev/null 2>&1; then timeout 5 resolvectl flush-caches 2>/dev/null || true; fi"_s,
        u"if command -v nscd >/dev/null 2>&1; then timeout 5 nscd --invalidate=hosts 2>/dev/null || true; fi"_s,
        u""_s,
        u"# Stop and disable the helper"_s,
        u"if [ -d \"$ROOT/run/systemd/system\" ]; then"_s,
        u"    systemctl disable --now %1 2>/dev/null || true"_s.arg(unitName),
        u"fi"_s,
        u""_s,
        u"# Remove files, except those an installed package owns"_s,
    };
    // remove_unowned is defined only after the block has been lifted and the daemon stopped, ahead
    // of its first call.
    lines += removeUnownedFunction();
    lines += {
        u"remove_unowned \"$ROOT%1\" \"$ROOT%2\" \"$ROOT%3\" \"$ROOT%4\" \"$ROOT%5\""_s.arg(
            HelperConstants::helperInstallPath, HelperConstants::systemdUnitPath, HelperConstants::dbusPolicyPath,
            HelperConstants::dbusActivationPath, HelperConstants::helperConfigPath),
    };
    // Polkit files are removed one call at a time, from the same sorted list the install script
    // wrote.
    for (const QString& action : packagedPolkitActions()) {
        lines += u"remove_unowned \"$ROOT%1/%2\""_s.arg(polkitActionsDir, action);
    }
    // The bus is reloaded after the policy file is gone, so it stops admitting callers now;
    // systemd reloads so the removed unit is forgotten.
    lines += {
        reloadBusPolicy(),
        u"if [ -d \"$ROOT/run/systemd/system\" ]; then"_s,
        u"    systemctl daemon-reload 2>/dev/null || true"_s,
        u"fi"_s,
        u""_s,
        u"# The helper may have written the section again before it stopped"_s,
        u"remove_block"_s,
        u""_s,
        u"echo \"Helper uninstalled successfully\""_s,
    };
    return lines.join(u'\n');
}

// The setup program is installed by the Debian package and run by pkexec with one verb. It copies
// nothing; install only admits the caller and starts the package's own daemon.
QString HelperInstaller::createSetupProgram(const QString& systemRoot)
{
    QStringList lines = scriptHead(systemRoot);
    // set -eu also aborts on an unset variable. UNIT, DAEMON, PACKAGED_UNIT and UNINSTALL are
    // fixed here, from the class's constants.
    lines += {
        u"# Kestravin's daemon setup for the Debian package, run as root through"_s,
        u"# pkexec (the polkit actions com.kestravin.helper.setup and"_s,
        u"# com.kestravin.helper.remove name this program with each verb):"_s,
        u"#     kestravin-helper-setup install | uninstall"_s,
        u"# It runs only its own fixed work. The daemon, its unit, bus policy and"_s,
        u"# activation file are the package's own files: nothing is copied."_s,
        u"set -eu"_s,
        u"UNIT=%1"_s.arg(unitName),
        u"DAEMON=\"$ROOT%1\""_s.arg(packagedHelperPath),
        u"PACKAGED_UNIT=\"$ROOT%1\""_s.arg(HelperConstants::packagedUnitPath),
        u"UNINSTALL=\"$ROOT%1\""_s.arg(setupUninstallPath),
        u""_s,
    };
    lines += admitCallerFunction();
    lines += removeUnownedFunction();
    // A bundle-installed unit or executable found at the bundle paths is removed unless dpkg owns
    // it, and replaced=yes then forces a restart so a daemon already running from the bundle copy
    // gives way to the package's. The bus reload line is indented by the %1 substitution.
    // uninstall replaces this process with the packaged uninstall script through exec; any other
    // verb, or a wrong argument count, exits with status 2.
    lines += {
        u"usage() {"_s,
        u"    echo \"usage: kestravin-helper-setup install|uninstall\" >&2"_s,
        u"    exit 2"_s,
        u"}"_s,
        u""_s,
        u"[ \"$#\" -eq 1 ] || usage"_s,
        u"case \"$1\" in"_s,
        u"install)"_s,
        u"    if [ ! -x \"$DAEMON\" ] || [ ! -f \"$PACKAGED_UNIT\" ]; then"_s,
        u"        echo \"The package's daemon is missing: reinstall the package kestravin\" >&2"_s,
        u"        exit 1"_s,
        u"    fi"_s,
        u"    admit_caller"_s,
        u"    # A copy the portable bundle installed would take the package's place."_s,
        u"    replaced=no"_s,
        u"    if [ -e \"$ROOT%1\" ] || [ -e \"$ROOT%2\" ]; then"_s.arg(
            HelperConstants::systemdUnitPath, HelperConstants::helperInstallPath),
        u"        remove_unowned \"$ROOT%1\" \"$ROOT%2\""_s.arg(
            HelperConstants::systemdUnitPath, HelperConstants::helperInstallPath),
        u"        replaced=yes"_s,
        u"    fi"_s,
        u"    %1"_s.arg(reloadBusPolicy()),
        u"    if [ -d \"$ROOT/run/systemd/system\" ]; then"_s,
        u"        systemctl daemon-reload"_s,
        u"        systemctl enable --now \"$UNIT\""_s,
        u"        if [ \"$replaced\" = yes ]; then systemctl restart \"$UNIT\"; fi"_s,
        u"    fi"_s,
        u"    echo \"Helper installed successfully\""_s,
        u"    ;;"_s,
        u"uninstall)"_s,
        u"    exec /bin/bash \"$UNINSTALL\""_s,
        u"    ;;"_s,
        u"*)"_s,
        u"    usage"_s,
        u"    ;;"_s,
        u"esac"_s,
    };
    return lines.join(u'\n');
}

} // namespace kestravin
