/*
 * Works out which desktop entry a window belongs to by trying four sources in turn: the app id as
 * an entry ID, then the window class (or the app id) against the entries' window classes, then the
 * process's cgroup scope, then its executable. The /proc files are read at most once, and the
 * whole search is tried a second time only when the index reports that it reloaded. When nothing
 * matches, the id falls back to the app id, then the scope's desktop ID, then the executable's
 * file name. desktopIdFromCgroup parses the scope, using unescapeUnitName.
 */
#include "app/platform/AppIdentity.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kestravin::AppIdentity {

namespace {

QString unescapeUnitName(QString text)
{
    // systemd escapes '-' (and other bytes) inside a unit name part as \xNN.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // `i + 3 < size` makes sure all four characters of "\xNN" are present. A backslash without
        // two valid hex digits is copied as it is.
        if (text.at(i) == u'\\' && i + 3 < text.size() && text.at(i + 1) == u'x') {
            bool ok = false;
            const int code = QStringView(text).mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(QChar(code));
                // Together with the loop's ++i, this consumes all four characters, so "\x2d"
                // becomes a single '-'.
                i += 3;
                continue;
            }
        }
        out.append(text.at(i));
    }
    return out;
}

QString executableOf(qint64 pid, const QString& procRoot)
{
    QString target = QFile::symLinkTarget(u"%1/%2/exe"_s.arg(procRoot).arg(pid));
    // When the executable was deleted or replaced, the link target ends in " (deleted)", which is
    // 10 characters.
    if (target.endsWith(u" (deleted)"_s)) {
        target.chop(10);
    }
    return target;
}

} // namespace

std::optional<QString> desktopIdFromCgroup(const QString& cgroupText)
{
    // "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4242.scope"
    for (const QString& line : cgroupText.split(u'\n', Qt::SkipEmptyParts)) {
        // Everything after the second colon, so a path that holds colons stays whole: "0::/a/b"
        // gives "/a/b".
        const QString path = line.section(u':', 2);
        const QString unit = path.section(u'/', -1);
        QString name;
        if (unit.startsWith(u"app-"_s) && unit.endsWith(u".scope"_s)) {
            // Strips "app-" (4) and ".scope" (6): "app-gnome-org.gnome.Terminal-4242.scope" gives
            // "gnome-org.gnome.Terminal-4242", and the truncation below gives
            // "gnome-org.gnome.Terminal".
            name = unit.mid(4, unit.size() - 4 - 6);
            // The last part is the random suffix.
            const qsizetype dash = name.lastIndexOf(u'-');
            // With no dash, or a dash at the start, there is no name before a suffix, so this line
            // names nothing.
            if (dash <= 0) {
                continue;
            }
            name.truncate(dash);
        } else if (unit.startsWith(u"app-"_s) && unit.endsWith(u".service"_s) && unit.contains(u'@')) {
            name = unit.mid(4, unit.indexOf(u'@') - 4);
        } else {
            continue;
        }
        // A launcher's name may come first; the ID has no unescaped '-'.
        const QString id = unescapeUnitName(name.section(u'-', -1));
        if (!id.isEmpty()) {
            return id.endsWith(u".desktop"_s) ? id.chopped(8) : id;
        }
    }
    return std::nullopt;
}

Resolved resolve(
    DesktopEntryIndex& entries, const QString& appId, const QString& windowClass, qint64 pid, const QString& procRoot)
{
    std::optional<QString> scope;
    bool scopeRead = false;
    QString executable;
    // The second pass runs only when reloadIfChanged() returns true.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DesktopEntry* entry = appId.isEmpty() ? nullptr : entries.entry(appId);
        if (!entry && (!windowClass.isEmpty() || !appId.isEmpty())) {
            entry = entries.matchWindowClass(
                windowClass.isEmpty() ? appId : windowClass, windowClass.isEmpty() ? appId : windowClass);
        }
        if (!entry && pid > 0) {
            // scopeRead keeps the second pass from reading /proc again. On that pass, `scope` and
            // `executable` are tried against the reloaded index.
            if (!scopeRead) {
                QFile cgroup(u"%1/%2/cgroup"_s.arg(procRoot).arg(pid));
                if (cgroup.open(QIODevice::ReadOnly)) {
                    scope = desktopIdFromCgroup(QString::fromUtf8(cgroup.readAll()));
                }
                executable = executableOf(pid, procRoot);
                scopeRead = true;
            }
            if (scope) {
                entry = entries.entry(*scope);
            }
            if (!entry && !executable.isEmpty()) {
                entry = entries.matchExecutable(executable);
            }
        }
        if (entry) {
            return { entry->id, entry };
        }
        // An app installed since the last read has a new entry.
        if (!entries.reloadIfChanged()) {
            break;
        }
    }
    // The fallback order without an entry: app id, then the scope's desktop ID, then the
    // executable's file name. That last one is empty when the executable is unknown.
    if (!appId.isEmpty()) {
        return { appId, nullptr };
    }
    if (scope) {
        return { *scope, nullptr };
    }
    return { QFileInfo(executable).fileName(), nullptr };
}

} // namespace kestravin::AppIdentity
