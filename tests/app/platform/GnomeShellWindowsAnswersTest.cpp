// The application's client of its GNOME Shell extension against a stand-in
// for the shell on a private session bus, which can keep its answers back.
#include "app/platform/linux/gnome/GnomeShellWindows.h"

#include "EventLoop.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using test::PrivateBus;
using test::waitUntil;

// GNOME Shell with the extension, as far as the front window goes: it keeps
// every FrontWindow question unanswered for the test to answer.
class StandInShell final : public QDBusVirtualObject {
public:
    QList<QDBusMessage> asked;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() != u"FrontWindow"_s) {
            return false;
        }
        asked << message;
        return true;
    }
};

// Answers any call, on the application's connection, once everything sent to
// that connection before it has been handed over.
class Probe final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        connection.send(message.createReply());
        return true;
    }
};

QDBusMessage window(quint64 id, const QString& appId, uint pid, const QString& title, QDBusMessage message)
{
    message << QVariant::fromValue(qulonglong(id)) << appId << pid << title;
    return message;
}

// The question about the front window asked when the extension appears, and
// the extension's report of a change, come in no set order once Qt hands an
// early answer over one trip late: an answer older than the report never
// takes the front window back.
TEST(GnomeShellWindowsAnswers, AnAnswerOlderThanAReportLeavesTheReportedWindowInFront)
{
    PrivateBus bus(PrivateBus::Type::session);
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QDBusConnection app = bus.connect(u"app"_s);
    ASSERT_TRUE(app.registerService(GnomeShellWindows::clientName.toString()));
    Probe probe;
    ASSERT_TRUE(app.registerVirtualObject(u"/probe"_s, &probe));
    QDBusConnection shellBus = bus.connect(u"shell"_s);
    StandInShell shell;
    ASSERT_TRUE(shellBus.registerVirtualObject(GnomeShellWindows::objectPath.toString(), &shell));
    ASSERT_TRUE(shellBus.registerService(u"org.gnome.Shell"_s));
    ASSERT_TRUE(shellBus.registerService(GnomeShellWindows::serviceName.toString()));

    GnomeShellWindows windows(app);
    ASSERT_TRUE(windows.isPresent());
    ASSERT_TRUE(waitUntil([&] { return shell.asked.size() == 1; }));
    shellBus.send(window(7, u"org.test.Newer.desktop"_s, 70, u"newer"_s,
        QDBusMessage::createTargetedSignal(app.baseService(), GnomeShellWindows::objectPath.toString(),
            GnomeShellWindows::interfaceName.toString(), u"FrontWindowChanged"_s)));
    ASSERT_TRUE(waitUntil([&] { return windows.frontWindow().id == 7; }));

    // The answer, given before that change, handed over last.
    shellBus.send(window(5, u"org.test.Older.desktop"_s, 50, u"older"_s, shell.asked.takeFirst().createReply()));
    for (int round = 0; round < 2; ++round) {
        QDBusPendingCall probed = shellBus.asyncCall(
            QDBusMessage::createMethodCall(app.baseService(), u"/probe"_s, u"org.test.Probe"_s, u"Ping"_s));
        ASSERT_TRUE(waitUntil([&] { return probed.isFinished(); }));
    }
    EXPECT_EQ(windows.frontWindow().id, 7u);
    EXPECT_EQ(windows.frontWindow().appId.toStdString(), "org.test.Newer.desktop");
}

} // namespace
} // namespace kestravin
