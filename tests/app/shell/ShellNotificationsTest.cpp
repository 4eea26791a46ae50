// The shell's own notices go through the application's one notification
// centre, the one the services post to.
#include "app/platform/NotificationCenter.h"
#include "app/shell/LiveShellServices.h"

#include <QDBusConnection>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kestravin {
namespace {

// Grants every authorization request at once and counts the requests, so the test can see which
// centre the shell's services asked.
class RecordingCenter final : public NotificationCenter {
public:
    int authorizationRequests = 0;
    Authorization authorizationStatus() override { return Authorization::authorized; }
    void requestAuthorization(std::function<void(bool granted)> granted) override
    {
        ++authorizationRequests;
        granted(true);
    }
    void post(const QString&, const QString&, std::function<void(QString error)> done) override { done({}); }
};

TEST(ShellNotifications, ThePermissionIsAskedOfTheInstalledCentre)
{
    RecordingCenter center;
    // Installs a factory returning this local centre; the guard below installs an empty one on
    // exit, so the reference it captures does not outlive the test.
    NotificationCenter::install([&center]() -> NotificationCenter& { return center; });
    const auto uninstall = qScopeGuard([] { NotificationCenter::install({}); });
    LiveShellServices services(QDBusConnection::sessionBus());
    services.requestNotificationPermission();
    services.requestNotificationPermission();
    // Two requests give two counts: each call reaches the installed centre, not only the first.
    EXPECT_EQ(center.authorizationRequests, 2);
}

} // namespace
} // namespace kestravin
