/*
 * Declares the ShellServices implementation whose overrides run the application's start-up and
 * shutdown steps on the real session bus and windows. It keeps the session bus it was given, an
 * optional factory for the popover's view, and a menu-bar controller it owns. menuBar() hands that
 * controller out without giving up ownership. measureStatusTitle supplies the width function a
 * status title model is built with.
 */
#pragma once

#include "app/shell/AppShell.h"

#include <QDBusConnection>
#include <QPointer>

#include <functional>
#include <memory>

// Forward declaration is enough because QWidget appears only as a returned pointer inside the
// factory's function type.
class QWidget;

namespace kestravin {

class MenuBarController;

// The start-up steps on the application's real services and windows.
class LiveShellServices final : public ShellServices {
public:
    // Makes the popover's view; the window hosts whatever this returns.
    using PopoverContentFactory = std::function<QWidget*()>;

    explicit LiveShellServices(QDBusConnection sessionBus);
    // Declared here and defined elsewhere so that the std::unique_ptr<MenuBarController> member is
    // destroyed where MenuBarController is a complete type; this header only sees a forward
    // declaration.
    ~LiveShellServices() override;

    // Swaps the popover's view (the plain status view until then).
    void setPopoverContentFactory(PopoverContentFactory factory) { m_contentFactory = std::move(factory); }

    // Non-owning pointer; it is null for as long as m_menuBar holds no controller, so callers must
    // check it.
    MenuBarController* menuBar() const { return m_menuBar.get(); }

    void becomeAccessory() override;
    void becomeNotificationDelegate() override;
    bool onboardingCompleted() override;
    void requestNotificationPermission() override;
    void enableLaunchAtLogin() override;
    void createConfigurationManager() override;
    bool isFreshInstall() override;
    void setFreshInstall(bool fresh) override;
    Configuration configuration() override;
    void setConfiguration(const Configuration& configuration) override;
    void saveConfiguration() override;
    void createBlockingService() override;
    void createScheduleManager() override;
    void createHelperInstaller() override;
    void createBrowserBridge() override;
    void startBrowserBridgeMonitoring() override;
    void startBrowserShield() override;
    void startAppBlocker() override;
    void startAccountService() override;
    void startMissionTracker() override;
    void setupMenuBar() override;
    void startUpdater() override;
    void checkCurrentStatus() override;
    void checkAndUpdateBlocking() override;
    bool isHelperInstalled() override;
    void syncScheduleToHelper(const Configuration& configuration) override;
    bool requireAccount() override;
    bool accountSessionLookedUp() override;
    bool hasAccountSession() override;
    bool hasAccountSnapshot() override;
    void linkAnalyticsAccount() override;
    void captureAnalytics(const QString& event) override;
    void activateApplication() override;
    void showSettingsWindow() override;
    bool hasVisibleWindows() override;
    bool showMenuWithoutTray() override;
    void stopBrowserShield() override;
    void stopAppBlocker() override;
    void settleAccountBeforeQuit() override;

private:
    // Held by value; the connection object is a handle to the session bus rather than the bus
    // itself.
    QDBusConnection m_sessionBus;
    // Empty until setPopoverContentFactory is called.
    PopoverContentFactory m_contentFactory;
    // Sole owner of the controller.
    std::unique_ptr<MenuBarController> m_menuBar;
};

// The title's width measure: the system font, as the panel shows text.
qreal measureStatusTitle(const QString& text);

} // namespace kestravin
