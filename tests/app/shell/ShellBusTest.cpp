// The shell on a private session bus: a second start of the real executable
// hands its arguments to the running instance (the deep link and the
// reopen), and the tray item registers with a watcher of the test's own,
// publishes its icon, tool tip and countdown label, and answers Activate.
#include "EventLoop.h"
#include "FakeOnboardingServices.h"
#include "FakeTime.h"
#include "NotificationServiceDouble.h"
#include "PrivateBus.h"
#include "SameRunBound.h"
#include "app/shell/AppShell.h"
#include "app/shell/LiveShellServices.h"
#include "app/shell/MenuBarController.h"
#include "app/shell/PopoverWindow.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StatusNotifierItem.h"
#include "app/shell/TrayItem.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/onboarding/OnboardingWindowController.h"
#include "app/views/settings/SettingsWindowController.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::PrivateBus;
using test::waitUntil;

// Runs the real executable as a start while another holds the name, and
// waits for it while this process's event loop answers its calls; its exit
// code (-1: it did not end, -2: it crashed) and what it printed.
int secondStart(const PrivateBus& bus, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(KESTRAVIN_APP_BINARY), arguments);
    QByteArray said;
    QObject::connect(&process, &QProcess::readyRead, [&] { said += process.readAll(); });
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    said += process.readAll();
    std::fputs(said.constData(), stderr);
    if (output)
        *output = said;
    if (!ended)
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

// A second start's hand-over as main() makes it once it knows the holder is
// a Kestravin: from a connection of its own, on another thread, while this
// thread's event loop answers the call.
bool handOver(PrivateBus& bus, const QStringList& arguments)
{
    static int starts = 0;
    const QString name = u"second-start-"_s + QString::number(++starts);
    QDBusConnection second = bus.connect(name);
    std::atomic<bool> done = false;
    bool handed = false;
    std::thread start([&] {
        handed = SingleInstance::handOver(second, arguments);
        done = true;
    });
    waitUntil([&] { return done.load(); }, 60000);
    start.join();
    QDBusConnection::disconnectFromBus(name);
    return handed;
}

bool settingsVisible()
{
    QWidget* window = SettingsWindowController::shared().window();
    return window && window->isVisible();
}

void hideWindows()
{
    if (QWidget* window = SettingsWindowController::shared().window()) {
        window->hide();
    }
    if (QWidget* window = OnboardingWindowController::shared().window()) {
        window->hide();
    }
}

