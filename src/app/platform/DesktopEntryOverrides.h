#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestravin {

// The XDG data folders: $XDG_DATA_HOME (the person's) and $XDG_DATA_DIRS (the
// system's), each holding an applications/ folder of desktop entries.
struct XdgDataFolders {
    QString dataHome;
    QStringList dataDirs;

    // From the environment, with the defaults of the XDG base directory rules.
    static XdgDataFolders standard();
};

// Copies of system desktop entries in the person's applications folder, under
// the same desktop-file ID, whose Exec lines carry one more argument. The copy
// hides the system entry for this person only: menus, docks, the default
// browser setting and links opened by other programs start the program
// through it. Each copy carries a marker with digests of the system entry it
// was made from and of its desktop-file ID with its own text, so that a copy
// is recognised as ours only while it is exactly what was written, under the
// ID it was written for; an entry the person wrote (or edited since, or saved
// under another name) is never changed or removed.
class DesktopEntryOverrides {
public:
    enum class State {
        // Neither a system entry nor a copy.
        none,
        // The system entry, no copy.
        systemOnly,
        // Our copy, made from the system entry as it is now.
        current,
        // Our copy of a system entry that has changed since, or is gone.
        stale,
        // An entry in the person's folder that we did not write (or that was
        // edited since): left alone.
        personal,
    };

    struct Status {
        State state = State::none;
        // The entry in the person's folder (whether or not it exists).
        QString overridePath;
        // The system entry the ID resolves to below the person's folder;
        // empty when there is none.
        QString systemPath;
    };

    DesktopEntryOverrides(QString argument, XdgDataFolders folders = XdgDataFolders::standard());

    const QString& argument() const { return m_argument; }
    const XdgDataFolders& folders() const { return m_folders; }

    Status status(const QString& id) const;

    // Writes the copy of the system entry of `id` (again, when it is stale).
    // False with the reason in `*error` when there is no system entry, the
    // person has an entry of their own, or the file cannot be written.
    bool write(const QString& id, QString* error = nullptr);
    // Removes our copy; true when there is none (left) of ours. A personal
    // entry stays and counts as removed: it was never ours.
    bool remove(const QString& id, QString* error = nullptr);

    enum class Followed { unchanged, rewritten, removed, failed };
    // Keeps our copy in step with the system entry: rewritten when that
    // changed, removed when it is gone. Nothing happens to a personal entry
    // or where there is no copy.
    Followed follow(const QString& id, QString* error = nullptr);

    // The IDs of the copies of ours in the person's folder: each file whose
    // marker names its own ID.
    QStringList written() const;

    // The copy of `systemEntry` (its bytes) that `write` stores as `id`:
    // every Exec line with `argument` before its field codes, and the marker.
    static QByteArray copyOf(const QString& id, const QByteArray& systemEntry, const QString& argument);
    // Whether `bytes`, stored as `id`, is a copy of ours, untouched since it
    // was written under that ID; with the system entry's digest it was made
    // from in `*sourceDigest`.
    static bool isOurs(const QString& id, const QByteArray& bytes, QByteArray* sourceDigest = nullptr);

    static const QByteArray markerKey;

private:
    QString applicationsHome() const;

    QString m_argument;
    XdgDataFolders m_folders;
};

} // namespace kestravin
