/*
 * Makes, recognises and removes copies of system desktop entries whose Exec lines carry one extra
 * argument. status() finds the system entry in the first XDG data folder that has it, skipping the
 * person's own folder. It then classifies the person's file by its marker line. write, remove and
 * follow each start from status() and act only on the states that are ours. copyOf builds a copy;
 * isOurs takes the marker out again and recomputes its digest to check the copy is untouched.
 */
#include "app/platform/DesktopEntryOverrides.h"

#include "app/platform/AtomicWrite.h"
#include "app/platform/PrivateFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

QByteArray digest(const QByteArray& bytes)
{
    // Hex-encoded SHA-256, so the digests fit on the marker line as text.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The digest of a copy's text (without its marker) stored under `id`: the ID
// is part of it, so that the same bytes saved under another name (a person's
// own copy of ours) are not taken for ours.
QByteArray copyDigest(const QString& id, const QByteArray& text)
{
    // For example, ID "firefox" hashes "firefox\n" followed by the text.
    return digest(id.toUtf8() + '\n' + text);
}

// An unopenable file gives nullopt, while an empty file gives an empty array; callers tell these
// apart.
std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Whether an argument of an Exec line is a field code (%U, %f...) or a
// Flatpak export's file forwarding mark (@@u, @@): what the launcher expands
// or strips, which stays last.
bool isFieldCode(const QString& argument)
{
    // Exactly one '%' and one of these letters. Anything starting with "@@" also counts, so "@@u"
    // and "@@" both match.
    static const QRegularExpression code(u"^%[fFuUdDnNickvm]$"_s);
    return code.match(argument).hasMatch() || argument.startsWith(u"@@"_s);
}

// The Exec value with `argument` before its first field code, or at its end;
// unchanged when it already carries it. Arguments are split by the quoting
// rules of desktop entries (double quotes group, a backslash escapes).
QString withArgument(const QString& exec, const QString& argument)
{
    qsizetype insertAt = -1;
    qsizetype start = -1;
    bool quoted = false;
    QString current;
    const auto endArgument = [&](qsizetype) {
        if (start < 0) {
            return false;
        }
        if (current == argument) {
            return true;
        }
        // Only the first field code is remembered, so the argument goes in before all of them.
        if (insertAt < 0 && isFieldCode(current)) {
            insertAt = start;
        }
        start = -1;
        current.clear();
        return false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Inside quotes, a backslash copies the next character and a quote closes the group.
        // Whitespace becomes part of the argument.
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                current.append(exec.at(++i));
            } else if (c == u'"') {
                quoted = false;
            } else {
                current.append(c);
            }
            continue;
        }
        if (c.isSpace()) {
            if (endArgument(i)) {
                return exec;
            }
            continue;
        }
        // start is the argument's first character, including an opening quote, so an insertion
        // before a quoted field code lands outside its quotes.
        if (start < 0) {
            start = i;
        }
        if (c == u'"') {
            quoted = true;
        } else {
            current.append(c);
        }
    }
    // Finishes the last argument, since no whitespace follows it. Example: "firefox %u" with "--x"
    // finds "%u" at 8 and gives "firefox --x %u". "firefox" alone gives "firefox --x".
    if (endArgument(exec.size())) {
        return exec;
    }
    if (insertAt < 0) {
        // trimmed() avoids a doubled space when the value ends in whitespace.
        return exec.trimmed() + u' ' + argument;
    }
    return exec.left(insertAt) + argument + u' ' + exec.mid(insertAt);
}

// The byte range of the marker line (with its line break) in `bytes`.
std::optional<std::pair<qsizetype, qsizetype>> markerLine(const QByteArray& bytes)
{
    // Only lines that start exactly with "X-Kestravin-Copy=" count as marker lines.
    const QByteArray prefix = DesktopEntryOverrides::markerKey + '=';
    qsizetype at = 0;
    std::optional<std::pair<qsizetype, qsizetype>> found;
    while (at < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', at);
        // The range includes the line break; a last line without one ends at the array's end.
        end = end < 0 ? bytes.size() : end + 1;
        if (bytes.mid(at, prefix.size()) == prefix) {
            if (found) {
                return std::nullopt; // two markers: not what we write
            }
            found = std::make_pair(at, end);
        }
        at = end;
    }
    return found;
}

} // namespace

