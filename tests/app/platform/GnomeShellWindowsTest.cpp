// Kestravin's GNOME Shell extension, loaded by a real GNOME Shell (headless,
// Wayland, with XWayland), driven through the application's client of it.
#include "app/platform/linux/gnome/GnomeShellWindows.h"
#include "app/platform/linux/gnome/GnomeShellExtension.h"

#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kestravin::testing::waitUntil;
using namespace kestravin::test;

namespace kestravin {
namespace {

const QString uuid = QStringLiteral(KESTRAVIN_GNOME_EXTENSION_UUID);

class GnomeShellWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HeadlessDesktop::isInstalled(HeadlessDesktop::Shell::Gnome)) {
            GTEST_SKIP() << "gnome-shell is not installed";
        }
        HeadlessDesktop::Options options;
        options.extensionDir = QStringLiteral(KESTRAVIN_GNOME_EXTENSION_DIR);
        options.desktopEntries = {
            { u"org.test.Native"_s, u"Name=Native\nExec=/bin/true"_s },
            { u"org.test.Legacy"_s, u"Name=Legacy\nExec=/bin/true\nStartupWMClass=org.test.Legacy"_s },
        };
        QString error;
        ASSERT_TRUE(m_desktop.start(options, &error)) << error.toStdString();
        m_connection = u"gnome-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), m_connection));
        ASSERT_TRUE(m_bus->isConnected());
    }

    void TearDown() override
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connection);
    }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
        const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return m_bus->call(message, QDBus::Block, 5000);
    }

    HeadlessDesktop m_desktop;
    QString m_connection;
    std::unique_ptr<QDBusConnection> m_bus;
};

TEST_F(GnomeShellWindowsTest, TheShellRunsTheExtension)
{
    // A fault in the script shows here as state 3 (error) with its message.
    const QDBusReply<QVariantMap> info = call(
        u"org.gnome.Shell"_s, u"/org/gnome/Shell"_s, u"org.gnome.Shell.Extensions"_s, u"GetExtensionInfo"_s, { uuid });
    ASSERT_TRUE(info.isValid()) << info.error().message().toStdString();
    EXPECT_EQ(info.value().value(u"error"_s).toString(), QString());
    EXPECT_EQ(info.value().value(u"state"_s).toInt(), 1) << m_desktop.shellOutput().right(2000).toStdString();

    // It offers no more than its own interface.
    GnomeShellWindows windows(*m_bus);
    EXPECT_TRUE(windows.isPresent());
    const QString door = u"com.kestravin.ShellWindows"_s;
    const QString path = u"/com/kestravin/ShellWindows"_s;
    for (const QString& method : { u"Minimize"_s, u"Activate"_s, u"Raise"_s }) {
        const QDBusReply<bool> unknown = call(door, path, door, method, { QVariant::fromValue(qulonglong(987654)) });
        ASSERT_TRUE(unknown.isValid()) << method.toStdString();
        EXPECT_FALSE(unknown.value()) << method.toStdString();
    }
    EXPECT_EQ(call(door, path, door, u"Eval"_s, { u"1"_s }).type(), QDBusMessage::ErrorMessage);
}

TEST_F(GnomeShellWindowsTest, ReportsEachAppInFrontAndMinimizesAndActivatesIt)
{
    GnomeShellWindows windows(*m_bus);
    ASSERT_TRUE(waitUntil([&] { return windows.isPresent(); }, 5000));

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
        QString error;
        ASSERT_TRUE(client.start(m_desktop, c.kind, c.appId, c.appId + u" window"_s, &error)) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return windows.frontWindow().appId == c.appId + u".desktop"_s; }, 5000))
            << windows.frontWindow().appId.toStdString();
        // Whether the client learnt that it is in front before anything was
        // done to it: only then can it tell that it lost the front (the X
        // client reports changes of WM_STATE only).
        const bool toldFront = c.kind != DesktopClient::Kind::X11 && client.waitFor(c.shown, 3000) > 0;
        const ShellWindow front = windows.frontWindow();
        EXPECT_NE(front.id, 0u);
        EXPECT_EQ(front.pid, client.pid());
        EXPECT_EQ(front.title, c.appId + u" window"_s);

        windows.minimize(front.id);
        if (c.kind == DesktopClient::Kind::X11) {
            EXPECT_TRUE(waitUntil([&] { return client.isIconic(); }, 3000));
        } else if (toldFront) {
            EXPECT_GT(client.waitFor(c.hidden, 3000), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return windows.frontWindow().id != front.id; }, 3000));

        windows.activate(front.id);
        if (c.kind == DesktopClient::Kind::X11) {
            EXPECT_TRUE(waitUntil([&] { return !client.isIconic(); }, 3000));
        } else if (toldFront) {
            EXPECT_GT(client.waitFor(c.shown, 3000), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return windows.frontWindow().id == front.id; }, 3000));
    }
}

