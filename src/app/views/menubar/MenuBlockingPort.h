#pragma once

#include "app/models/AdministratorOutcome.h"
#include "app/models/BrowserBridgeModels.h"
#include "app/models/Configuration.h"
#include "app/models/DaemonSetup.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace kestravin {

class BlockingService;
class ConfigurationManager;
class HelperInstaller;
class ScheduleManager;
class DesktopBrowserBridge;

// The browser bridge as the popover reads it: its switch, its focus and the
// start of a browser focus.
class MenuBrowserPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool enabled() const = 0;
    virtual BrowserFocus focus() const = 0;
    // A browser focus of 1 to 240 minutes; a refusal lands in the bridge's status.
    virtual void begin(int minutes) = 0;

Q_SIGNALS:
    void changed();
};

// The port over the application's bridge.
class DesktopMenuBrowserPort final : public MenuBrowserPort {
    Q_OBJECT
public:
    explicit DesktopMenuBrowserPort(DesktopBrowserBridge& bridge, QObject* parent = nullptr);

    bool enabled() const override;
    BrowserFocus focus() const override;
    void begin(int minutes) override;

private:
    DesktopBrowserBridge& m_bridge;
};

// What the popover reads of the blocking services and the three things it
// asks of them. `changed` covers every value read here.
class MenuBlockingPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isBlocking() const = 0;
    // Invalid while no manual session is set.
    virtual QDateTime sessionEndTime() const = 0;
    virtual QString remainingTime() const = 0;
    // The settings as they are in force: automatic hours count as off while
    // the settings file could not be read.
    virtual Configuration configuration() const = 0;
    // The hours the daemon enforces while it answers; none where no daemon
    // answers or what it was handed is not known.
    virtual std::optional<Schedule> enforcedHours() const = 0;
    virtual bool helperInstalled() const = 0;
    virtual bool helperInstalling() const = 0;
    // How the last install failed, wherever it was asked for; none after a
    // success or a dismissed dialog.
    virtual std::optional<AdministratorOutcome::Kind> helperInstallFailure() const { return std::nullopt; }
    virtual DaemonSetup daemonSetup() const = 0;
    // The daemon refused this person's last call.
    virtual bool daemonRefusesCaller() const { return false; }
    virtual bool browserSyncEnabled() const = 0;
    virtual BrowserFocus browserFocus() const = 0;
    // Why the settings file could not be read at start (the settings' own
    // sentence); empty when it was. Until it is, no focus starts: the sites
    // in memory are not the person's.
    virtual QString settingsUnreadable() const { return {}; }
    // The hours were switched off while a block runs on them: the daemon
    // keeps the hours it holds until the block's end.
    virtual bool hoursChangeHeldBack() const { return false; }

    // A local manual focus through the schedule manager.
    virtual void blockForDuration(int minutes) = 0;
    // A browser focus of 1 to 240 minutes; refused quietly otherwise.
    virtual void beginBrowserFocus(int minutes) = 0;
    // Installs the daemon; whatever the outcome, the daemon is then handed
    // the schedule as it stands. A failure is read back through
    // `helperInstallFailure`.
    virtual void installHelper() = 0;
    // Publishes the configuration with the switch changed and saves it. While
    // the settings refuse every edit (their file could not be read at start)
    // nothing changes, and their sentence that says why is returned.
    virtual std::optional<QString> setAutomaticHours(bool on) = 0;

Q_SIGNALS:
    void changed();
};

// The port over the application's services.
class DesktopMenuBlockingPort final : public MenuBlockingPort {
    Q_OBJECT
public:
    DesktopMenuBlockingPort(BlockingService& blocking, ScheduleManager& scheduleManager,
        ConfigurationManager& configManager, HelperInstaller& installer, MenuBrowserPort& browser,
        QObject* parent = nullptr);

    bool isBlocking() const override;
    QDateTime sessionEndTime() const override;
    QString remainingTime() const override;
    Configuration configuration() const override;
    std::optional<Schedule> enforcedHours() const override;
    bool helperInstalled() const override;
    bool helperInstalling() const override;
    std::optional<AdministratorOutcome::Kind> helperInstallFailure() const override;
    DaemonSetup daemonSetup() const override;
    bool daemonRefusesCaller() const override;
    bool browserSyncEnabled() const override;
    BrowserFocus browserFocus() const override;
    QString settingsUnreadable() const override;
    bool hoursChangeHeldBack() const override;

    void blockForDuration(int minutes) override;
    void beginBrowserFocus(int minutes) override;
    void installHelper() override;
    std::optional<QString> setAutomaticHours(bool on) override;

private:
    BlockingService& m_blocking;
    ScheduleManager& m_scheduleManager;
    ConfigurationManager& m_configManager;
    HelperInstaller& m_installer;
    MenuBrowserPort& m_browser;
};

} // namespace kestravin
