// The app blocker on GNOME Shell and on KWin under Wayland, headless, through
// Kestravin's own doors into them (the extension, the KWin script): a blocked
// app, native Wayland or XWayland, that comes to the front is minimized and
// covered by the panel within a second; an allowed one is left alone, and the
// goal apps' time sees it.
#include "app/platform/FrontAppActivityProbe.h"
#include "app/platform/linux/gnome/GnomeShellWorkspace.h"
#include "app/platform/linux/kde/KWinScriptWorkspace.h"
#include "app/services/appblocker/AppBlocker.h"

#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;
using kestravin::test::waitUntil;
using namespace kestravin::test;

namespace kestravin {
namespace {

class FocusInputs : public AppBlockerInputs {
public:
    QList<BlockedApp> list;
    bool isBlocking() const override { return true; }
    bool browserSyncEnabled() const override { return false; }
    bool browserFocusEnabled() const override { return false; }
    QList<BlockedApp> blockedApps() const override { return list; }
    std::optional<QDateTime> sessionEndTime() const override { return std::nullopt; }
    std::optional<QDateTime> scheduleNextDeactivation() const override { return std::nullopt; }
};

// Records when and for which app the panel was asked to show.
class RecordingPanel : public AppBlockPanel {
public:
    struct Shown {
        QString name;
        qint64 at;
    };
    QList<Shown> shown;
    void show(const Content& content) override { shown.append({ content.name, monotonicNs() }); }
    void hide() override { }
    void showFolgaFailure(const QString&) override { }
};

class ShellDoorBlockingTest : public ::testing::TestWithParam<HeadlessDesktop::Shell> {
protected:
    void SetUp() override
    {
        KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(GetParam()), HeadlessDesktop::packageOf(GetParam()));
        HeadlessDesktop::Options options;
        options.shell = GetParam();
        if (GetParam() == HeadlessDesktop::Shell::Gnome) {
            options.extensionDir = HeadlessDesktop::kestravinExtensionDir();
        }
        options.desktopEntries = {
            { u"org.test.Native"_s, u"Name=Native\nExec=/bin/true"_s },
            { u"org.test.Legacy"_s, u"Name=Legacy\nExec=/bin/true\nStartupWMClass=org.test.Legacy"_s },
            { u"org.test.Allowed"_s, u"Name=Allowed\nExec=/bin/true"_s },
        };
        QString error;
        ASSERT_TRUE(m_desktop.start(options, &error)) << error.toStdString();
        m_connection = u"door-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDBusConnection bus = QDBusConnection::connectToBus(m_desktop.sessionBusAddress(), m_connection);
        ASSERT_TRUE(bus.isConnected());
        const DesktopEntryIndex entries({ m_desktop.home() + u"/.local/share/applications"_s });
        if (GetParam() == HeadlessDesktop::Shell::Gnome) {
            // The extension serves the connection that holds the application's name.
            bus.registerService(GnomeShellWindows::clientName.toString());
            m_workspace = std::make_unique<GnomeShellWorkspace>(bus, entries, u"com.kestravin.app"_s);
            ASSERT_TRUE(waitUntil([&] { return m_workspace->isAvailable(); }, 5000));
        } else {
            // KWin reads the scripts as the session's uid, which may not be
            // the test's.
            QFile::setPermissions(m_scripts.path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                    | QFileDevice::ExeOther);
            m_workspace = std::make_unique<KWinScriptWorkspace>(bus, entries, u"com.kestravin.app"_s, m_scripts.path());
            ASSERT_TRUE(m_workspace->isAvailable()) << m_workspace->unavailableReason().toStdString();
        }
        m_inputs.list = { { u"org.test.Native"_s, u"Native"_s }, { u"org.test.Legacy"_s, u"Legacy"_s } };
        m_blocker = std::make_unique<AppBlocker>(*m_workspace, m_inputs, m_panel, u"com.kestravin.app"_s,
            AppBlocker::Collaborators { [](const QString& id, const QString& own) { return id == own; },
                [](const QString&, const QMap<QString, QString>&) {}, {}, [] {}, {}, {} });
        m_blocker->start();
        ASSERT_TRUE(m_blocker->focusActive());
    }

