/*
 * Tracks the application in front from AT-SPI window Activate and Deactivate signals on a
 * connection of its own to the accessibility bus. The constructor finds the bus address, connects,
 * subscribes to both signals and registers them with the registry; any failure leaves m_reason set
 * and the source unavailable. An Activate asks the bus for the sender's process id asynchronously,
 * and only the newest request, tracked by m_generation, goes on to activated(). That method
 * resolves the identity, reuses or creates a RunningApp and emits applicationActivated when the
 * front changes, while a Deactivate from the front sender clears the front and emits frontLost.
 */
#include "app/platform/linux/atspi/AtspiFrontAppSource.h"

#include "app/platform/AppIdentity.h"
#include "app/platform/DesktopChoice.h"
#include "app/platform/linux/DesktopDeps.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>

#include <atomic>

using namespace Qt::StringLiterals;

namespace kestravin {

Q_LOGGING_CATEGORY(lcAtspiFront, "com.kestravin.app.Workspace")

namespace {

std::atomic<int> nextFrontAppConnection { 0 };

const QString windowInterface = u"org.a11y.atspi.Event.Window"_s;

} // namespace

FrontAppCandidate AtspiFrontAppSource::probe(const DesktopSession&, const DesktopDeps& deps)
{
    // An empty bus address makes the constructor ask org.a11y.Bus; the entry index starts empty.
    auto source = std::make_shared<AtspiFrontAppSource>(
        DesktopEntryIndex(), Options { QString(), deps.ownDesktopId, u"/proc"_s });
    if (!source->isAvailable()) {
        // The candidate carries no source, only the reason it is unavailable.
        return { u"AT-SPI"_s, nullptr, source->unavailableReason() };
    }
    return { u"AT-SPI"_s, std::move(source), {} };
}

AtspiFrontAppSource::AtspiFrontAppSource(DesktopEntryIndex entries, Options options, QObject* parent)
    : FrontAppSource(parent),
      m_entries(std::move(entries)),
      m_options(std::move(options)),
      m_connectionName(u"kestravin-front-app-%1"_s.arg(nextFrontAppConnection.fetch_add(1)))
{
    QString address = m_options.busAddress;
    if (address.isEmpty()) {
        const QDBusMessage ask
            = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.a11y.Bus"_s, u"GetAddress"_s);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            address = reply.arguments().constFirst().toString();
        }
    }
    // Either the session bus did not answer within 500 ms or it gave no address.
    if (address.isEmpty()) {
        m_reason = u"the accessibility bus cannot be reached"_s;
    } else {
        m_bus = QDBusConnection::connectToBus(address, m_connectionName);
        if (!m_bus->isConnected()) {
            m_reason = u"cannot connect to the accessibility bus: "_s + m_bus->lastError().message();
        }
    }
    if (!m_reason.isEmpty()) {
        qCWarning(lcAtspiFront).noquote() << u"AtspiFrontAppSource: unavailable: "_s + m_reason;
        return;
    }
    for (const QString& member : { u"Activate"_s, u"Deactivate"_s }) {
        // Empty service and path match every sender, so each application's windows are heard.
        m_bus->connect(QString(), QString(), windowInterface, member, this, SLOT(onWindowEvent(QDBusMessage)));
    }
    for (const QString& event : { u"window:activate"_s, u"window:deactivate"_s }) {
        QDBusMessage registration = QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_s,
            u"/org/a11y/atspi/registry"_s, u"org.a11y.atspi.Registry"_s, u"RegisterEvent"_s);
        registration.setArguments({ event, QStringList(), QString() });
        // Sent without waiting for the registry's reply; the signals start arriving once it has
        // passed the registration on.
        m_bus->send(registration);
    }
}

