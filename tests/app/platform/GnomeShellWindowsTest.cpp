// Kestravin's GNOME Shell extension, loaded by a real GNOME Shell (headless,
// Wayland, with XWayland), driven through the application's client of it.
#include "app/platform/linux/gnome/GnomeShellWindows.h"
#include "app/platform/linux/gnome/GnomeShellExtension.h"

#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"
#include "support/SameRunBound.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using kestravin::test::hangGuardMs;
using kestravin::test::waitUntil;
using namespace kestravin::test;

namespace kestravin {
namespace {

const QString uuid = QStringLiteral(KESTRAVIN_GNOME_EXTENSION_UUID);

// Every folder below `root`.
QStringList foldersBelow(const QString& root)
{
    QStringList folders;
    QDirIterator it(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    return folders;
}

// Turns the extension on and waits until the shell has loaded it, or said
// why not. The shell loads it at its own pace, which a loaded machine can
// stretch past the short wait of enable() itself.
void settledAfterEnabling(GnomeShellExtension& extension)
{
    extension.enable();
    EXPECT_TRUE(waitUntil([&] { return extension.state() != GnomeShellExtension::State::Disabled; }, hangGuardMs));
}

class GnomeShellWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::Gnome),
            HeadlessDesktop::packageOf(HeadlessDesktop::Shell::Gnome));
        HeadlessDesktop::Options options;
        options.extensionDir = HeadlessDesktop::kestravinExtensionDir();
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
        // This connection is the application's: it holds its name, which
        // the extension serves.
        ASSERT_TRUE(m_bus->registerService(GnomeShellWindows::clientName.toString()));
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
        ASSERT_TRUE(unknown.isValid()) << method.toStdString() << ": " << unknown.error().message().toStdString()
                                       << m_desktop.shellOutput().right(2000).toStdString();
        EXPECT_FALSE(unknown.value()) << method.toStdString();
    }
    EXPECT_EQ(call(door, path, door, u"Eval"_s, { u"1"_s }).type(), QDBusMessage::ErrorMessage);
}

TEST_F(GnomeShellWindowsTest, ReportsEachAppInFrontAndMinimizesAndActivatesIt)
{
    GnomeShellWindows windows(*m_bus);
    ASSERT_TRUE(waitUntil([&] { return windows.isPresent(); }, hangGuardMs));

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
        QString error;
        ASSERT_TRUE(client.start(m_desktop, c.kind, c.appId, c.appId + u" window"_s, &error)) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return windows.frontWindow().appId == c.appId + u".desktop"_s; }, hangGuardMs))
            << windows.frontWindow().appId.toStdString();
        // Whether the client learnt that it is in front before anything was
        // done to it: only then can it tell that it lost the front (the X
        // client reports changes of WM_STATE only).
        const bool toldFront = c.kind != SessionClient::Kind::X11 && client.waitFor(c.shown, 3000) > 0;
        const ShellWindow front = windows.frontWindow();
        EXPECT_NE(front.id, 0u);
        EXPECT_EQ(front.pid, client.pid());
        EXPECT_EQ(front.title, c.appId + u" window"_s);

        windows.minimize(front.id);
        if (c.kind == SessionClient::Kind::X11) {
            EXPECT_TRUE(waitUntil([&] { return client.isIconic(); }, hangGuardMs));
        } else if (toldFront) {
            EXPECT_GT(client.waitFor(c.hidden, 3000), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return windows.frontWindow().id != front.id; }, hangGuardMs));

        windows.activate(front.id);
        if (c.kind == SessionClient::Kind::X11) {
            EXPECT_TRUE(waitUntil([&] { return !client.isIconic(); }, hangGuardMs));
        } else if (toldFront) {
            EXPECT_GT(client.waitFor(c.shown, 3000), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return windows.frontWindow().id == front.id; }, hangGuardMs));
    }
}