TEST(SingleInstanceHandover, SecondStartHandsOverTheDeepLinkAndExits)
{
    PrivateBus bus(PrivateBus::Type::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QDBusConnection connection = bus.connect(u"first"_s);
    SingleInstance first(connection);
    ASSERT_TRUE(first.claim());
    // The name is taken: a competitor in this process cannot claim it.
    SingleInstance competitor(bus.connect(u"competitor"_s));
    EXPECT_FALSE(competitor.claim());

    LiveShellServices services(connection);
    AppShell shell(services, Scheduler::system());
    QObject::connect(&first, &SingleInstance::openRequested, &shell, &AppShell::openUrls);
    QObject::connect(&first, &SingleInstance::activateRequested, &shell, &AppShell::reopen);
    QStringList received;
    QObject::connect(&first, &SingleInstance::openRequested, [&](const QStringList& urls) { received << urls; });

    // Linked and onboarded: the gate lets the settings through.
    static kestravin::test::FakeOnboardingServices gate;
    gate.session = true;
    gate.completed = true;
    OnboardingWindowController::shared().setServices(gate);

    struct Case {
        QStringList arguments;
        bool opensSettings;
    };
    const std::vector<Case> cases {
        { { u"kestravin://x"_s }, true },
        { { u"KESTRAVIN://x"_s }, false },
        { { u"https://example.com"_s }, false },
        { { u"kestravin://any/path?q=1"_s }, true },
        // Started again without a link: the reopen, with no window visible.
        { {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        hideWindows();
        received.clear();
        EXPECT_TRUE(handOver(bus, c.arguments));
        EXPECT_EQ(received, c.arguments);
        // The call is answered before the window work; give it a turn.
        test::spin(50);
        EXPECT_EQ(settingsVisible(), c.opensSettings);
    }

    // Not linked: the link brings the onboarding window instead.
    gate.session = false;
    hideWindows();
    EXPECT_TRUE(handOver(bus, { u"kestravin://x"_s }));
    test::spin(50);
    EXPECT_FALSE(settingsVisible());
    ASSERT_NE(OnboardingWindowController::shared().window(), nullptr);
    EXPECT_TRUE(OnboardingWindowController::shared().window()->isVisible());
    delete OnboardingWindowController::shared().window();
}

TEST(ApplicationProcess, FirstStartSetsUpAndSigtermEndsItCleanly)
{
    PrivateBus bus(PrivateBus::Type::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
    QDBusConnection probe = bus.connect(u"probe"_s);
    ASSERT_TRUE(
        waitUntil([&] { return probe.interface()->isServiceRegistered(u"com.kestravin.app"_s).value(); }, 60000));
    const QString configPath = home.filePath(u"data/Kestravin/config.json"_s);
    ASSERT_TRUE(waitUntil([&] {
        QFile config(configPath);
        return config.open(QIODevice::ReadOnly) && config.readAll().contains("\"enabled\": false");
    }));

    process.terminate();
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "the signal ends the event loop, not the process";
    EXPECT_EQ(process.exitCode(), 0);

    // The first start registered itself for login and seeded the sites.
    EXPECT_TRUE(QFile::exists(home.filePath(u"config/autostart/com.kestravin.app.desktop"_s)));
    QFile config(configPath);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray json = config.readAll();
    EXPECT_TRUE(json.contains("\"youtube.com\"")) << json.constData();
}

// What holds com.kestravin.app on the bus, with a record of the calls made
// to it.
class NameSquatter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kestravin.App")
public:
    int calls = 0;

public Q_SLOTS:
    void Activate() { ++calls; }
    void Open(const QStringList&) { ++calls; }
};

QString ownExecutable()
{
    return QFile::symLinkTarget(u"/proc/self/exe"_s);
}

// A start hands itself over only to a Kestravin. A program of the person's
// that took the application's name first, or was queued for it and got it
// when Kestravin quit, is named in the log and in a notice on the desktop,
// gets no call, and the start ends with a failure; a real Kestravin that
// holds the name is handed the start, which ends with success.
TEST(SingleInstanceHolder, AStartHandsItselfOverOnlyToAKestravin)
{
    PrivateBus bus(PrivateBus::Type::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    test::NotificationServiceDouble notifications(bus.address());
    QDBusConnection squatterBus = bus.connect(u"squatter"_s);
    NameSquatter squatter;
    ASSERT_TRUE(squatterBus.registerObject(u"/com/kestravin/app"_s, &squatter, QDBusConnection::ExportAllSlots));
    const QString name = u"com.kestravin.app"_s;
    const QByteArray named = "com.kestravin.app is held by process " + QByteArray::number(::getpid()) + " ("
        + QFile::encodeName(ownExecutable()) + "), which is not Kestravin";
    const auto refused = [&](const char* when) {
        SCOPED_TRACE(when);
        const qsizetype notices = notifications.notices().size();
        QByteArray said;
        EXPECT_EQ(secondStart(bus, { u"kestravin://x"_s }, &said), 1);
        EXPECT_TRUE(said.contains(named)) << said.constData();
        EXPECT_EQ(squatter.calls, 0);
        const auto sent = notifications.notices().mid(notices);
        const auto notice = std::find_if(sent.cbegin(), sent.cend(),
            [](const test::NotificationServiceDouble::Notice& n) { return n.summary == u"O Kestravin não abriu"_s; });
        ASSERT_NE(notice, sent.cend());
        EXPECT_TRUE(notice->body.contains(ownExecutable())) << notice->body.toStdString();
    };

    // Taken before Kestravin started.
    ASSERT_TRUE(squatterBus.registerService(name));
    refused("a program took the name first");
    ASSERT_TRUE(squatterBus.unregisterService(name));

    // A real Kestravin holds it: a start hands itself over.
    QTemporaryDir home;
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
    QDBusConnection probe = bus.connect(u"probe"_s);
    ASSERT_TRUE(waitUntil([&] { return probe.interface()->serviceOwner(name).value().size() > 0; }, 60000));
    EXPECT_EQ(secondStart(bus, {}), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Queued for the name, a program gets it the moment Kestravin quits.
    const auto queued = squatterBus.interface()->registerService(
        name, QDBusConnectionInterface::QueueService, QDBusConnectionInterface::DontAllowReplacement);
    ASSERT_EQ(queued.value(), QDBusConnectionInterface::ServiceQueued);
    SingleInstance::askToQuit(probe);
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(
        waitUntil([&] { return probe.interface()->serviceOwner(name).value() == squatterBus.baseService(); }, 10000));
    refused("a queued program got the name when Kestravin quit");
}

// Starts the ending holder (EndingNameHolderMain.cpp) on `bus` with
// `arguments`: the process the bus names for the name, 0 when it did not
// take it.
qint64 startEndingHolder(QProcess& holder, const PrivateBus& bus, const QStringList& arguments = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    holder.setProcessEnvironment(environment);
    holder.start(QStringLiteral(KESTRAVIN_ENDING_NAME_HOLDER), arguments);
    if (!waitUntil([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, test::hangGuardMs))
        return 0;
    const QByteArray line = holder.readLine();
    return line.startsWith("held ") ? line.mid(5).trimmed().toLongLong() : 0;
}

// Whether process `pid` has put its own SIGTERM handler in place (SigCgt in
// /proc): the application quits cleanly on SIGTERM only from then on, and
// before, on a busy machine well after it took the name, the signal ends it
// as the default action does.
bool catchesSigterm(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong caught = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caught & (1ULL << (SIGTERM - 1))) != 0;
        }
    }
    return false;
}

// A run killed or crashed a moment ago holds the name until the bus notices
// its end, which a busy machine can put off for seconds: the next start
// waits for it and takes the name, instead of calling that run another
// program and refusing to open.
TEST(SingleInstanceHolder, AStartWaitsForAnEndingRunAndTakesTheName)
{
    PrivateBus bus(PrivateBus::Type::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    test::NotificationServiceDouble notifications(bus.address());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    QProcess ending;
    const qint64 pid = startEndingHolder(ending, bus);
    ASSERT_NE(pid, 0);
    const QString name = u"com.kestravin.app"_s;
    QDBusConnection probe = bus.connect(u"probe"_s);
    const SingleInstance::Holder holder = SingleInstance::holder(probe, { ownExecutable() });
    EXPECT_EQ(holder.pid, pid);
    EXPECT_TRUE(holder.ending);
    EXPECT_FALSE(holder.kestravin);
    EXPECT_FALSE(SingleInstance::holderAnswers(probe, 1000));

    QTemporaryDir home;
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    QProcess next;
    next.setProcessEnvironment(environment);
    next.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray said;
    QObject::connect(&next, &QProcess::readyRead, [&] { said += next.readAll(); });
    next.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
    ASSERT_TRUE(waitUntil([&] { return said.contains("which is ending; waiting"); }, test::hangGuardMs))
        << said.constData();
    EXPECT_EQ(next.state(), QProcess::Running);
    ending.closeWriteChannel();
    ASSERT_TRUE(waitUntil(
        [&] { return probe.interface()->servicePid(name).value() == uint(next.processId()); }, test::hangGuardMs))
        << said.constData();
    EXPECT_TRUE(waitUntil([&] { return said.contains("was let go while starting"); }, test::hangGuardMs))
        << said.constData();
    EXPECT_FALSE(said.contains("which is not Kestravin")) << said.constData();
    for (const auto& notice : notifications.notices()) {
        EXPECT_NE(notice.summary, u"O Kestravin não abriu"_s);
    }
    ASSERT_TRUE(waitUntil([&] { return catchesSigterm(next.processId()); }, test::hangGuardMs)) << said.constData();
    next.terminate();
    ASSERT_TRUE(waitUntil([&] { return next.state() == QProcess::NotRunning; }, test::hangGuardMs));
    EXPECT_EQ(next.exitStatus(), QProcess::NormalExit) << said.constData();
    EXPECT_EQ(next.exitCode(), 0);
}

// A holder whose process has ended or is ending while its connection still
// answers (a program may end the process that connected and keep the
// connection in another) is no run being killed: a start refuses it at once,
// naming it as it names any other program, instead of waiting 30 s for the
// bus to let it go. Bounded against a start refused by a program that holds
// the name outright, in the same run.
TEST(SingleInstanceHolder, AnEndingHolderThatStillAnswersIsRefusedAtOnce)
{
    PrivateBus bus(PrivateBus::Type::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    test::NotificationServiceDouble notifications(bus.address());
    const QString name = u"com.kestravin.app"_s;
    QDBusConnection probe = bus.connect(u"probe"_s);

    QDBusConnection squatterBus = bus.connect(u"squatter"_s);
    ASSERT_TRUE(squatterBus.registerService(name));
    QByteArray said;
    const qint64 refusedOutright = test::fastestRunNs([&] { EXPECT_EQ(secondStart(bus, {}, &said), 1); }, 1);
    ASSERT_TRUE(said.contains("which is not Kestravin")) << said.constData();
    ASSERT_TRUE(squatterBus.unregisterService(name));

    QProcess ending;
    const auto end = qScopeGuard([&] {
        ending.closeWriteChannel();
        ending.waitForFinished(test::hangGuardMs);
    });
    const qint64 pid = startEndingHolder(ending, bus, { u"answering"_s });
    ASSERT_NE(pid, 0);
    SingleInstance::Holder holder;
    ASSERT_TRUE(waitUntil(
        [&] {
            holder = SingleInstance::holder(probe, { ownExecutable() });
            return holder.ending;
        },
        test::hangGuardMs));
    EXPECT_EQ(holder.pid, pid);
    ASSERT_TRUE(SingleInstance::holderAnswers(probe, test::hangGuardMs));

    const qint64 notices = notifications.notices().size();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(secondStart(bus, {}, &said), 1);
    const qint64 took = timer.nsecsElapsed();
    EXPECT_FALSE(said.contains("waiting for the bus")) << said.constData();
    EXPECT_TRUE(said.contains("com.kestravin.app is held by process " + QByteArray::number(pid) + " ("))
        << said.constData();
    EXPECT_TRUE(said.contains("which is not Kestravin")) << said.constData();
    EXPECT_LT(took, test::likeBaselineNs(refusedOutright, 4))
        << "refused outright in " << refusedOutright / 1000000 << " ms";
    const auto sent = notifications.notices().mid(notices);
    EXPECT_TRUE(std::any_of(sent.cbegin(), sent.cend(), [](const test::NotificationServiceDouble::Notice& notice) {
        return notice.summary == u"O Kestravin não abriu"_s;
    }));
    EXPECT_EQ(probe.interface()->servicePid(name).value(), uint(pid)) << "the start took the name";
}

// A StatusNotifierWatcher of the test's own: it records who registered.
class TestWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    struct Registration {
        QString argument;
        QString sender;
    };
    std::vector<Registration> registrations;
    // While set, registrations are kept unanswered (in `held`).
    bool hold = false;
    QList<QDBusMessage> held;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        registrations.push_back({ service, message().service() });
        if (hold) {
            setDelayedReply(true);
            held << message();
        }
    }
};

// The item lives on another connection of this very thread: a blocking
// call would starve it, so the test calls asynchronously and runs the loop.
QDBusMessage callItem(QDBusConnection connection, const QDBusMessage& call)
{
    QDBusPendingCall pending = connection.asyncCall(call, 5000);
    waitUntil([&] { return pending.isFinished(); }, 6000);
    return pending.reply();
}

QVariantMap itemProperties(QDBusConnection connection, const QString& service)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, u"/StatusNotifierItem"_s, u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
    call << u"org.kde.StatusNotifierItem"_s;
    const QDBusReply<QVariantMap> reply = callItem(connection, call);
    return reply.isValid() ? reply.value() : QVariantMap();
}

template <typename T> T demarshal(const QVariant& value)
{
    return qdbus_cast<T>(value.value<QDBusArgument>());
}

class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        watcherConnection = bus.connect(u"watcher"_s);
    }

    void startWatcher()
    {
        ASSERT_TRUE(
            watcherConnection.registerObject(u"/StatusNotifierWatcher"_s, &watcher, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(watcherConnection.registerService(u"org.kde.StatusNotifierWatcher"_s));
    }

    std::unique_ptr<MenuBarController> makeMenuBar()
    {
        MenuBarInputs inputs {
            [this] { return blocking; },
            [this] { return browserSync; },
            [this] { return browserFocus; },
            [this] { return remaining; },
            [this] {
                ++gateCalls;
                return gate;
            },
            [this] { return gate; },
            [this] { return helperInstalled; },
        };
        auto menuBar = std::make_unique<MenuBarController>(bus.connect(u"app"_s), std::move(inputs), time, time,
            [](const QString& text) { return text.size() * 7.0; });
        menuBar->popover().setContent(new QLabel(u"Livre agora"_s));
        return menuBar;
    }

    PrivateBus bus { PrivateBus::Type::session };
    QDBusConnection watcherConnection { QString() };
    TestWatcher watcher;
    test::FakeTime time;
    bool blocking = false;
    bool browserSync = false;
    bool browserFocus = false;
    bool helperInstalled = false;
    bool gate = true;
    int gateCalls = 0;
    QString remaining;
};

TEST_F(TrayFixture, RegistersWithTheWatcherAndPublishesIconToolTipAndCountdown)
{
    startWatcher();
    auto menuBar = makeMenuBar();
    menuBar->setupMenuBar();
    ASSERT_TRUE(waitUntil([&] { return menuBar->tray().kind() == TrayItem::Kind::statusNotifier; }));
    ASSERT_EQ(watcher.registrations.size(), 1u);
    const QString service = watcher.registrations.front().argument;
    EXPECT_TRUE(service.startsWith(u"org.kde.StatusNotifierItem-"_s)) << service.toStdString();
    // The registered name belongs to the item's own connection.
    EXPECT_EQ(watcherConnection.interface()->serviceOwner(service).value(), watcher.registrations.front().sender);

    QVariantMap properties = itemProperties(watcherConnection, service);
    EXPECT_EQ(properties.value(u"Id"_s).toString(), u"com.kestravin.app"_s);
    EXPECT_EQ(properties.value(u"Category"_s).toString(), u"ApplicationStatus"_s);
    EXPECT_EQ(properties.value(u"Status"_s).toString(), u"Active"_s);
    EXPECT_EQ(properties.value(u"ItemIsMenu"_s).toBool(), false);
    EXPECT_EQ(properties.value(u"XAyatanaLabel"_s).toString(), QString());
    const auto idlePixmaps = demarshal<SniPixmapList>(properties.value(u"IconPixmap"_s));
    // The figure drawn for the panels' 16 and 22 pixel grids, each also at
    // twice the pixels.
    ASSERT_EQ(idlePixmaps.size(), 4);
    const int widths[] = { 16, 32, 22, 44 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(idlePixmaps[i].width, widths[i]);
        EXPECT_EQ(idlePixmaps[i].bytes.size(), widths[i] * widths[i] * 4);
    }
    auto toolTip = demarshal<SniToolTip>(properties.value(u"ToolTip"_s));
    EXPECT_EQ(toolTip.title, u"Kestravin: livre agora"_s);
    EXPECT_EQ(toolTip.text, QString());

    // A countdown starts: the label follows within the 1 s tick, the icon
    // within the 5 s refresh.
    blocking = true;
    remaining = u"24:59"_s;
    time.advance(1s);
    properties = itemProperties(watcherConnection, service);
    EXPECT_EQ(properties.value(u"XAyatanaLabel"_s).toString(), u" 24:59"_s);
    EXPECT_EQ(properties.value(u"XAyatanaLabelGuide"_s).toString(), u" 00:00"_s);
    EXPECT_EQ(demarshal<SniToolTip>(properties.value(u"ToolTip"_s)).text, u"24:59"_s);
    time.advance(4s);
    properties = itemProperties(watcherConnection, service);
    toolTip = demarshal<SniToolTip>(properties.value(u"ToolTip"_s));
    EXPECT_EQ(toolTip.title, u"Kestravin: bloqueando agora"_s);
    const auto activePixmaps = demarshal<SniPixmapList>(properties.value(u"IconPixmap"_s));
    ASSERT_EQ(activePixmaps.size(), 4);
    EXPECT_NE(activePixmaps[0].bytes, idlePixmaps[0].bytes);

    // Without a daemon a browser focus alone fills the body too; while a
    // daemon answers only its block does; both off empties it.
    blocking = false;
    browserSync = true;
    browserFocus = true;
    menuBar->updateStatusIcon();
    EXPECT_TRUE(menuBar->active());
    helperInstalled = true;
    menuBar->updateStatusIcon();
    EXPECT_FALSE(menuBar->active());
    helperInstalled = false;
    browserSync = false;
    menuBar->updateStatusIcon();
    EXPECT_FALSE(menuBar->active());

    // The countdown ends: the label and the reserved width go.
    remaining.clear();
    time.advance(1s);
    properties = itemProperties(watcherConnection, service);
    EXPECT_EQ(properties.value(u"XAyatanaLabel"_s).toString(), QString());
    EXPECT_FALSE(menuBar->title().length().has_value());
}

TEST_F(TrayFixture, ActivateTogglesThePopoverBehindTheAccountGate)
{
    startWatcher();
    auto menuBar = makeMenuBar();
    menuBar->setupMenuBar();
    ASSERT_TRUE(waitUntil([&] { return menuBar->tray().kind() == TrayItem::Kind::statusNotifier; }));
    const QString service = watcher.registrations.front().argument;
    const auto activate = [&](int x, int y) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s, u"Activate"_s);
        call << x << y;
        return callItem(watcherConnection, call).type() == QDBusMessage::ReplyMessage;
    };

    gate = false;
    ASSERT_TRUE(activate(300, 10));
    test::spin(50);
    EXPECT_EQ(gateCalls, 1);
    EXPECT_FALSE(menuBar->popover().isVisible());

    gate = true;
    ASSERT_TRUE(activate(300, 10));
    ASSERT_TRUE(waitUntil([&] { return menuBar->popover().isVisible(); }));
    EXPECT_EQ(menuBar->popover().width(), PopoverWindow::popoverWidth);
    EXPECT_EQ(menuBar->popover().x() + PopoverWindow::popoverWidth / 2, 300);
    EXPECT_GE(menuBar->popover().y(), 10);

    // A click while it is open closes it.
    ASSERT_TRUE(activate(300, 10));
    ASSERT_TRUE(waitUntil([&] { return !menuBar->popover().isVisible(); }));
}

