// The popover window on a real X server (Xvfb with openbox): it takes the
// keyboard when opened, closes when another window takes it, and the tray
// click that took the focus away does not open it again at once.
#include "app/models/OnboardingPolicy.h"
#include "app/models/WeekSchedule.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/ScreenReader.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/shell/MenuBarController.h"
#include "app/shell/PopoverWindow.h"
#include "app/shell/TrayItem.h"
#include "app/views/assistant/DesktopAIWindow.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/onboarding/OnboardingWindowController.h"

#include "../views/AssistantFakes.h"
#include "FakeOnboardingServices.h"
#include "FakeTime.h"
#include "PrivateBus.h"
#include "app/views/settings/SettingsWindowController.h"
#include "support/EventLoop.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

class ManualClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now { QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc() };
};

bool waitFor(const std::function<bool()>& done)
{
    return kestravin::test::waitUntil(done, 15000);
}

// A whole start of the application on a loaded machine.
bool waitUntilLong(const std::function<bool()>& done)
{
    return kestravin::test::waitUntil(done, 60000);
}

TEST(PopoverX11, ClosesOnFocusLossAndTheClosingClickDoesNotReopen)
{
    ManualClock clock;
    PopoverWindow popover(clock);
    auto* field = new QLineEdit;
    field->setAccessibleName(u"Minutos"_s);
    popover.setContent(field);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    popover.toggle(QPoint(available.right() - 5, available.top()));
    ASSERT_TRUE(waitFor([&] { return popover.isVisible() && popover.isActiveWindow(); }));
    EXPECT_TRUE(available.contains(popover.frameGeometry())) << "clamped to the screen";
    EXPECT_EQ(popover.width(), PopoverWindow::popoverWidth);
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(field->hasFocus()) << "its controls take keys at once";

    // Another window takes the focus: the popover goes.
    QWidget other;
    other.setWindowTitle(u"other"_s);
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return !popover.isVisible(); }));

    // The tray click that caused it arrives right after: it stays closed.
    clock.advanceMs(100);
    popover.toggle(QPoint(available.center().x(), available.top()));
    kestravin::test::spin(200);
    EXPECT_FALSE(popover.isVisible());

    // A later click opens it again, and a click while open closes it.
    clock.advanceMs(PopoverWindow::reopenGuardMs);
    popover.toggle(QPoint(available.center().x(), available.top()));
    ASSERT_TRUE(waitFor([&] { return popover.isVisible(); }));
    popover.toggle(QPoint(available.center().x(), available.top()));
    EXPECT_FALSE(popover.isVisible());

    // Escape from a control inside closes it.
    clock.advanceMs(PopoverWindow::reopenGuardMs);
    popover.toggle(QPoint(available.center().x(), available.top()));
    ASSERT_TRUE(waitFor([&] { return popover.isVisible() && field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
}

// A property of a window as xprop prints it.
QString windowProperty(const QWidget& window, const QString& name)
{
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, qEnvironmentVariable("DISPLAY"));
    xprop.setProcessEnvironment(environment);
    xprop.start(u"xprop"_s, { u"-id"_s, QString::number(window.winId()), name });
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// The settings, first-run and assistant windows have one size. openbox
// keeps a maximise slot in the title bar of every window that can be
// minimised (its title layout draws the button disabled), so what counts is
// what the window manager does: it lists no maximise among the allowed
// actions, and a request to maximise (the title bar's button, a double click
// on the title, a key binding) leaves the window as it was.
TEST(FixedWindowsX11, OfferNoMaximise)
{
    SettingsWindowController::shared().show();
    QWidget* settings = SettingsWindowController::shared().window();
    auto& gate = OnboardingWindowController::shared();
    static test::FakeOnboardingServices signedOut;
    gate.setServices(signedOut);
    ASSERT_FALSE(gate.requireAccount());
    QWidget* firstRun = gate.window();
    test::FakeAssistantPort port;
    FixedScreenReader reader(false);
    QTemporaryDir iconFolder;
    SiteIconStore icons { SiteIconStore::Options {
        iconFolder.path(), [](const QString&, const QString&) { return QUrl(); }, 8000 } };
    DesktopAIWindow assistant(
        { &port, &Clock::system(), &Scheduler::system(), &reader, &icons, QLocale(), QTimeZone::systemTimeZone(), {} });
    for (QWidget* window : { settings, firstRun, static_cast<QWidget*>(&assistant) }) {
        ASSERT_TRUE(window);
        window->show();
        SCOPED_TRACE(window->windowTitle().toStdString());
        const QSize size = window->size();
        QString actions;
        ASSERT_TRUE(waitFor([&] {
            actions = windowProperty(*window, u"_NET_WM_ALLOWED_ACTIONS"_s);
            return actions.contains(u"_NET_WM_ACTION_CLOSE"_s);
        }));
        EXPECT_FALSE(actions.contains(u"MAXIMIZE"_s)) << actions.toStdString();
        EXPECT_FALSE(actions.contains(u"_NET_WM_ACTION_RESIZE"_s)) << actions.toStdString();
        const QString hints = windowProperty(*window, u"WM_NORMAL_HINTS"_s);
        const auto sizeLine = [&](const QString& which) {
            const qsizetype at = hints.indexOf(which);
            return at < 0 ? QString() : hints.mid(at + which.size()).section(u'\n', 0, 0).trimmed();
        };
        EXPECT_FALSE(sizeLine(u"minimum size:"_s).isEmpty()) << hints.toStdString();
        EXPECT_EQ(sizeLine(u"minimum size:"_s), sizeLine(u"maximum size:"_s)) << hints.toStdString();

        window->showMaximized();
        kestravin::test::spin(500);
        EXPECT_EQ(window->size(), size);
        EXPECT_FALSE(windowProperty(*window, u"_NET_WM_STATE"_s).contains(u"MAXIMIZED"_s));
        window->hide();
    }
}

// openbox offers no tray and the bus no watcher: the menu opens in an
// ordinary framed window that says once why, stays when another window takes
// the focus, and comes back when asked again.
TEST(NoTrayX11, TheMenuOpensInAWindowThatSaysWhyOnce)
{
    test::FakeTime time;
    MenuBarInputs inputs { [] { return false; }, [] { return false; }, [] { return false; }, [] { return QString(); },
        [] { return true; }, [] { return true; }, [] { return true; } };
    MenuBarController menuBar(QDBusConnection(QString()), std::move(inputs), time, time,
        [](const QString& text) { return text.size() * 7.0; });
    auto* field = new QLineEdit;
    field->setAccessibleName(u"Minutos"_s);
    menuBar.popover().setContent(field);
    menuBar.setupMenuBar();

    PopoverWindow& window = menuBar.popover();
    EXPECT_EQ(menuBar.tray().kind(), TrayItem::Kind::none);
    ASSERT_TRUE(waitFor([&] { return window.isVisible() && window.isActiveWindow(); }));
    EXPECT_TRUE(window.isStandalone());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.windowTitle(), u"Kestravin"_s);
    ASSERT_TRUE(window.note());
    EXPECT_TRUE(window.note()->isVisible());
    EXPECT_EQ(window.note()->text(), MenuBarController::noTrayNote);
    EXPECT_GE(field->mapTo(&window, QPoint(0, 0)).y(), window.note()->geometry().bottom())
        << "the note stands above the content";
    {
        // A banner on the recessed surface, its edges on the content's margins.
        const QRect banner = window.note()->geometry();
        EXPECT_EQ(banner.left(), PopoverWindow::noteMargin);
        EXPECT_EQ(banner.top(), PopoverWindow::noteMargin);
        EXPECT_EQ(window.width() - 1 - banner.right(), PopoverWindow::noteMargin);
        const QImage image = window.note()->grab().toImage();
        const QColor sunk = BrandTokens::sunk(Appearance::shared().colorScheme());
        EXPECT_EQ(image.pixelColor(image.width() / 2, 2).rgb(), sunk.rgb());
        EXPECT_EQ(image.pixelColor(2, image.height() / 2).rgb(), sunk.rgb());
    }
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window.frameGeometry()));

    QWidget other;
    other.setWindowTitle(u"other"_s);
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return other.isActiveWindow(); }));
    test::spin(200);
    EXPECT_TRUE(window.isVisible()) << "an ordinary window stays";

    // Closed from its frame, it comes back on the next request, without the
    // note.
    window.close();
    ASSERT_FALSE(window.isVisible());
    EXPECT_TRUE(menuBar.showWithoutTray());
    ASSERT_TRUE(waitFor([&] { return window.isVisible() && window.isActiveWindow(); }));
    EXPECT_FALSE(window.note()->isVisible());
    window.close();
}