TEST_F(GnomeShellWindowsTest, IgnoresReportsFromOthersOnTheBus)
{
    GnomeShellWindows windows(*m_bus);
    ASSERT_TRUE(waitUntil([&] { return windows.isPresent(); }, hangGuardMs));
    const QString other = u"gnome-test-other"_s;
    {
        QDBusConnection impostor = QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), other);
        QDBusMessage fake = QDBusMessage::createSignal(
            u"/com/kestravin/ShellWindows"_s, u"com.kestravin.ShellWindows"_s, u"FrontWindowChanged"_s);
        fake << QVariant::fromValue(qulonglong(4242)) << u"org.test.Fake.desktop"_s << 1u << u"fake"_s;
        impostor.send(fake);
    }
    kestravin::test::spin(300);
    QDBusConnection::disconnectFromBus(other);
    EXPECT_NE(windows.frontWindow().appId, u"org.test.Fake.desktop"_s);
}

// What another program of the session, as plain `gdbus`, gets from the door.
struct Stranger {
    const HeadlessDesktop& desktop;

    // Runs gdbus as the session's user; its exit code, standard output and
    // error together in `said`.
    int gdbus(const QStringList& arguments, QString* said) const
    {
        QProcess gdbus;
        gdbus.setProgram(u"gdbus"_s);
        gdbus.setArguments(arguments);
        gdbus.setProcessChannelMode(QProcess::MergedChannels);
        desktop.runAsSessionUser(gdbus, desktop.environment());
        gdbus.start();
        gdbus.waitForFinished(10000);
        *said = QString::fromUtf8(gdbus.readAll());
        return gdbus.exitStatus() == QProcess::NormalExit ? gdbus.exitCode() : -1;
    }

    int call(const QString& method, const QStringList& arguments, QString* said) const
    {
        const QStringList call { u"call"_s, u"--session"_s, u"--dest"_s, u"com.kestravin.ShellWindows"_s,
            u"--object-path"_s, u"/com/kestravin/ShellWindows"_s, u"--method"_s,
            u"com.kestravin.ShellWindows."_s + method };
        return gdbus(call + arguments, said);
    }
};

