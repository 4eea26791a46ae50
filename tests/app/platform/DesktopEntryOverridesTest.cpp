// Copies of a browser's desktop entry in the person's applications folder,
// on temporary XDG data folders.
#include "app/platform/DesktopEntryOverrides.h"
#include "support/RequiredProgram.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

const QString flag = u"--force-renderer-accessibility"_s;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The Exec values of an entry, in order.
QStringList execLines(const QByteArray& entry)
{
    QStringList lines;
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec")) {
            lines << QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed();
        }
    }
    return lines;
}

const QByteArray browserEntry = "[Desktop Entry]\nVersion=1.0\nName=Chromium\nExec=/usr/bin/chromium %U\n"
                                "Type=Application\nMimeType=x-scheme-handler/https;\nActions=new-window;\n\n"
                                "[Desktop Action new-window]\nName=New Window\nExec=/usr/bin/chromium\n";

class DesktopEntryOverridesTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString home() const { return tmp.filePath(u"home"_s); }
    QString system() const { return tmp.filePath(u"system"_s); }
    QString systemEntry() const { return system() + u"/applications/chromium.desktop"_s; }
    QString copyPath() const { return home() + u"/applications/chromium.desktop"_s; }
    DesktopEntryOverrides overrides() const
    {
        // The person's folder is often listed among the data folders as
        // well; it is never taken for a system entry.
        return DesktopEntryOverrides(flag, XdgDataFolders { home(), { home(), tmp.filePath(u"other"_s), system() } });
    }
    void SetUp() override { writeAll(systemEntry(), browserEntry); }
};

TEST(DesktopEntryCopyTest, EveryExecLineCarriesTheSwitchBeforeItsFieldCodes)
{
    struct Case {
        const char* exec;
        const char* expected;
    };
    const Case cases[] = {
        { "/usr/bin/chromium %U", "/usr/bin/chromium --force-renderer-accessibility %U" },
        { "/usr/bin/chromium --incognito", "/usr/bin/chromium --incognito --force-renderer-accessibility" },
        { "\"/opt/My Browser/browser\" %u", "\"/opt/My Browser/browser\" --force-renderer-accessibility %u" },
        { "env A=\"x %U y\" brave-browser --a %U",
            "env A=\"x %U y\" brave-browser --a --force-renderer-accessibility %U" },
        { "/usr/bin/flatpak run --command=chromium org.chromium.Chromium @@u %U @@",
            "/usr/bin/flatpak run --command=chromium org.chromium.Chromium --force-renderer-accessibility @@u %U @@" },
        { "vivaldi-stable --force-renderer-accessibility %U", "vivaldi-stable --force-renderer-accessibility %U" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        const QByteArray copy = DesktopEntryOverrides::copyOf(
            u"b"_s, "[Desktop Entry]\nName=B\nExec = " + QByteArray(c.exec) + "\nType=Application\n", flag);
        EXPECT_EQ(execLines(copy), QStringList { QString::fromUtf8(c.expected) });
        EXPECT_TRUE(DesktopEntryOverrides::isOurs(u"b"_s, copy));
    }
}

// Debian's own entry of Chromium, copied: every line but the Exec lines and
// the marker is the same, and the copy is a valid desktop entry.
TEST(DesktopEntryCopyTest, DebiansChromiumEntryCopiedIsValid)
{
    const QString debian = u"/usr/share/applications/chromium.desktop"_s;
    KESTRAVIN_REQUIRE_PROGRAM(u"chromium"_s, u"chromium"_s);
    const QByteArray original = readAll(debian);
    const QByteArray copy = DesktopEntryOverrides::copyOf(u"chromium"_s, original, flag);
    const QStringList before = execLines(original);
    const QStringList after = execLines(copy);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_TRUE(after.at(i).split(u' ').contains(flag)) << after.at(i).toStdString();
        QStringList words = after.at(i).split(u' ');
        words.removeOne(flag);
        EXPECT_EQ(words.join(u' '), before.at(i));
    }
    QList<QByteArray> kept;
    for (const QByteArray& line : copy.split('\n')) {
        if (!line.startsWith("Exec") && !line.startsWith('#') && !line.startsWith(DesktopEntryOverrides::markerKey)) {
            kept << line;
        }
    }
    QList<QByteArray> originalKept;
    for (const QByteArray& line : original.split('\n')) {
        if (!line.startsWith("Exec")) {
            originalKept << line;
        }
    }
    EXPECT_EQ(kept, originalKept);

    const QString validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (!validate.isEmpty()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"chromium.desktop"_s);
        writeAll(path, copy);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validate, { path });
        ASSERT_TRUE(process.waitForFinished(10000));
        // Errors only: Debian's entry draws hints of its own.
        EXPECT_FALSE(process.readAll().contains("error:"));
    }
}

