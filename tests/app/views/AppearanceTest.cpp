#include "app/views/brand/Appearance.h"

#include "PrivateBus.h"
#include "ViewsTestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include <utility>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;

// The desktop's settings portal as far as appearance goes: answers Read with
// the value wrapped twice, as the portal does, and refuses unknown keys.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QHash<QString, QVariant> values;
    // While set, reads of these settings are kept unanswered until answerHeld().
    QStringList hold;
    QList<QDBusMessage> held;

    // Answers the reads kept back with the values as they are now.
    void answerHeld(QDBusConnection& service)
    {
        for (const QDBusMessage& message : std::exchange(held, {})) {
            const QString name
                = message.arguments().value(0).toString() + u'/' + message.arguments().value(1).toString();
            service.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(name)))))));
        }
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        const QString name = group + u'/' + key;
        if (hold.contains(name)) {
            setDelayedReply(true);
            held << message();
            return {};
        }
        if (!values.contains(name)) {
            sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"no such setting"_s);
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(name))));
    }
};

// A private session bus in a temporary folder, torn down with the test.
class PrivateBus : public kestravin::test::PrivateBus {
public:
    PrivateBus() : kestravin::test::PrivateBus(Type::session) { }
};

class AppearanceSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("KESTRAVIN_COLOR_SCHEME");
        qunsetenv("KESTRAVIN_REDUCE_MOTION");
    }
    void TearDown() override { SetUp(); }

    // Serves `portal` on a connection of its own.
    QDBusConnection servePortal(PrivateBus& bus, FakePortal& portal)
    {
        QDBusConnection service = bus.connect(u"portal"_s);
        EXPECT_TRUE(service.isConnected());
        EXPECT_TRUE(service.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(service.registerService(portalService));
        return service;
    }

    static void emitChange(QDBusConnection& service, const QString& group, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, u"SettingChanged"_s);
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        service.send(signal);
    }
};

TEST_F(AppearanceSourceTest, ReadsThePortalAndFollowsItsChanges)
{
    PrivateBus bus;
    FakePortal portal;
    portal.values.insert(u"org.freedesktop.appearance/color-scheme"_s, QVariant::fromValue(1u));
    portal.values.insert(u"org.gnome.desktop.interface/enable-animations"_s, false);
    QDBusConnection service = servePortal(bus, portal);

    Appearance appearance(bus.connect(u"client"_s));
    ASSERT_TRUE(waitFor([&] { return appearance.isDark() && appearance.reduceMotion(); }));

    QSignalSpy changed(&appearance, &Appearance::changed);
    emitChange(service, u"org.freedesktop.appearance"_s, u"color-scheme"_s, QVariant::fromValue(2u));
    ASSERT_TRUE(waitFor([&] { return !appearance.isDark(); }));
    EXPECT_EQ(changed.count(), 1);
    emitChange(service, u"org.gnome.desktop.interface"_s, u"enable-animations"_s, true);
    ASSERT_TRUE(waitFor([&] { return !appearance.reduceMotion(); }));
    // A KDE desktop turns animations off with a zero factor.
    emitChange(service, u"org.kde.kdeglobals.KDE"_s, u"AnimationDurationFactor"_s, 0.0);
    ASSERT_TRUE(waitFor([&] { return appearance.reduceMotion(); }));
    // Other settings are no concern of ours.
    emitChange(service, u"org.freedesktop.appearance"_s, u"accent-color"_s, 3.0);
    QTest::qWait(50);
    EXPECT_EQ(changed.count(), 3);
}

// A change the portal announces may be handed over before the answer to the
// read at start (Qt hands an answer that came in early over one trip late):
// the older answer never takes the change back.
TEST_F(AppearanceSourceTest, AnAnswerReadBeforeAChangeLeavesTheChange)
{
    PrivateBus bus;
    FakePortal portal;
    const QString scheme = u"org.freedesktop.appearance/color-scheme"_s;
    portal.values.insert(scheme, QVariant::fromValue(2u));
    portal.values.insert(u"org.gnome.desktop.interface/enable-animations"_s, true);
    portal.hold = QStringList { scheme };
    QDBusConnection service = servePortal(bus, portal);

    Appearance appearance(bus.connect(u"client"_s));
    ASSERT_TRUE(waitFor([&] { return portal.held.size() == 1; }));
    emitChange(service, u"org.freedesktop.appearance"_s, u"color-scheme"_s, QVariant::fromValue(1u));
    ASSERT_TRUE(waitFor([&] { return appearance.isDark(); }));
    // The answer read before the change says light; a change sent after it
    // shows when it has been handed over.
    portal.answerHeld(service);
    emitChange(service, u"org.gnome.desktop.interface"_s, u"enable-animations"_s, false);
    ASSERT_TRUE(waitFor([&] { return appearance.reduceMotion(); }));
    EXPECT_TRUE(appearance.isDark());
}

TEST_F(AppearanceSourceTest, EnvironmentForcesTheValuesOverThePortal)
{
    PrivateBus bus;
    FakePortal portal;
    portal.values.insert(u"org.freedesktop.appearance/color-scheme"_s, QVariant::fromValue(1u));
    QDBusConnection service = servePortal(bus, portal);

    qputenv("KESTRAVIN_COLOR_SCHEME", "light");
    qputenv("KESTRAVIN_REDUCE_MOTION", "1");
    Appearance appearance(bus.connect(u"client"_s));
    QTest::qWait(100);
    EXPECT_FALSE(appearance.isDark());
    EXPECT_TRUE(appearance.reduceMotion());

    // A forced value given back returns the portal's.
    appearance.overrideColorScheme(std::nullopt);
    EXPECT_TRUE(appearance.isDark());
}

TEST_F(AppearanceSourceTest, WithoutABusOrPortalItIsLightWithMotionQuietly)
{
    Appearance noBus(QDBusConnection(u"not-connected"_s));
    EXPECT_FALSE(noBus.isDark());
    EXPECT_FALSE(noBus.reduceMotion());

    PrivateBus bus;
    Appearance noPortal(bus.connect(u"client"_s));
    QTest::qWait(100);
    EXPECT_FALSE(noPortal.isDark());
    EXPECT_FALSE(noPortal.reduceMotion());

    qputenv("KESTRAVIN_COLOR_SCHEME", "dark");
    Appearance forced(QDBusConnection(u"not-connected"_s));
    EXPECT_TRUE(forced.isDark());
}

} // namespace

#include "AppearanceTest.moc"
