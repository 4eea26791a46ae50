// Kestravin's KWin scripts, run by a real KWin (virtual backend, Wayland,
// with XWayland), through the application's client of them.
#include "app/platform/linux/kde/KWinScriptClient.h"

#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using kestravin::test::waitUntil;
using namespace kestravin::test;

namespace kestravin {
namespace {

class KWinScriptClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::KWin),
            HeadlessDesktop::packageOf(HeadlessDesktop::Shell::KWin));
        HeadlessDesktop::Options options;
        options.shell = HeadlessDesktop::Shell::KWin;
        QString error;
        ASSERT_TRUE(m_desktop.start(options, &error)) << error.toStdString();
        m_connection = u"kwin-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), m_connection));
        ASSERT_TRUE(m_bus->isConnected());
        // KWin reads the scripts as the session's uid, which may not be the
        // test's.
        m_scripts = m_scriptDir.path();
        QFile::setPermissions(m_scripts,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
    }

    void TearDown() override
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connection);
    }

    // The secret our client wrote into its reporting script.
    QString tokenOf(const QString& name) const
    {
        QFile script(m_scripts + u'/' + name + u".js"_s);
        if (!script.open(QIODevice::ReadOnly)) {
            return {};
        }
        static const QRegularExpression token(u"const token = \"([^\"]*)\""_s);
        return token.match(QString::fromUtf8(script.readAll())).captured(1);
    }

    // Another client of the session has KWin run a script of its own that
    // reports a window to `service` with `token`.
    void runForeignScript(const QString& service, const QString& token, const QString& caption)
    {
        const QString path = m_scripts + u"/foreign.js"_s;
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(u"callDBus(\"%1\", \"/com/kestravin/KWinWindows\", \"com.kestravin.KWinWindows\", "
                     u"\"WindowActivated\", \"%2\", \"{00000000-0000-0000-0000-000000000002}\", "
                     u"\"org.test.Foreign\", \"foreign\", \"1\", \"%3\");\n"_s.arg(service, token, caption)
                         .toUtf8());
        script.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        const QString other = u"kwin-test-foreign"_s;
        {
            QDBusConnection foreign = QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), other);
            const auto scripting = [](const QString& method) {
                return QDBusMessage::createMethodCall(
                    u"org.kde.KWin"_s, u"/Scripting"_s, u"org.kde.kwin.Scripting"_s, method);
            };
            foreign.call(scripting(u"unloadScript"_s) << u"foreign"_s);
            const QDBusReply<int> loaded = foreign.call(scripting(u"loadScript"_s) << path << u"foreign"_s);
            ASSERT_TRUE(loaded.isValid() && loaded.value() >= 0) << loaded.error().message().toStdString();
            foreign.call(scripting(u"start"_s));
        }
        QDBusConnection::disconnectFromBus(other);
    }

    bool scriptLoaded(const QString& name)
    {
        const QDBusReply<bool> loaded = m_bus->call(QDBusMessage::createMethodCall(u"org.kde.KWin"_s, u"/Scripting"_s,
                                                        u"org.kde.kwin.Scripting"_s, u"isScriptLoaded"_s)
            << name);
        return loaded.isValid() && loaded.value();
    }

    HeadlessDesktop m_desktop;
    QString m_connection;
    std::unique_ptr<QDBusConnection> m_bus;
    QTemporaryDir m_scriptDir;
    QString m_scripts;
};