TEST_F(DesktopEntryOverridesTest, WrittenFollowedAndRemovedLeavingTheSystemEntryAlone)
{
    auto entries = overrides();
    EXPECT_EQ(entries.status(u"chromium"_s).state, DesktopEntryOverrides::State::systemOnly);
    EXPECT_EQ(entries.status(u"chromium"_s).systemPath, systemEntry());
    EXPECT_TRUE(entries.written().isEmpty());

    // Written under a loose umask (002, as some sessions start programs):
    // the applications folder, and the data folder made on its way, are the
    // person's alone, since the desktop runs what is there.
    QString error;
    const mode_t formerMask = ::umask(002);
    const bool written = entries.write(u"chromium"_s, &error);
    ::umask(formerMask);
    ASSERT_TRUE(written) << error.toStdString();
    for (const QString& made : { home(), home() + u"/applications"_s }) {
        struct stat info { };
        ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &info), 0) << made.toStdString();
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made.toStdString();
    }
    EXPECT_EQ(entries.status(u"chromium"_s).state, DesktopEntryOverrides::State::current);
    EXPECT_EQ(entries.written(), QStringList { u"chromium"_s });
    EXPECT_EQ(execLines(readAll(copyPath())),
        (QStringList { u"/usr/bin/chromium --force-renderer-accessibility %U"_s,
            u"/usr/bin/chromium --force-renderer-accessibility"_s }));
    EXPECT_EQ(entries.follow(u"chromium"_s), DesktopEntryOverrides::Followed::unchanged);

    // An update of the browser changes its entry: the copy follows.
    QByteArray updated = browserEntry;
    updated.replace("Name=Chromium", "Name=Chromium Web Browser");
    writeAll(systemEntry(), updated);
    EXPECT_EQ(entries.status(u"chromium"_s).state, DesktopEntryOverrides::State::stale);
    EXPECT_EQ(entries.follow(u"chromium"_s), DesktopEntryOverrides::Followed::rewritten);
    EXPECT_EQ(readAll(copyPath()), DesktopEntryOverrides::copyOf(u"chromium"_s, updated, flag));

    // Stopped: the copy goes, the system entry is as the update left it.
    ASSERT_TRUE(entries.remove(u"chromium"_s, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(copyPath()));
    EXPECT_EQ(readAll(systemEntry()), updated);
    EXPECT_EQ(entries.status(u"chromium"_s).state, DesktopEntryOverrides::State::systemOnly);

    // The browser removed: so is its copy.
    ASSERT_TRUE(entries.write(u"chromium"_s));
    ASSERT_TRUE(QFile::remove(systemEntry()));
    EXPECT_EQ(entries.follow(u"chromium"_s), DesktopEntryOverrides::Followed::removed);
    EXPECT_FALSE(QFile::exists(copyPath()));
    EXPECT_EQ(entries.status(u"chromium"_s).state, DesktopEntryOverrides::State::none);
    EXPECT_FALSE(entries.write(u"chromium"_s, &error));
}