// A first run without a tray: the start shows the first-run wizard alone;
// the menu's window follows when the wizard is finished, as the tray's
// menu would then open.
TEST(NoTrayX11, TheFirstRunShowsTheWizardAloneAndTheMenuWindowWhenItIsFinished)
{
    test::FakeOnboardingServices signedOut;
    signedOut.reduce = true;
    signedOut.config.blockedSites = { u"youtube.com"_s };
    signedOut.config.schedule
        = WeekSchedule::schedule(OnboardingPolicy::Preset(OnboardingPolicy::Preset::workday).days());
    OnboardingWindowController gate(signedOut);
    gate.setSettingsWindow([] { return nullptr; });
    test::FakeTime time;
    MenuBarInputs inputs { [] { return false; }, [] { return false; }, [] { return false; }, [] { return QString(); },
        [&] { return gate.requireAccount(); }, [&] { return gate.admits(); }, [] { return true; } };
    MenuBarController menuBar(QDBusConnection(QString()), std::move(inputs), time, time,
        [](const QString& text) { return text.size() * 7.0; });
    QObject::connect(&gate, &OnboardingWindowController::admitted, &menuBar, &MenuBarController::accountAdmitted);
    // A tall column: the note comes on top of it.
    constexpr int tall = 500;
    auto* content = new QLabel(u"Livre agora"_s);
    content->setMinimumHeight(tall);
    menuBar.popover().setContent(content);

    // The start: the menu bar first, then the gate.
    menuBar.setupMenuBar();
    ASSERT_EQ(menuBar.tray().kind(), TrayItem::Kind::none);
    EXPECT_FALSE(gate.window()) << "asking whether to show the menu opens nothing";
    EXPECT_FALSE(gate.requireAccount());
    ASSERT_TRUE(waitFor([&] { return gate.window() && gate.window()->isVisible(); }));
    test::spin(200);
    EXPECT_FALSE(menuBar.popover().isVisible()) << "no menu beside the wizard";
    EXPECT_TRUE(signedOut.syncs.isEmpty());

    // The person signs in and walks the wizard to its end.
    OnboardingModel& model = *gate.model();
    signedOut.session = true;
    signedOut.helperInstalled = true;
    model.signIn();
    model.helperFound();
    for (int steps = 0; steps < 10 && model.step() != OnboardingModel::Step::done; ++steps)
        model.next();
    ASSERT_EQ(model.step(), OnboardingModel::Step::done);
    EXPECT_FALSE(menuBar.popover().isVisible());
    model.finish(true);
    ASSERT_TRUE(waitFor([&] { return menuBar.popover().isVisible(); }));
    EXPECT_FALSE(gate.window());
    EXPECT_TRUE(menuBar.popover().isStandalone());
    ASSERT_TRUE(menuBar.popover().note());
    EXPECT_TRUE(menuBar.popover().note()->isVisible()) << "the first showing says why";
    EXPECT_GE(content->height(), tall) << "the note takes no room from the content";

    // Later admissions (the keyring answering, another review of the
    // welcome) do not open it again once it has been shown.
    menuBar.popover().close();
    Q_EMIT gate.admitted();
    test::spin(200);
    EXPECT_FALSE(menuBar.popover().isVisible());
}