const QByteArray DesktopEntryOverrides::markerKey = QByteArrayLiteral("X-Kestravin-Copy");

XdgDataFolders XdgDataFolders::standard()
{
    XdgDataFolders folders;
    // Empty or unset variables take the defaults of the XDG base directory rules. SkipEmptyParts
    // drops empty entries such as "::".
    folders.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (folders.dataHome.isEmpty()) {
        folders.dataHome = QDir::homePath() + u"/.local/share"_s;
    }
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) {
        dirs = u"/usr/local/share:/usr/share"_s;
    }
    folders.dataDirs = dirs.split(u':', Qt::SkipEmptyParts);
    return folders;
}

DesktopEntryOverrides::DesktopEntryOverrides(QString argument, XdgDataFolders folders)
    : m_argument(std::move(argument)), m_folders(std::move(folders))
{
}

QString DesktopEntryOverrides::applicationsHome() const
{
    return m_folders.dataHome + u"/applications"_s;
}

QByteArray DesktopEntryOverrides::copyOf(const QString& id, const QByteArray& systemEntry, const QString& argument)
{
    QByteArray body;
    body += "# Kestravin's copy of this browser's desktop entry: the browser starts with " + argument.toUtf8()
        + "\n# so that Kestravin's browser screen can read the address of its pages. Kestravin rewrites it when\n"
          "# the browser's own entry changes and removes it when you stop it (account page) or remove the browser.\n";
    std::optional<qsizetype> markerAt;
    static const QRegularExpression execKey(u"^Exec\\s*="_s);
    const QList<QByteArray> lines = systemEntry.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const bool last = i + 1 == lines.size();
        // Splitting on '\n' leaves an empty last element after a final line break. Dropping it
        // means every kept line gets exactly one break, including a last line that had none.
        if (last && line.isEmpty()) {
            break; // the file's final line break
        }
        const QString text = QString::fromUtf8(line);
        const auto exec = execKey.match(text);
        if (exec.hasMatch()) {
            // The "Exec =" prefix is kept as written and only the value changes. This applies to
            // every Exec line, including those of action groups.
            body += (exec.captured() + withArgument(text.mid(exec.capturedLength()), argument)).toUtf8();
        } else {
            body += line;
        }
        body += '\n';
        // markerAt is the offset just after the first "[Desktop Entry]" line, so the marker
        // becomes that group's first key. Without such a line, the marker is appended at the end.
        if (!markerAt && line.trimmed() == "[Desktop Entry]") {
            markerAt = body.size();
        }
    }
    // The copy digest covers the body before the marker is inserted. isOurs gets the same bytes
    // back by cutting the marker line out. The first digest is of the system entry's raw bytes,
    // which status() compares later.
    const QByteArray marker = markerKey + '=' + digest(systemEntry) + ' ' + copyDigest(id, body) + '\n';
    body.insert(markerAt.value_or(body.size()), marker);
    return body;
}

bool DesktopEntryOverrides::isOurs(const QString& id, const QByteArray& bytes, QByteArray* sourceDigest)
{
    const auto range = markerLine(bytes);
    if (!range) {
        return false;
    }
    // trimmed() drops the line break, so only "key=digest digest" remains.
    const QByteArray line = bytes.mid(range->first, range->second - range->first).trimmed();
    // Skips "X-Kestravin-Copy=" (the key plus '='). Exactly two space-separated fields must
    // follow.
    const QList<QByteArray> digests = line.mid(markerKey.size() + 1).split(' ');
    if (digests.size() != 2) {
        return false;
    }
    QByteArray rest = bytes;
    rest.remove(range->first, range->second - range->first);
    // Any edit to the file, or storing it under another ID, changes this digest, and then the file
    // is not ours.
    if (copyDigest(id, rest) != digests.at(1)) {
        return false;
    }
    if (sourceDigest) {
        *sourceDigest = digests.at(0);
    }
    return true;
}

