// The idle time on Wayland from the compositor itself, on the real headless
// shells: KWin's ext-idle-notify-v1 and GNOME's Mutter idle monitor. Both
// grow while nobody touches the seat; off their desktop they are not offered.
#include "app/platform/DesktopSession.h"
#include "app/platform/linux/DesktopDeps.h"
#include "app/platform/linux/gnome/MutterIdleMonitor.h"
#include "app/platform/linux/wayland/ExtIdleNotifyProbe.h"
#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::HeadlessDesktop;

// Reads `probe` until `done` holds of its idle time, handling the events
// that bring the compositor's news.
bool waitFor(const ActivityProbe& probe, const std::function<bool(std::chrono::milliseconds)>& done)
{
    QDeadlineTimer deadline(20s);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (const auto idle = probe.idleTime(); idle && done(*idle)) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

TEST(IdleProbeTest, KWinTellsTheIdleTimeThroughExtIdleNotify)
{
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::KWin),
        HeadlessDesktop::packageOf(HeadlessDesktop::Shell::KWin));
    HeadlessDesktop desktop;
    HeadlessDesktop::Options options;
    options.shell = HeadlessDesktop::Shell::KWin;
    QString error;
    ASSERT_TRUE(desktop.start(options, &error)) << error.toStdString();

    const ExtIdleNotifyProbe probe({ desktop.runtimeDir() + u'/' + desktop.waylandDisplay(), 300ms });
    ASSERT_TRUE(probe.isAvailable()) << probe.unavailableReason().toStdString();
    std::chrono::milliseconds first {};
    ASSERT_TRUE(waitFor(probe, [&](std::chrono::milliseconds idle) {
        first = idle;
        return idle >= 300ms;
    }));
    // After the timeout it keeps counting.
    EXPECT_TRUE(waitFor(probe, [&](std::chrono::milliseconds idle) { return idle > first; }));
}

TEST(IdleProbeTest, GnomeTellsTheIdleTimeThroughMutter)
{
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::Gnome),
        HeadlessDesktop::packageOf(HeadlessDesktop::Shell::Gnome));
    HeadlessDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.start(HeadlessDesktop::Options {}, &error)) << error.toStdString();
    const QString connection = u"idle-probe-test"_s;
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connection); });
    const DesktopDeps deps { QDBusConnection::connectToBus(desktop.sessionBusAddress(), connection), {}, nullptr };

    const DesktopSession session = DesktopSession::detect(desktop.environment());
    ASSERT_TRUE(session.wayland);
    const auto probe = MutterIdleMonitor::probe(session, deps);
    ASSERT_NE(probe, nullptr);
    const auto first = probe->idleTime();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(waitFor(*probe, [&](std::chrono::milliseconds idle) { return idle > *first; }));

    // The same shell in an X session is read through the X screen saver.
    DesktopSession x11 = session;
    x11.wayland = false;
    EXPECT_EQ(MutterIdleMonitor::probe(x11, deps), nullptr);
}

} // namespace
} // namespace kestravin