// The door serves the application alone: another program of the session
// learns no title, by asking or by listening, and can neither bring a window
// forward nor hide one; the application's own client is served meanwhile.
TEST_F(GnomeShellWindowsTest, AnotherProgramOfTheSessionGetsNothingWhileTheApplicationIsServed)
{
    GnomeShellWindows windows(*m_bus);
    ASSERT_TRUE(waitUntil([&] { return windows.isPresent(); }, hangGuardMs));
    const QString secret = u"Banco - extrato da conta 12345-6"_s;
    SessionClient bank;
    QString error;
    ASSERT_TRUE(bank.start(m_desktop, SessionClient::Kind::Wayland, u"org.test.Native"_s, secret, &error))
        << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return windows.frontWindow().title == secret; }, hangGuardMs));
    const ShellWindow front = windows.frontWindow();
    const bool toldFront = bank.waitFor("active", 3000) > 0;

    // A stranger listens to everything the door's owner says.
    QProcess monitor;
    monitor.setProgram(u"gdbus"_s);
    monitor.setArguments({ u"monitor"_s, u"--session"_s, u"--dest"_s, u"com.kestravin.ShellWindows"_s });
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    m_desktop.runAsSessionUser(monitor, m_desktop.environment());
    monitor.start();
    ASSERT_TRUE(monitor.waitForStarted(5000));
    kestravin::test::spin(500);

    const Stranger stranger { m_desktop };
    const QString id = u"uint64 "_s + QString::number(front.id);
    struct Case {
        const char* method;
        QStringList arguments;
    };
    const Case cases[] = {
        { "FrontWindow", {} },
        { "Activate", { id } },
        { "Minimize", { id } },
        { "Raise", { id } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        QString said;
        EXPECT_NE(stranger.call(QString::fromLatin1(c.method), c.arguments, &said), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(u"AccessDenied"_s)) << said.toStdString();
        EXPECT_FALSE(said.contains(u"Banco"_s)) << said.toStdString();
    }
    // A program queued for the application's name is not its owner: it is
    // refused.
    {
        const QString queuedName = u"gnome-test-queued"_s;
        QDBusConnection queued = QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), queuedName);
        const auto reply = queued.interface()->registerService(GnomeShellWindows::clientName.toString(),
            QDBusConnectionInterface::QueueService, QDBusConnectionInterface::DontAllowReplacement);
        EXPECT_EQ(reply.value(), QDBusConnectionInterface::ServiceQueued);
        const QDBusPendingCall pending
            = queued.asyncCall(QDBusMessage::createMethodCall(u"com.kestravin.ShellWindows"_s,
                                   u"/com/kestravin/ShellWindows"_s, u"com.kestravin.ShellWindows"_s, u"FrontWindow"_s),
                5000);
        ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, hangGuardMs));
        EXPECT_EQ(pending.error().type(), QDBusError::AccessDenied) << pending.error().message().toStdString();
    }
    QDBusConnection::disconnectFromBus(u"gnome-test-queued"_s);

    // The stranger's Minimize did nothing: the bank is still in front.
    kestravin::test::spin(300);
    EXPECT_EQ(windows.frontWindow().id, front.id);
    if (toldFront) {
        EXPECT_EQ(bank.waitFor("inactive", 300), -1);
    }

    // The window in front changes and its title with it: the application
    // hears each change, the stranger none.
    SessionClient other;
    ASSERT_TRUE(other.start(m_desktop, SessionClient::Kind::Wayland, u"org.test.Legacy"_s, u"Outra janela"_s, &error))
        << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return windows.frontWindow().title == u"Outra janela"_s; }, hangGuardMs));
    windows.activate(front.id);
    EXPECT_TRUE(waitUntil([&] { return windows.frontWindow().title == secret; }, hangGuardMs));
    kestravin::test::spin(500);
    monitor.terminate();
    monitor.waitForFinished(3000);
    const QString heard = QString::fromUtf8(monitor.readAll());
    EXPECT_FALSE(heard.contains(u"Banco"_s)) << heard.toStdString();
    EXPECT_FALSE(heard.contains(u"Outra janela"_s)) << heard.toStdString();
    EXPECT_FALSE(heard.contains(u"FrontWindowChanged"_s)) << heard.toStdString();

    // Without the application running, nobody is served either.
    m_bus->unregisterService(GnomeShellWindows::clientName.toString());
    QString said;
    EXPECT_NE(stranger.call(u"FrontWindow"_s, {}, &said), 0);
    EXPECT_FALSE(said.contains(u"Banco"_s)) << said.toStdString();
}