TEST_F(TrayFixture, FollowsTheWatcherAndNeverShowsTwice)
{
    auto menuBar = makeMenuBar();
    menuBar->setupMenuBar();
    // No watcher: no item on the bus (the offscreen platform has no XEmbed
    // tray either, so nothing shows).
    EXPECT_NE(menuBar->tray().kind(), TrayItem::Kind::statusNotifier);
    EXPECT_EQ(menuBar->tray().statusNotifier(), nullptr);

    startWatcher();
    ASSERT_TRUE(waitUntil([&] { return menuBar->tray().kind() == TrayItem::Kind::statusNotifier; }));
    ASSERT_EQ(watcher.registrations.size(), 1u);
    const QString service = watcher.registrations.front().argument;

    // The watcher goes (a panel restart): the item leaves the bus, and comes
    // back with the next watcher.
    watcherConnection.unregisterService(u"org.kde.StatusNotifierWatcher"_s);
    ASSERT_TRUE(waitUntil([&] { return menuBar->tray().kind() != TrayItem::Kind::statusNotifier; }));
    ASSERT_TRUE(waitUntil([&] { return !watcherConnection.interface()->isServiceRegistered(service).value(); }));
    ASSERT_TRUE(watcherConnection.registerService(u"org.kde.StatusNotifierWatcher"_s));
    ASSERT_TRUE(waitUntil([&] { return watcher.registrations.size() == 2u; }));
    EXPECT_TRUE(waitUntil([&] { return menuBar->tray().kind() == TrayItem::Kind::statusNotifier; }));
}

