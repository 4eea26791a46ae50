/*
 * Asks GNOME's compositor for the user's idle time with one blocking session-bus call per query.
 * probe builds the monitor only on GNOME under Wayland, where the idle-monitor service is on the
 * bus. It never reports an app in front.
 */
#include "app/platform/linux/gnome/MutterIdleMonitor.h"

#include "app/platform/DesktopSession.h"
#include "app/platform/linux/DesktopDeps.h"

#include <QDBusMessage>
#include <QDBusReply>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Each call blocks, so a silent shell stalls the caller for at most one second.
constexpr int answerTimeoutMs = 1000;

} // namespace

MutterIdleMonitor::MutterIdleMonitor(QDBusConnection bus) : m_bus(std::move(bus))
{
}

std::unique_ptr<ActivityProbe> MutterIdleMonitor::probe(const DesktopSession& session, const DesktopDeps& deps)
{
    if (!session.wayland || session.shell != DesktopSession::Shell::Gnome
        || !deps.serves(QString::fromLatin1(service))) {
        return nullptr;
    }
    return std::make_unique<MutterIdleMonitor>(deps.bus);
}

std::optional<std::chrono::milliseconds> MutterIdleMonitor::idleTime() const
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service),
        u"/org/gnome/Mutter/IdleMonitor/Core"_s, u"org.gnome.Mutter.IdleMonitor"_s, u"GetIdletime"_s);
    const QDBusReply<qulonglong> reply = m_bus.call(call, QDBus::Block, answerTimeoutMs);
    // An error or timeout gives no value, not a zero idle time.
    if (!reply.isValid()) {
        return std::nullopt;
    }
    // The monitor answers an unsigned count of milliseconds; it is cast to qint64 for the
    // duration.
    return std::chrono::milliseconds(static_cast<qint64>(reply.value()));
}

} // namespace kestravin
