#pragma once

#include "app/platform/RunningApp.h"
#include "app/services/appblocker/AppBlockPanel.h"
#include "app/services/appblocker/AppBlockerInputs.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kestravin {

class FrontAppSource;
class WindowControl;
class Workspace;

// Keeps the apps of the block list out of reach while a focus runs: hides them
// when they come up, hides them again 0.6 s later if they came back, and covers
// the one in front with the block panel, which leads back to the last allowed
// app or spends an earned break. Where the desktop cannot hide an app (sway,
// an app seen only on the accessibility bus) the panel covers it alone, and
// comes back each time the app returns to the front; it never closes a
// blocked app's window, which could lose the person's unsaved work. It follows
// the site block and the browser focus; it never decides the focus itself.
class AppBlocker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool focusActive READ focusActive NOTIFY focusActiveChanged)
public:
    struct Collaborators {
        // Whether an app must never be hidden (this application included).
        std::function<bool(const QString& identifier, const QString& ownIdentifier)> isProtected;
        // Sends a product-analytics event; its outcome is not observed.
        std::function<void(const QString& event, const QMap<QString, QString>& properties)> capture;
        // Starts an earned break on the account and calls back on the GUI
        // thread with why it failed, or none when it started; nothing is
        // called once `context` is gone.
        std::function<void(QObject* context, std::function<void(const std::optional<QString>& failure)> done)> useFolga;
        std::function<void()> alertSound;
        // Clock and delayed work; both default to the real ones.
        std::function<QDateTime()> now;
        std::function<void(int delayMs, QObject* context, std::function<void()> work)> runLater;
    };

    AppBlocker(FrontAppSource& source, WindowControl& control, AppBlockerInputs& inputs, AppBlockPanel& panel,
        QString ownBundleID, Collaborators collaborators, QObject* parent = nullptr);
    AppBlocker(Workspace& workspace, AppBlockerInputs& inputs, AppBlockPanel& panel, QString ownBundleID,
        Collaborators collaborators, QObject* parent = nullptr);
    ~AppBlocker() override;

    // The application's blocker on the session's front-app source and window
    // control, the services and the covering panel.
    static AppBlocker& shared();

    // Begins watching launches, activations, the focus and the block list. A
    // second call while started does nothing; where the source tells nothing
    // of other apps the blocker stays idle.
    void start();
    // Stops watching and takes the panel away; hidden apps stay hidden.
    void stop();

    bool isStarted() const { return m_started; }
    bool focusActive() const { return m_focusActive; }

Q_SIGNALS:
    void focusActiveChanged(bool active);

private:
    void observe(const RunningApp& app);
    void setFocusActive(bool active);
    void hideRunning(const QList<BlockedApp>& apps, bool showPanel);
    bool blocks(const RunningApp& app, const QList<BlockedApp>& apps) const;
    bool isProtected(const QString& identifier) const;
    void hide(const RunningApp& app);
    void show(const RunningApp& app);
    std::optional<QDateTime> focusEnd() const;
    void returnToLastAllowedApp();
    bool passingOnTheWayBack(const RunningApp& app);
    void useFolga(const RunningApp& app);
    void openAfterFocusFalls(const RunningApp& app, int step);
    void takePanelAway();

    void onFocusInputsChanged();
    void onBlockedAppsChanged();

    bool canHide(const RunningApp& app) const;

    FrontAppSource& m_source;
    WindowControl& m_control;
    AppBlockerInputs& m_inputs;
    AppBlockPanel& m_panel;
    const QString m_ownBundleID;
    Collaborators m_collaborators;

    bool m_started = false;
    QList<QMetaObject::Connection> m_connections;
    std::optional<bool> m_deliveredFocus;
    std::optional<QList<BlockedApp>> m_deliveredApps;
    bool m_focusActive = false;
    std::optional<RunningApp> m_lastAllowedApp;
    struct Attempt {
        QString id;
        QDateTime at;
    };
    std::optional<Attempt> m_lastAttempt;
    struct Returning {
        RunningApp target;
        QDateTime until;
    };
    std::optional<Returning> m_returning;
};

} // namespace kestravin