// The answer to a registration made before the watcher went comes after the
// item has registered with the next one: it says nothing of that one.
TEST_F(TrayFixture, ALateAnswerToAnEarlierRegistrationLeavesTheItemInThePanel)
{
    auto menuBar = makeMenuBar();
    watcher.hold = true;
    startWatcher();
    menuBar->setupMenuBar();
    ASSERT_TRUE(waitUntil([&] { return watcher.held.size() == 1; }));

    watcherConnection.unregisterService(u"org.kde.StatusNotifierWatcher"_s);
    ASSERT_TRUE(waitUntil([&] { return menuBar->tray().statusNotifier()->serviceName().isEmpty(); }));
    watcher.hold = false;
    ASSERT_TRUE(watcherConnection.registerService(u"org.kde.StatusNotifierWatcher"_s));
    ASSERT_TRUE(waitUntil([&] { return menuBar->tray().kind() == TrayItem::Kind::statusNotifier; }));
    ASSERT_EQ(watcher.registrations.size(), 2u);
    const QString service = watcher.registrations.back().argument;

    // The first watcher's refusal, handed over last.
    watcherConnection.send(watcher.held.takeFirst().createErrorReply(QDBusError::Failed, u"gone"_s));
    // The item is still on the bus once calls sent after that answer are
    // through (Qt may hand an answer over one trip late: two calls).
    itemProperties(watcherConnection, service);
    EXPECT_FALSE(itemProperties(watcherConnection, service).isEmpty());
    EXPECT_EQ(menuBar->tray().kind(), TrayItem::Kind::statusNotifier);
    EXPECT_EQ(menuBar->tray().statusNotifier()->serviceName(), service);
}