DesktopEntryOverrides::Status DesktopEntryOverrides::status(const QString& id) const
{
    Status status;
    const QString file = id + u".desktop"_s;
    status.overridePath = applicationsHome() + u'/' + file;
    // Paths are compared after cleanPath, so a trailing slash in XDG_DATA_DIRS still lets the
    // person's folder be skipped.
    const QString home = QDir::cleanPath(applicationsHome());
    for (const QString& dir : m_folders.dataDirs) {
        const QString applications = QDir::cleanPath(dir + u"/applications"_s);
        if (applications == home) {
            continue;
        }
        if (QFileInfo(applications + u'/' + file).isFile()) {
            status.systemPath = applications + u'/' + file;
            break;
        }
    }
    if (QFileInfo::exists(status.overridePath)) {
        const auto bytes = readAll(status.overridePath);
        QByteArray source;
        // An override that cannot be read, or that has no valid marker of ours, is treated as
        // personal and left alone.
        if (!bytes || !isOurs(id, *bytes, &source)) {
            status.state = State::personal;
            return status;
        }
        const auto system = status.systemPath.isEmpty() ? std::nullopt : readAll(status.systemPath);
        // current only when the system entry still exists, can be read, and hashes to the recorded
        // digest. A missing, unreadable or changed system entry makes the copy stale.
        status.state = system && digest(*system) == source ? State::current : State::stale;
        return status;
    }
    status.state = status.systemPath.isEmpty() ? State::none : State::systemOnly;
    return status;
}

bool DesktopEntryOverrides::write(const QString& id, QString* error)
{
    const Status now = status(id);
    const auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (now.state == State::personal) {
        return fail(u"%1 is the person's own entry"_s.arg(now.overridePath));
    }
    // A stale copy whose system entry is gone fails here, so follow() removes it instead of
    // calling write().
    if (now.systemPath.isEmpty()) {
        return fail(u"no desktop entry %1.desktop in %2"_s.arg(id, m_folders.dataDirs.join(u':')));
    }
    if (now.state == State::current) {
        // A current copy is not rewritten.
        return true;
    }
    const auto system = readAll(now.systemPath);
    if (!system) {
        return fail(u"cannot read %1"_s.arg(now.systemPath));
    }
    if (!PrivateFolder::make(applicationsHome())) {
        return fail(u"cannot make %1"_s.arg(applicationsHome()));
    }
    // A stale copy is replaced whole with a fresh copy of the system entry.
    return writeFileAtomically(now.overridePath, copyOf(id, *system, m_argument), ordinaryFilePermissions, error);
}

bool DesktopEntryOverrides::remove(const QString& id, QString* error)
{
    const Status now = status(id);
    // Only our copies, current or stale, are deleted. none, systemOnly and personal all count as
    // done.
    if (now.state != State::current && now.state != State::stale) {
        return true;
    }
    QFile file(now.overridePath);
    if (!file.remove()) {
        if (error) {
            *error = u"cannot remove %1: %2"_s.arg(now.overridePath, file.errorString());
        }
        return false;
    }
    return true;
}

DesktopEntryOverrides::Followed DesktopEntryOverrides::follow(const QString& id, QString* error)
{
    const Status now = status(id);
    // Only a stale copy is acted on: removed when its system entry is gone, rewritten otherwise.
    if (now.state != State::stale) {
        return Followed::unchanged;
    }
    if (now.systemPath.isEmpty()) {
        return remove(id, error) ? Followed::removed : Followed::failed;
    }
    return write(id, error) ? Followed::rewritten : Followed::failed;
}

QStringList DesktopEntryOverrides::written() const
{
    QStringList ids;
    const QDir dir(applicationsHome());
    for (const QFileInfo& info : dir.entryInfoList({ u"*.desktop"_s }, QDir::Files, QDir::Name)) {
        // The ID is the file name without ".desktop". A file counts only if its copy digest
        // matches under that ID, so a renamed copy is not listed.
        const QString id = info.fileName().chopped(int(qstrlen(".desktop")));
        const auto bytes = readAll(info.filePath());
        if (bytes && isOurs(id, *bytes)) {
            ids.append(id);
        }
    }
    return ids;
}

} // namespace kestravin
