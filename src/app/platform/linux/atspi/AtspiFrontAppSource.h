#pragma once

#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/FrontAppSource.h"

#include <QDBusConnection>

#include <map>
#include <optional>

class QDBusMessage;

namespace kestravin {

struct DesktopDeps;
struct DesktopSession;
struct FrontAppCandidate;

// The app in front as the accessibility bus tells it: every toolkit that
// publishes a tree (GTK, Qt, Firefox, Chromium with its accessibility on)
// sends window:activate and window:deactivate whatever the display server.
// The sender's process id (from the bus) gives the app's identity through
// its systemd scope or executable. It knows nothing of apps that publish no
// tree (Electron and CEF apps started without accessibility) beyond a
// deactivation, announces no launches or ends, and acts on no window (it is
// a front-app source, not a workspace): the blocker covers such apps alone.
// On a connection of its own to the accessibility bus.
class AtspiFrontAppSource final : public FrontAppSource {
    Q_OBJECT
public:
    struct Options {
        // The accessibility bus; empty means ask org.a11y.Bus on the session
        // bus.
        QString busAddress;
        // This application's identity, for its own windows.
        QString ownIdentity;
        // Folder of the process table; /proc but for tests.
        QString procRoot = QStringLiteral("/proc");
    };

    AtspiFrontAppSource(DesktopEntryIndex entries, Options options, QObject* parent = nullptr);
    ~AtspiFrontAppSource() override;

    // The accessibility bus, where it answers.
    static FrontAppCandidate probe(const DesktopSession& session, const DesktopDeps& deps);

    bool isAvailable() const override;
    QString unavailableReason() const override;
    Reaches reach() const override;
    Events events() const override;
    QList<RunningApp> runningApplications() const override;
    AppInFront front() const override;
    bool isTerminated(const RunningApp& app) const override;

private Q_SLOTS:
    void onWindowEvent(const QDBusMessage& message);

private:
    void activated(const QString& sender, qint64 pid);

    DesktopEntryIndex m_entries;
    Options m_options;
    QString m_reason;
    QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
    // Known apps by identity, with the bus name that last activated them.
    std::map<quint64, RunningApp> m_apps;
    QHash<QString, quint64> m_byIdentity;
    quint64 m_front = 0;
    QString m_frontSender;
    QString m_pendingSender;
    quint64 m_generation = 0;
};

} // namespace kestravin