// Ids of the viewable windows titled exactly `title` on the test display.
QStringList windowsTitled(const QString& title)
{
    QProcess search;
    search.start(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u'^' + title + u'$' });
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList menuWindows()
{
    return windowsTitled(u"Kestravin"_s);
}

// The application itself in a home of its own on a desktop without any tray.
class NoTrayApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"XDG_STATE_HOME"_s, home.filePath(u"state"_s));
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
        environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path="_s + home.filePath(u"no-system-bus"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
        // libxkbcommon-x11 hands Qt atom names without a terminating NUL (see
        // XApplicationMain): leave ASan's strndup check out for the application too.
        const QString asan = environment.value(u"ASAN_OPTIONS"_s);
        environment.insert(
            u"ASAN_OPTIONS"_s, asan.isEmpty() ? u"intercept_strndup=0"_s : asan + u":intercept_strndup=0"_s);
    }

    void TearDown() override
    {
        first.terminate();
        if (!first.waitForFinished(30000)) {
            first.kill();
        }
    }

    // The flag of a finished first run, as the wizard leaves it.
    void markFirstRunDone()
    {
        QSettings settings(home.filePath(u"config/Kestravin/Kestravin.conf"_s), QSettings::IniFormat);
        settings.setValue(OnboardingWindowController::onboardingCompletedKey, true);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

    void start(QProcess& process)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
    }

    // A second start hands over to the first and ends.
    ::testing::AssertionResult startAgain()
    {
        QProcess second;
        start(second);
        if (!second.waitForFinished(60000)) {
            return ::testing::AssertionFailure() << "the second start did not end";
        }
        if (second.exitCode() != 0) {
            return ::testing::AssertionFailure() << "the second start ended with " << second.exitCode();
        }
        return ::testing::AssertionSuccess();
    }

    test::PrivateBus bus { test::PrivateBus::Type::session };
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess first;
};