TEST_F(KWinScriptClientTest, ReportsEachAppInFrontAndMinimizesAndActivatesIt)
{
    KWinScriptClient kwin(*m_bus, m_scripts);
    QString error;
    ASSERT_TRUE(kwin.start(&error)) << error.toStdString() << m_desktop.shellOutput().right(2000).toStdString();

    struct Case {
        SessionClient::Kind kind;
        QString appId;
        QByteArray hidden;
        QByteArray shown;
    };
    const Case cases[] = {
        { SessionClient::Kind::Wayland, u"org.test.Native"_s, "inactive", "active" },
        { SessionClient::Kind::X11, u"org.test.Legacy"_s, "iconic", "normal" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appId.toStdString());
        SessionClient client;
        ASSERT_TRUE(client.start(m_desktop, c.kind, c.appId, c.appId + u" window"_s, &error)) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return kwin.frontWindow().pid == client.pid(); }, 5000))
            << m_desktop.shellOutput().right(2000).toStdString();
        // Whether the client learnt that it is in front before anything was
        // done to it: only then can it tell that it lost the front (the X
        // client reports changes of WM_STATE only).
        const bool toldFront = c.kind != SessionClient::Kind::X11 && client.waitFor(c.shown, 3000) > 0;
        const KWinWindow front = kwin.frontWindow();
        EXPECT_FALSE(front.id.isEmpty());
        EXPECT_TRUE(front.desktopFileName == c.appId || front.resourceClass.compare(c.appId, Qt::CaseInsensitive) == 0)
            << front.desktopFileName.toStdString() << " / " << front.resourceClass.toStdString();
        EXPECT_EQ(front.caption, c.appId + u" window"_s);

        bool minimized = false;
        // The watch ends with this case, before what it writes to: answers
        // to this case's requests may come while the next case runs.
        QObject caseScope;
        QObject::connect(&kwin, &KWinScriptClient::actionFinished, &caseScope,
            [&](const QString& id, const QString& action, bool done) {
                minimized = minimized || (id == front.id && action == u"minimize"_s && done);
            });
        ASSERT_TRUE(kwin.minimize(front.id));
        if (c.kind == SessionClient::Kind::X11) {
            EXPECT_TRUE(waitUntil([&] { return client.isIconic(); }, 3000));
        } else if (toldFront) {
            EXPECT_GT(client.waitFor(c.hidden, 3000), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return minimized; }, 3000));

        ASSERT_TRUE(kwin.activate(front.id));
        if (c.kind == SessionClient::Kind::X11) {
            EXPECT_TRUE(waitUntil([&] { return !client.isIconic(); }, 3000));
        } else if (toldFront) {
            EXPECT_GT(client.waitFor(c.shown, 3000), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return kwin.frontWindow().id == front.id; }, 3000));
    }
}

TEST_F(KWinScriptClientTest, RefusesOthersAndLeavesNoScriptBehind)
{
    QString name;
    {
        KWinScriptClient kwin(*m_bus, m_scripts);
        QString error;
        ASSERT_TRUE(kwin.start(&error)) << error.toStdString();
        name = u"kestravin"_s + m_bus->baseService().replace(QRegularExpression(u"[^0-9A-Za-z]"_s), u"-"_s)
            + u"-front"_s;
        // Read before the script's first report is taken (this thread has not
        // turned its event loop since start()), as a program of the session
        // could while the file exists.
        const QString secret = tokenOf(name);
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_TRUE(scriptLoaded(name));
        // KWin has read the file once the script reports: the file with the
        // secret is gone then, not at the end of the run.
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(m_scripts + u'/' + name + u".js"_s); }, 5000));
        EXPECT_TRUE(scriptLoaded(name));

        // Only KWin may report windows.
        const QString other = u"kwin-test-other"_s;
        {
            QDBusConnection impostor = QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), other);
            QDBusMessage call = QDBusMessage::createMethodCall(m_bus->baseService(), u"/com/kestravin/KWinWindows"_s,
                u"com.kestravin.KWinWindows"_s, u"WindowActivated"_s);
            call << secret << u"{00000000-0000-0000-0000-000000000001}"_s << u"org.test.Fake"_s << u"fake"_s << u"1"_s
                 << u"fake"_s;
            const QDBusPendingCall reply = impostor.asyncCall(call, 3000);
            ASSERT_TRUE(waitUntil([&] { return reply.isFinished(); }, 4000));
            EXPECT_EQ(reply.error().type(), QDBusError::AccessDenied);
        }
        QDBusConnection::disconnectFromBus(other);
        EXPECT_NE(kwin.frontWindow().desktopFileName, u"org.test.Fake"_s);

        // KWin runs any client's script: one that does not know this start's
        // secret is not believed, one that does is (the secret is what counts).
        struct Case {
            const char* what;
            QString token;
            bool believed;
        };
        const Case cases[] = {
            { "a guessed secret", u"0123456789abcdef0123456789abcdef"_s, false },
            { "no secret", QString(), false },
            { "the secret read from our script while it existed", secret, true },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QString caption = QString::fromLatin1(c.what);
            runForeignScript(m_bus->baseService(), c.token, caption);
            EXPECT_EQ(
                waitUntil([&] { return kwin.frontWindow().caption == caption; }, c.believed ? 3000 : 1000), c.believed)
                << m_desktop.shellOutput().right(1000).toStdString();
        }

        // What is not a window id never reaches a script's text.
        EXPECT_FALSE(kwin.minimize(u"\"); workspace.activeWindow.closeWindow(); (\""_s));
    }
    EXPECT_FALSE(scriptLoaded(name));
}

} // namespace
} // namespace kestravin