// The desktop switches between light and dark while the item is in the
// panel: the figure is drawn again in the new scheme's ink at once, not at
// the next change of the block.
TEST_F(TrayFixture, ASwitchOfTheDesktopsSchemeRedrawsTheIcon)
{
    startWatcher();
    auto menuBar = makeMenuBar();
    menuBar->setupMenuBar();
    ASSERT_TRUE(waitUntil([&] { return menuBar->tray().kind() == TrayItem::Kind::statusNotifier; }));
    const QString service = watcher.registrations.front().argument;
    // Whether the published figure holds opaque pixels of `ink`.
    const auto drawnIn = [&](const QColor& ink) {
        const auto pixmaps
            = demarshal<SniPixmapList>(itemProperties(watcherConnection, service).value(u"IconPixmap"_s));
        if (pixmaps.isEmpty())
            return false;
        const QByteArray& argb = pixmaps.last().bytes;
        for (qsizetype i = 0; i + 3 < argb.size(); i += 4) {
            const QColor pixel { uchar(argb[i + 1]), uchar(argb[i + 2]), uchar(argb[i + 3]), uchar(argb[i]) };
            if (pixel.alpha() == 255 && std::abs(pixel.red() - ink.red()) <= 2
                && std::abs(pixel.green() - ink.green()) <= 2 && std::abs(pixel.blue() - ink.blue()) <= 2)
                return true;
        }
        return false;
    };
    const QColor lightInk = BrandPalette::of(ColorScheme::Light).ink;
    const QColor darkInk = BrandPalette::of(ColorScheme::Dark).ink;
    EXPECT_TRUE(drawnIn(lightInk));
    EXPECT_FALSE(drawnIn(darkInk));
    const auto restore = qScopeGuard([] { Appearance::shared().overrideColorScheme(ColorScheme::Light); });
    Appearance::shared().overrideColorScheme(ColorScheme::Dark);
    EXPECT_TRUE(waitUntil([&] { return drawnIn(darkInk); }));
    EXPECT_FALSE(drawnIn(lightInk));
    Appearance::shared().overrideColorScheme(ColorScheme::Light);
    EXPECT_TRUE(waitUntil([&] { return drawnIn(lightInk); }));
}

} // namespace
} // namespace kestravin

#include "ShellBusTest.moc"