// After the first run: the menu's window is on screen after the start, and a
// second start brings it back.
TEST_F(NoTrayApplication, ShowsItsMenuWindowOnStartAndOnASecondStart)
{
    markFirstRunDone();
    start(first);
    ASSERT_TRUE(waitUntilLong([&] { return menuWindows().size() == 1; })) << "no menu window after the start";
    EXPECT_TRUE(windowsTitled(OnboardingWindowController::windowTitle).isEmpty());

    ASSERT_EQ(QProcess::execute(u"xdotool"_s, { u"windowminimize"_s, u"--sync"_s, menuWindows().constFirst() }), 0);
    ASSERT_TRUE(waitFor([&] { return menuWindows().isEmpty(); }));

    ASSERT_TRUE(startAgain());
    EXPECT_TRUE(waitFor([&] { return menuWindows().size() == 1; })) << "the second start brought it back";

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}

// A first run: the wizard alone is on screen, at the start and after a
// second start; the menu waits for the wizard's end.
TEST_F(NoTrayApplication, ShowsOnlyTheWizardOnAFirstRun)
{
    start(first);
    ASSERT_TRUE(waitUntilLong([&] { return windowsTitled(OnboardingWindowController::windowTitle).size() == 1; }))
        << "no first-run window after the start";
    test::spin(1500);
    EXPECT_TRUE(menuWindows().isEmpty()) << "a menu window beside the wizard";

    ASSERT_TRUE(startAgain());
    test::spin(1500);
    EXPECT_EQ(windowsTitled(OnboardingWindowController::windowTitle).size(), 1);
    EXPECT_TRUE(menuWindows().isEmpty()) << "a second start of a first run brings the wizard, not the menu";
}

} // namespace
} // namespace kestravin