namespace kestravin {
namespace {

// The folder KWin reads the scripts from: made private, or used only when it
// is a real folder of this user that nobody else can change.
TEST(KWinScriptFolderTest, OnlyAPrivateFolderOfThisUserIsUsed)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString mine = scratch.filePath(u"mine"_s);
    ASSERT_TRUE(QDir().mkdir(mine));
    QFile::setPermissions(mine, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString shared = scratch.filePath(u"shared"_s);
    ASSERT_TRUE(QDir().mkdir(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    const QString link = scratch.filePath(u"link"_s);
    ASSERT_TRUE(QFile::link(mine, link));
    const QString file = scratch.filePath(u"file"_s);
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QString others = scratch.filePath(u"others"_s);
    ASSERT_TRUE(QDir().mkdir(others));
    // A private folder of ours whose way runs through a folder others may
    // write: by its path, and through a link of ours to that folder.
    const QString openFolder = scratch.filePath(u"open"_s);
    ASSERT_TRUE(QDir().mkpath(openFolder + u"/mine"_s));
    ::chmod(QFile::encodeName(openFolder).constData(), 0777);
    ::chmod(QFile::encodeName(openFolder + u"/mine"_s).constData(), 0700);
    const QString toOpen = scratch.filePath(u"to-open"_s);
    ASSERT_TRUE(QFile::link(openFolder, toOpen));
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ::chown(QFile::encodeName(others).constData(), 65534, 65534);
        ::chmod(QFile::encodeName(others).constData(), 0700);
    }

    struct Case {
        const char* what;
        QString path;
        bool used;
        QString says;
    };
    const Case cases[] = {
        { "a new folder", scratch.filePath(u"new"_s), true, {} },
        { "our private folder", mine, true, {} },
        { "a folder others can write", shared, false, u"can be changed by others"_s },
        { "a link to our private folder", link, false, u"is not a folder"_s },
        { "a file", file, false, u"is not a folder"_s },
        { "a folder of another user", others, false, u"belongs to uid 65534"_s },
        { "our private folder in a folder others may write", openFolder + u"/mine"_s, false,
            u"another user can change"_s },
        { "our private folder through a link of ours to a folder others may write", toOpen + u"/mine"_s, false,
            u"another user can change"_s },
        { "a new folder in a folder others may write", openFolder + u"/new"_s, false, u"another user can change"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!asRoot && c.path == others) {
            continue; // only root can give a folder away
        }
        QString error;
        EXPECT_EQ(KWinScriptClient::ensurePrivateFolder(c.path, &error), c.used) << error.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        if (c.used) {
            struct stat info { };
            ASSERT_EQ(::lstat(QFile::encodeName(c.path).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
}

// Without a runtime folder of the session's, the scripts go to a new private
// folder, never to one another user made in the temporary folder first.
TEST(KWinScriptFolderTest, WithoutARuntimeFolderANewPrivateOneIsMade)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtime);
        if (tmpdir.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", tmpdir);
        }
    });
    // What another user could have made where Qt looks for a runtime folder.
    const QString premade = tmp.filePath(u"runtime-"_s + qEnvironmentVariable("USER", u"root"_s));
    QDir().mkpath(premade + u"/kestravin-kwin"_s);
    if (::geteuid() == 0) {
        ::chown(QFile::encodeName(premade).constData(), 65534, 65534);
        ::chown(QFile::encodeName(premade + u"/kestravin-kwin"_s).constData(), 65534, 65534);
    }
    ::chmod(QFile::encodeName(premade).constData(), 0777);
    ::chmod(QFile::encodeName(premade + u"/kestravin-kwin"_s).constData(), 0777);

    KWinScriptClient kwin(QDBusConnection(u"none"_s));
    const QString folder = kwin.scriptDir();
    EXPECT_FALSE(folder.startsWith(premade)) << folder.toStdString();
    QString error;
    EXPECT_TRUE(KWinScriptClient::ensurePrivateFolder(folder, &error)) << folder.toStdString() << error.toStdString();
}

} // namespace
} // namespace kestravin