// An entry the person wrote, or our copy edited since, is theirs: never
// written over, followed or removed.
TEST_F(DesktopEntryOverridesTest, ThePersonsOwnEntryIsLeftAlone)
{
    const QByteArray own
        = "[Desktop Entry]\nName=My Chromium\nExec=/usr/bin/chromium --incognito %U\nType=Application\n";
    QByteArray edited = DesktopEntryOverrides::copyOf(u"chromium"_s, browserEntry, flag);
    edited.replace("Name=Chromium", "Name=Chromium (mine)");
    for (const QByteArray& bytes : { own, edited }) {
        writeAll(copyPath(), bytes);
        auto entries = overrides();
        EXPECT_EQ(entries.status(u"chromium"_s).state, DesktopEntryOverrides::State::personal);
        QString error;
        EXPECT_FALSE(entries.write(u"chromium"_s, &error));
        EXPECT_TRUE(error.contains(copyPath())) << error.toStdString();
        EXPECT_TRUE(entries.remove(u"chromium"_s));
        writeAll(systemEntry(), browserEntry + "Comment=updated\n");
        EXPECT_EQ(entries.follow(u"chromium"_s), DesktopEntryOverrides::Followed::unchanged);
        EXPECT_TRUE(entries.written().isEmpty());
        EXPECT_EQ(readAll(copyPath()), bytes);
    }
}

// A person who saved our copy byte for byte under another name (to keep a
// launcher of their own) owns that file: it is not listed as ours, and neither
// stopping nor the browser's update or removal touches it.
TEST_F(DesktopEntryOverridesTest, APersonsByteIdenticalCopyUnderAnotherNameIsTheirs)
{
    auto entries = overrides();
    ASSERT_TRUE(entries.write(u"chromium"_s));
    const QByteArray ours = readAll(copyPath());
    const QString theirs = home() + u"/applications/my-work-browser.desktop"_s;
    writeAll(theirs, ours);
    EXPECT_FALSE(DesktopEntryOverrides::isOurs(u"my-work-browser"_s, ours));
    EXPECT_EQ(entries.written(), QStringList { u"chromium"_s });
    EXPECT_EQ(entries.status(u"my-work-browser"_s).state, DesktopEntryOverrides::State::personal);
    EXPECT_TRUE(entries.remove(u"my-work-browser"_s));
    EXPECT_EQ(entries.follow(u"my-work-browser"_s), DesktopEntryOverrides::Followed::unchanged);

    // The browser updated, then removed: our copy follows it, theirs stays.
    writeAll(systemEntry(), browserEntry + "Comment=updated\n");
    EXPECT_EQ(entries.follow(u"chromium"_s), DesktopEntryOverrides::Followed::rewritten);
    ASSERT_TRUE(QFile::remove(systemEntry()));
    for (const QString& id : entries.written()) {
        EXPECT_EQ(entries.follow(id), DesktopEntryOverrides::Followed::removed) << id.toStdString();
    }
    EXPECT_FALSE(QFile::exists(copyPath()));
    EXPECT_EQ(readAll(theirs), ours);

    // Our copy moved by the person to another name is theirs as well.
    writeAll(systemEntry(), browserEntry);
    ASSERT_TRUE(entries.write(u"chromium"_s));
    ASSERT_TRUE(QFile::rename(copyPath(), home() + u"/applications/renamed.desktop"_s));
    EXPECT_TRUE(entries.written().isEmpty());
}

// A copy that cannot be written leaves nothing behind.
TEST_F(DesktopEntryOverridesTest, AFailedWriteSaysWhyAndLeavesNothing)
{
    writeAll(home() + u"/applications"_s, "a file where the folder should be");
    auto entries = overrides();
    QString error;
    EXPECT_FALSE(entries.write(u"chromium"_s, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(home() + u"/applications"_s), "a file where the folder should be");
    EXPECT_EQ(readAll(systemEntry()), browserEntry);
}

} // namespace
} // namespace kestravin
