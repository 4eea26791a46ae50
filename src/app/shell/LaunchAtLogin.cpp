/*
 * Registers the application to start at login by writing a desktop entry into the user's autostart
 * folder. The entry is the packaged template with its Exec line pointing at the given executable.
 * enable reads any existing entry first: one the user switched off is left alone, and one
 * identical byte for byte is not rewritten. Otherwise the entry is written atomically, and the
 * result reports the outcome with an error text on failure.
 */
#include "app/shell/LaunchAtLogin.h"

#include "app/platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kestravin::LaunchAtLogin {
namespace {

Q_LOGGING_CATEGORY(lcLaunchAtLogin, "com.kestravin.app.LaunchAtLogin")

struct ExistingEntry {
    bool exists = false;
    bool switchedOff = false;
    QByteArray bytes;
};

// A file that cannot be opened counts as absent. Only keys in the [Desktop Entry] group are read,
// so Hidden=true under another group does not switch the entry off.
ExistingEntry readExisting(const QString& path)
{
    ExistingEntry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return entry;
    }
    entry.exists = true;
    entry.bytes = file.readAll();
    bool inMainGroup = false;
    for (const QByteArray& raw : entry.bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Any other group header ends the main group until it appears again.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            entry.switchedOff = true;
        }
    }
    return entry;
}

} // namespace

QString autostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart"_s;
}

// Example: /opt/$k gets a backslash before $, giving /opt/\$k, is wrapped in quotes, and then has
// its backslash doubled, giving "/opt/\\$k"; a % becomes %%.
QString execQuoted(const QString& path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // The file format's own string escape applies on top of the quoting.
    quoted.replace(u"\\"_s, u"\\\\"_s);
    quoted.replace(u"%"_s, u"%%"_s);
    return quoted;
}

// An empty result means the template could not be read, and enable treats that as a failure.
QByteArray entryText(const QString& executable)
{
    // The packaged template, with this executable in its Exec line.
    QFile file(u":/packaging/com.kestravin.app-autostart.desktop"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArrayList lines = file.readAll().split('\n');
    for (QByteArray& line : lines) {
        // Every other line is kept unchanged, so an entry written earlier compares equal in
        // enable.
        if (line.startsWith("Exec=")) {
            line = "Exec=" + execQuoted(executable).toUtf8();
        }
    }
    return lines.join('\n');
}

Result enable(const QString& folder, const QString& executable)
{
    const QString path = folder + u'/' + entryFileName.toString();
    const ExistingEntry existing = readExisting(path);
    // The user's switch-off wins, and the file is not touched.
    if (existing.switchedOff) {
        return { Outcome::turnedOffByUser, {} };
    }
    const QByteArray wanted = entryText(executable);
    if (existing.exists && existing.bytes == wanted) {
        return { Outcome::alreadyEnabled, {} };
    }
    QString error;
    if (wanted.isEmpty()) {
        error = u"the entry template is missing"_s;
    } else if (!PrivateFolder::make(folder)) {
        error = u"cannot create "_s + folder;
    } else {
        QSaveFile file(path);
        // QSaveFile replaces the old entry only on commit, so a failed write leaves it intact.
        if (!file.open(QIODevice::WriteOnly) || file.write(wanted) != wanted.size() || !file.commit()) {
            error = file.errorString();
        }
    }
    if (!error.isEmpty()) {
        qCInfo(lcLaunchAtLogin).noquote() << u"Failed to register launch at login: "_s + error;
        return { Outcome::failed, error };
    }
    qCInfo(lcLaunchAtLogin).noquote() << u"Kestravin registered to launch at login"_s;
    return { Outcome::registered, {} };
}

} // namespace kestravin::LaunchAtLogin