// A program that holds the door's name before the extension is not the door:
// the application trusts only the name's owner that is GNOME Shell itself,
// and finds the door once the shell's extension has the name.
TEST(GnomeShellSquatterTest, AProgramHoldingTheDoorsNameIsNotTrusted)
{
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::Gnome),
        HeadlessDesktop::packageOf(HeadlessDesktop::Shell::Gnome));
    HeadlessDesktop desktop;
    HeadlessDesktop::Options options;
    options.extensionDir = HeadlessDesktop::kestravinExtensionDir();
    options.enableExtension = false;
    QString error;
    ASSERT_TRUE(desktop.start(options, &error)) << error.toStdString();
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", (desktop.home() + u"/.config"_s).toLocal8Bit());
    const QString appName = u"gnome-squatter-app"_s;
    const QString squatterName = u"gnome-squatter"_s;
    const auto disconnect = qScopeGuard([&] {
        QDBusConnection::disconnectFromBus(appName);
        QDBusConnection::disconnectFromBus(squatterName);
        qunsetenv("GSETTINGS_BACKEND");
        qunsetenv("XDG_CONFIG_HOME");
    });
    QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), appName);
    ASSERT_TRUE(bus.registerService(GnomeShellWindows::clientName.toString()));
    QDBusConnection squatter = QDBusConnection::connectToBus(desktop.sessionBusAddress(), squatterName);
    ASSERT_TRUE(squatter.registerService(GnomeShellWindows::serviceName.toString()));

    GnomeShellWindows windows(bus);
    EXPECT_FALSE(windows.isPresent());
    // The person turns the extension on: the shell runs it, but its name is
    // taken, and the application says so instead of trusting the taker.
    GnomeShellExtension extension(bus);
    settledAfterEnabling(extension);
    EXPECT_EQ(extension.state(), GnomeShellExtension::State::Failed);
    EXPECT_FALSE(extension.error().isEmpty());
    EXPECT_TRUE(extension.refusal().contains(u"another program holds"_s)) << extension.refusal().toStdString();
    EXPECT_FALSE(windows.isPresent());

    QDBusMessage fake = QDBusMessage::createTargetedSignal(
        bus.baseService(), u"/com/kestravin/ShellWindows"_s, u"com.kestravin.ShellWindows"_s, u"FrontWindowChanged"_s);
    fake << QVariant::fromValue(qulonglong(4242)) << u"org.test.Fake.desktop"_s << 1u << u"fake"_s;
    squatter.send(fake);
    kestravin::test::spin(300);
    EXPECT_NE(windows.frontWindow().appId, u"org.test.Fake.desktop"_s);

    // The taker goes; the shell's extension, waiting for the name, takes it.
    bool present = false;
    QObject::connect(&windows, &GnomeShellWindows::presenceChanged, [&](bool now) { present = now; });
    squatter.unregisterService(GnomeShellWindows::serviceName.toString());
    EXPECT_TRUE(waitUntil([&] { return present && windows.isPresent(); }, hangGuardMs));
    EXPECT_EQ(extension.state(), GnomeShellExtension::State::Running);
}

TEST(GnomeShellWithoutExtensionTest, RefusesOthersTheWindowList)
{
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::Gnome),
        HeadlessDesktop::packageOf(HeadlessDesktop::Shell::Gnome));
    HeadlessDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.start(HeadlessDesktop::Options {}, &error)) << error.toStdString();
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
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::Gnome),
        HeadlessDesktop::packageOf(HeadlessDesktop::Shell::Gnome));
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
            options.extensionDir = HeadlessDesktop::kestravinExtensionDir();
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
            const QString dataHome = desktop.home() + u"/.local/share"_s;
            GnomeShellExtension extension(bus, QStringLiteral(KESTRAVIN_GNOME_EXTENSION_ROOT), dataHome);
            EXPECT_EQ(extension.state(), c.before);
            // Under a loose umask (002, as some sessions start programs),
            // every folder the copy makes is the person's alone: the shell
            // runs what is there at each login.
            const QStringList foldersBefore = foldersBelow(dataHome);
            const mode_t formerMask = ::umask(002);
            settledAfterEnabling(extension);
            ::umask(formerMask);
            EXPECT_EQ(extension.state(), c.after) << extension.error().toStdString();
            for (const QString& folder : foldersBelow(dataHome)) {
                if (foldersBefore.contains(folder)) {
                    continue;
                }
                struct stat info { };
                ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
                EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
            }
            if (!c.installed) {
                EXPECT_FALSE(foldersBefore.contains(dataHome + u"/gnome-shell/extensions/"_s + uuid));
            }
        }
        QDBusConnection::disconnectFromBus(name);
        if (!c.installed) {
            ASSERT_TRUE(desktop.restart(&error)) << error.toStdString();
            QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), name);
            GnomeShellExtension extension(bus);
            EXPECT_TRUE(
                waitUntil([&] { return extension.state() == GnomeShellExtension::State::Running; }, hangGuardMs))
                << desktop.shellOutput().right(2000).toStdString();
        }
        QDBusConnection::disconnectFromBus(name);
        qunsetenv("GSETTINGS_BACKEND");
        qunsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
} // namespace kestravin