TEST_F(GnomeShellWindowsTest, IgnoresReportsFromOthersOnTheBus)
{
    GnomeShellWindows windows(*m_bus);
    ASSERT_TRUE(waitUntil([&] { return windows.isPresent(); }, 5000));
    const QString other = u"gnome-test-other"_s;
    {
        QDBusConnection impostor = QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), other);
        QDBusMessage fake = QDBusMessage::createSignal(
            u"/com/kestravin/ShellWindows"_s, u"com.kestravin.ShellWindows"_s, u"FrontWindowChanged"_s);
        fake << QVariant::fromValue(qulonglong(4242)) << u"org.test.Fake.desktop"_s << 1u << u"fake"_s;
        impostor.send(fake);
    }
    kestravin::testing::spin(300);
    QDBusConnection::disconnectFromBus(other);
    EXPECT_NE(windows.frontWindow().appId, u"org.test.Fake.desktop"_s);
}

TEST(GnomeShellWithoutExtensionTest, RefusesOthersTheWindowList)
{
    if (!HeadlessDesktop::isInstalled(HeadlessDesktop::Shell::Gnome)) {
        GTEST_SKIP() << "gnome-shell is not installed";
    }
    HeadlessDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.start({}, &error)) << error.toStdString();
    const QString name = u"gnome-plain-test"_s;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), name);
        const QDBusMessage windows = bus.call(QDBusMessage::createMethodCall(
            u"org.gnome.Shell"_s, u"/org/gnome/Shell/Introspect"_s, u"org.gnome.Shell.Introspect"_s, u"GetWindows"_s));
        EXPECT_EQ(windows.type(), QDBusMessage::ErrorMessage);
        GnomeShellWindows door(bus);
        EXPECT_FALSE(door.isPresent());
    }
    QDBusConnection::disconnectFromBus(name);
}

// The person agrees to turn the extension on: at once where the shell has it
// (the Debian package installs it for everyone before login), from the next
// login where it had to be written first (the portable bundle).
TEST(GnomeShellExtensionTest, EnablingWorksAtOnceOrFromTheNextLogin)
{
    if (!HeadlessDesktop::isInstalled(HeadlessDesktop::Shell::Gnome)) {
        GTEST_SKIP() << "gnome-shell is not installed";
    }
    struct Case {
        const char* what;
        bool installed;
        GnomeShellExtension::State before;
        GnomeShellExtension::State after;
    };
    const Case cases[] = {
        { "installed before login", true, GnomeShellExtension::State::Disabled, GnomeShellExtension::State::Running },
        { "from the bundle", false, GnomeShellExtension::State::NotInstalled,
            GnomeShellExtension::State::EnabledForNextLogin },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessDesktop desktop;
        HeadlessDesktop::Options options;
        if (c.installed) {
            options.extensionDir = QStringLiteral(KESTRAVIN_GNOME_EXTENSION_DIR);
            options.enableExtension = false;
        }
        QString error;
        ASSERT_TRUE(desktop.start(options, &error)) << error.toStdString();
        // gsettings as the session sees it.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", (desktop.home() + u"/.config"_s).toLocal8Bit());
        const QString name = u"gnome-enable-test"_s;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), name);
            GnomeShellExtension extension(
                bus, QStringLiteral(KESTRAVIN_GNOME_EXTENSION_ROOT), desktop.home() + u"/.local/share"_s);
            EXPECT_EQ(extension.state(), c.before);
            EXPECT_EQ(extension.enable(), c.after) << extension.error().toStdString();
        }
        QDBusConnection::disconnectFromBus(name);
        if (!c.installed) {
            ASSERT_TRUE(desktop.restart(&error)) << error.toStdString();
            QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), name);
            GnomeShellExtension extension(bus);
            EXPECT_TRUE(waitUntil([&] { return extension.state() == GnomeShellExtension::State::Running; }, 5000))
                << desktop.shellOutput().right(2000).toStdString();
        }
        QDBusConnection::disconnectFromBus(name);
        qunsetenv("GSETTINGS_BACKEND");
        qunsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
} // namespace kestravin
