// Kestravin's KWin scripts, run by a real KWin (virtual backend, Wayland,
// with XWayland), through the application's client of them.
#include "app/platform/linux/kde/KWinScriptClient.h"

#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kestravin::testing::waitUntil;
using namespace kestravin::test;

namespace kestravin {
namespace {

class KWinScriptClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HeadlessDesktop::isInstalled(HeadlessDesktop::Shell::KWin)) {
            GTEST_SKIP() << "kwin_wayland is not installed";
        }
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
        DesktopClient::Kind kind;
        QString appId;
        QByteArray hidden;
        QByteArray shown;
    };
    const Case cases[] = {
        { DesktopClient::Kind::Wayland, u"org.test.Native"_s, "inactive", "active" },
        { DesktopClient::Kind::X11, u"org.test.Legacy"_s, "iconic", "normal" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appId.toStdString());
        DesktopClient client;
        ASSERT_TRUE(client.start(m_desktop, c.kind, c.appId, c.appId + u" window"_s, &error)) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return kwin.frontWindow().pid == client.pid(); }, 5000))
            << m_desktop.shellOutput().right(2000).toStdString();
        // Whether the client learnt that it is in front before anything was
        // done to it: only then can it tell that it lost the front (the X
        // client reports changes of WM_STATE only).
        const bool toldFront = c.kind != DesktopClient::Kind::X11 && client.waitFor(c.shown, 3000) > 0;
        const KWinWindow front = kwin.frontWindow();
        EXPECT_FALSE(front.id.isEmpty());
        EXPECT_TRUE(front.desktopFileName == c.appId || front.resourceClass.compare(c.appId, Qt::CaseInsensitive) == 0)
            << front.desktopFileName.toStdString() << " / " << front.resourceClass.toStdString();
        EXPECT_EQ(front.caption, c.appId + u" window"_s);

        bool minimized = false;
        QObject::connect(
            &kwin, &KWinScriptClient::actionFinished, &kwin, [&](const QString& id, const QString& action, bool done) {
                minimized = minimized || (id == front.id && action == u"minimize"_s && done);
            });
        ASSERT_TRUE(kwin.minimize(front.id));
        if (c.kind == DesktopClient::Kind::X11) {
            EXPECT_TRUE(waitUntil([&] { return client.isIconic(); }, 3000));
        } else if (toldFront) {
            EXPECT_GT(client.waitFor(c.hidden, 3000), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return minimized; }, 3000));

        ASSERT_TRUE(kwin.activate(front.id));
        if (c.kind == DesktopClient::Kind::X11) {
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
        EXPECT_TRUE(scriptLoaded(name));

        // Only KWin may report windows.
        const QString other = u"kwin-test-other"_s;
        {
            QDBusConnection impostor = QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), other);
            QDBusMessage call = QDBusMessage::createMethodCall(m_bus->baseService(), u"/com/kestravin/KWinWindows"_s,
                u"com.kestravin.KWinWindows"_s, u"WindowActivated"_s);
            call << u"{00000000-0000-0000-0000-000000000001}"_s << u"org.test.Fake"_s << u"fake"_s << u"1"_s
                 << u"fake"_s;
            const QDBusPendingCall reply = impostor.asyncCall(call, 3000);
            ASSERT_TRUE(waitUntil([&] { return reply.isFinished(); }, 4000));
            EXPECT_EQ(reply.error().type(), QDBusError::AccessDenied);
        }
        QDBusConnection::disconnectFromBus(other);
        EXPECT_NE(kwin.frontWindow().desktopFileName, u"org.test.Fake"_s);

        // What is not a window id never reaches a script's text.
        EXPECT_FALSE(kwin.minimize(u"\"); workspace.activeWindow.closeWindow(); (\""_s));
    }
    EXPECT_FALSE(scriptLoaded(name));
}

} // namespace
} // namespace kestravin