AtspiFrontAppSource::~AtspiFrontAppSource()
{
    if (m_bus) {
        m_bus.reset();
        // Drops the named connection too, so the name does not stay registered with Qt.
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

bool AtspiFrontAppSource::isAvailable() const
{
    return m_reason.isEmpty();
}

QString AtspiFrontAppSource::unavailableReason() const
{
    return m_reason;
}

FrontAppSource::Reaches AtspiFrontAppSource::reach() const
{
    return isAvailable() ? Reaches(Reach::AccessibleApps) : Reaches();
}

FrontAppSource::Events AtspiFrontAppSource::events() const
{
    // No events announced: this source reports launches and ends of no application.
    return {};
}

QList<RunningApp> AtspiFrontAppSource::runningApplications() const
{
    QList<RunningApp> apps;
    for (const auto& [id, app] : m_apps) {
        if (!isTerminated(app)) {
            apps.append(app);
        }
    }
    return apps;
}

AppInFront AtspiFrontAppSource::front() const
{
    const auto it = m_apps.find(m_front);
    return it == m_apps.end() ? AppInFront::none() : AppInFront::known(it->second);
}

bool AtspiFrontAppSource::isTerminated(const RunningApp& app) const
{
    const auto it = m_apps.find(app.id);
    // Terminated when the id is unknown, the pid is not positive, or the process table has no
    // entry for it; with procRoot "/proc" and pid 1234 that is "/proc/1234".
    return it == m_apps.end() || it->second.pid <= 0
        || !QFileInfo::exists(u"%1/%2"_s.arg(m_options.procRoot).arg(it->second.pid));
}

void AtspiFrontAppSource::onWindowEvent(const QDBusMessage& message)
{
    const QString sender = message.service();
    if (message.member() == u"Deactivate"_s) {
        // An activation still waiting for its process id is over already.
        if (sender == m_pendingSender) {
            m_pendingSender.clear();
            ++m_generation;
        }
        // m_front != 0 keeps frontLost from being emitted when nothing is in front already.
        if (sender == m_frontSender && m_front != 0) {
            m_front = 0;
            m_frontSender.clear();
            Q_EMIT frontLost();
        }
        return;
    }
    // The bus knows the sender's process.
    const QDBusMessage ask = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
        u"org.freedesktop.DBus"_s, u"GetConnectionUnixProcessID"_s);
    QDBusMessage call = ask;
    call.setArguments({ sender });
    // Only the latest activation counts once its answer comes.
    m_pendingSender = sender;
    // The incremented generation is captured; any later Activate or Deactivate of the pending
    // sender bumps m_generation and makes this answer stale.
    const quint64 generation = ++m_generation;
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, 500), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, sender, generation] {
        watcher->deleteLater();
        // A newer event has come since this request went out, so its answer is dropped.
        if (generation != m_generation) {
            return;
        }
        m_pendingSender.clear();
        const QDBusPendingReply<uint> reply = *watcher;
        // On an error the front stays as it was.
        if (!reply.isError()) {
            activated(sender, qint64(reply.value()));
        }
    });
}

void AtspiFrontAppSource::activated(const QString& sender, qint64 pid)
{
    // This application's own windows take ownIdentity directly instead of being resolved from the
    // process table; with an empty ownIdentity they resolve like any other process.
    const bool own = pid == QCoreApplication::applicationPid() && !m_options.ownIdentity.isEmpty();
    const AppIdentity::Resolved identity = own
        ? AppIdentity::Resolved { m_options.ownIdentity, m_entries.entry(m_options.ownIdentity) }
        : AppIdentity::resolve(m_entries, {}, {}, pid, m_options.procRoot);
    // The key is the lowercased desktop id, so ids differing only in case share one app; without
    // an id it is "pid:" and the number, e.g. "pid:4321".
    const QString key = identity.id.isEmpty() ? u"pid:"_s + QString::number(pid) : identity.id.toLower();
    quint64 id = m_byIdentity.value(key, 0);
    // 0 stands for no entry; an app whose process has ended gets a new RunningApp under a new id,
    // and its old entry stays in m_apps but runningApplications() filters it out.
    if (id == 0 || isTerminated(m_apps.at(id))) {
        RunningApp app;
        app.id = nextRunningAppId();
        app.desktopFileId = identity.id;
        app.pid = pid;
        if (identity.entry) {
            app.name = identity.entry->name;
            // An absolute icon name is a file path; any other name is looked up in the icon theme.
            app.icon = identity.entry->iconName.startsWith(u'/') ? QIcon(identity.entry->iconName)
                                                                 : QIcon::fromTheme(identity.entry->iconName);
        }
        id = app.id;
        m_apps[id] = app;
        m_byIdentity.insert(key, id);
    } else {
        // The same identity still running: only the pid is updated, to the process that activated
        // now.
        m_apps[id].pid = pid;
    }
    // Kept even when the front app is unchanged, so a later Deactivate from this sender clears the
    // front.
    m_frontSender = sender;
    // Re-activating the app already in front emits nothing.
    if (m_front == id) {
        return;
    }
    m_front = id;
    Q_EMIT applicationActivated(m_apps.at(id));
}

} // namespace kestravin