    void TearDown() override
    {
        m_blocker.reset();
        m_workspace.reset();
        QDBusConnection::disconnectFromBus(m_connection);
    }

    HeadlessDesktop m_desktop;
    QString m_connection;
    QTemporaryDir m_scripts;
    std::unique_ptr<Workspace> m_workspace;
    FocusInputs m_inputs;
    RecordingPanel m_panel;
    std::unique_ptr<AppBlocker> m_blocker;
};

TEST_P(ShellDoorBlockingTest, ABlockedAppInFrontIsMinimizedAndCoveredWithinASecondAndAnAllowedOneLeftAlone)
{
    struct Case {
        SessionClient::Kind kind;
        QString appId;
        QString name;
    };
    const Case blocked[] = {
        { SessionClient::Kind::Wayland, u"org.test.Native"_s, u"Native"_s },
        { SessionClient::Kind::X11, u"org.test.Legacy"_s, u"Legacy"_s },
    };
    // The bound is the promise (one second) plus what this shell, on this
    // machine now, takes from starting an allowed window until the door
    // names it in front.
    qint64 boundNs = 1'000'000'000LL;
    {
        SessionClient probe;
        QString error;
        ASSERT_TRUE(probe.start(m_desktop, SessionClient::Kind::Wayland, u"org.test.Allowed"_s, u"Probe"_s, &error))
            << error.toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto front = m_workspace->frontmostApplication();
                return front && front->desktopFileId == u"org.test.Allowed"_s;
            },
            10000));
        boundNs += monotonicNs() - probe.startedAt();
        EXPECT_TRUE(m_panel.shown.isEmpty());
    }
    for (const Case& c : blocked) {
        SCOPED_TRACE(c.appId.toStdString());
        const qsizetype before = m_panel.shown.size();
        SessionClient client;
        QString error;
        ASSERT_TRUE(client.start(m_desktop, c.kind, c.appId, c.name, &error)) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return m_panel.shown.size() > before; }, 10000));
        EXPECT_EQ(m_panel.shown.last().name, c.name);
        EXPECT_LT(m_panel.shown.last().at - client.mappedAt(), boundNs);
        if (c.kind == SessionClient::Kind::X11) {
            // XWayland marks the window iconic.
            EXPECT_TRUE(waitUntil([&] { return client.isIconic(); }, 2000));
        } else {
            // Minimized before it ever knew it was in front, a Wayland client
            // is told nothing: the shell tells that it left the front.
            EXPECT_TRUE(waitUntil(
                [&] {
                    const auto front = m_workspace->frontmostApplication();
                    return !front || front->desktopFileId != c.appId;
                },
                1000));
        }
    }

    const qsizetype before = m_panel.shown.size();
    SessionClient allowed;
    QString error;
    ASSERT_TRUE(allowed.start(m_desktop, SessionClient::Kind::Wayland, u"org.test.Allowed"_s, u"Allowed"_s, &error))
        << error.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto front = m_workspace->frontmostApplication();
            return front && front->desktopFileId == u"org.test.Allowed"_s;
        },
        3000));
    EXPECT_EQ(allowed.waitFor("inactive", 1000), -1);
    EXPECT_EQ(m_panel.shown.size(), before);
    // The goal apps' time reads the same door: it counts the allowed app.
    EXPECT_EQ(FrontAppActivityProbe(*m_workspace).frontmostAppID(), std::optional<QString>(u"org.test.Allowed"_s));
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellDoorBlockingTest,
    ::testing::Values(HeadlessDesktop::Shell::Gnome, HeadlessDesktop::Shell::KWin),
    [](const ::testing::TestParamInfo<HeadlessDesktop::Shell>& shell) {
        return shell.param == HeadlessDesktop::Shell::Gnome ? std::string("GnomeShell") : std::string("KWin");
    });

} // namespace
} // namespace kestravin
