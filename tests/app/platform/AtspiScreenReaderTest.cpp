#include "app/platform/linux/atspi/AtspiScreenReader.h"

#include "EventLoop.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::PrivateBus;
using test::waitUntil;

const QString busPath = u"/org/a11y/bus"_s;
const QString statusInterface = u"org.a11y.Status"_s;
const QString readerKey = u"ScreenReaderEnabled"_s;

// The accessibility bus launcher's status object: answers Get of the reader's
// switch with `enabled` as it is when answered, and may keep reads back.
class FakeA11yStatus final : public QDBusVirtualObject {
public:
    bool enabled = false;
    bool hold = false;
    QList<QDBusMessage> held;

    explicit FakeA11yStatus(QDBusConnection connection) : m_connection(std::move(connection)) { }

    void answerHeld()
    {
        for (const QDBusMessage& message : std::exchange(held, {})) {
            m_connection.send(message.createReply(QVariant::fromValue(QDBusVariant(enabled))));
        }
    }

    // PropertiesChanged with the new value, or with the switch invalidated.
    void announce(std::optional<bool> value)
    {
        QDBusMessage signal
            = QDBusMessage::createSignal(busPath, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
        QVariantMap changed;
        QStringList invalidated;
        if (value) {
            changed.insert(readerKey, *value);
        } else {
            invalidated << readerKey;
        }
        signal << statusInterface << changed << invalidated;
        m_connection.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() != u"Get"_s) {
            return false;
        }
        if (hold) {
            held << message;
        } else {
            m_connection.send(message.createReply(QVariant::fromValue(QDBusVariant(enabled))));
        }
        return true;
    }

private:
    QDBusConnection m_connection;
};

// The switch is read at start and when it is invalidated, and its changes
// are announced on the same bus: a read answered before a change heard
// since (Qt may hand an answer over one trip late) never takes it back.
TEST(AtspiScreenReader, AReadAnsweredBeforeAChangeHeardSinceLeavesTheChange)
{
    struct Case {
        const char* name;
        // What the reader hears while the read at start is unanswered.
        std::optional<bool> announced;
        bool before;
        bool after;
    };
    const QList<Case> cases {
        { "started", true, false, true },
        { "stopped", false, true, false },
        // Invalidated: read again, and the newer read's answer holds.
        { "invalidated", std::nullopt, false, true },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        PrivateBus bus(PrivateBus::Type::session);
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        QDBusConnection service = bus.connect(u"a11y"_s);
        FakeA11yStatus status(service);
        ASSERT_TRUE(service.registerVirtualObject(busPath, &status));
        ASSERT_TRUE(service.registerService(u"org.a11y.Bus"_s));
        status.enabled = entry.before;
        status.hold = true;

        AtspiScreenReader reader(bus.connect(u"app"_s));
        ASSERT_TRUE(waitUntil([&] { return status.held.size() == 1; }));
        QDBusMessage first = status.held.takeFirst();
        status.announce(entry.announced);
        if (entry.announced) {
            ASSERT_TRUE(waitUntil([&] { return reader.isRunning() == entry.after; }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return status.held.size() == 1; }));
            status.enabled = entry.after;
            status.answerHeld();
            ASSERT_TRUE(waitUntil([&] { return reader.isRunning() == entry.after; }));
        }
        // The read at start, answered last with what held before.
        service.send(first.createReply(QVariant::fromValue(QDBusVariant(entry.before))));
        // Handed over by the time the reader has read again twice after it
        // (Qt may hand an answer over one trip late).
        status.enabled = entry.after;
        for (int reads = 1; reads <= 2; ++reads) {
            status.announce(std::nullopt);
            ASSERT_TRUE(waitUntil([&] { return status.held.size() == reads; }));
        }
        EXPECT_EQ(reader.isRunning(), entry.after);
    }
}

} // namespace
} // namespace kestravin
