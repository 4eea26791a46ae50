#include "EventLoop.h"

#include "app/services/account/SessionStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kestravin;
using namespace kestravin::test;
using namespace Qt::StringLiterals;

namespace {

// What secret-tool finds for the session's service in the running keyring.
QByteArray searchKeyring()
{
    QProcess search;
    search.start(u"secret-tool"_s, { u"search"_s, u"--all"_s, u"server"_s, KeychainSessionStore::service });
    search.waitForFinished(10000);
    return search.readAllStandardOutput() + search.readAllStandardError();
}

// Saves and waits for the outcome: none = saved, else the message.
std::optional<QString> saveNow(KeychainSessionStore& store, const DesktopAccountSession& session)
{
    std::optional<std::optional<QString>> saved;
    store.save(session, [&](std::optional<QString> error) { saved = error; });
    if (!waitUntil([&] { return saved.has_value(); }, 30000))
        return u"<no answer>"_s;
    return *saved;
}

} // namespace

// Runs inside its own D-Bus session with an unlocked gnome-keyring in a
// throw-away home (run-with-keyring.sh); never against a person's keyring.
TEST(KeyringSessionTest, SavesReadsAndDeletesTheSession)
{
    if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"1"_s)
        GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";

    KeychainSessionStore store(u"http://127.0.0.1:9"_s);
    const DesktopAccountSession session { u"access"_s, u"refresh"_s, 1767225600123.0 };

    std::optional<std::optional<QString>> saved;
    store.save(session, [&](std::optional<QString> error) { saved = error; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 15000));
    ASSERT_FALSE(saved->has_value()) << saved->value().toStdString();
    EXPECT_TRUE(searchKeyring().contains("com.kestravin.account")) << searchKeyring().toStdString();

    std::optional<std::optional<DesktopAccountSession>> read;
    store.read([&](SessionRead stored) { read = stored.session; });
    ASSERT_TRUE(waitUntil([&] { return read.has_value(); }, 15000));
    EXPECT_EQ(*read, session);

    // A second save replaces the item instead of adding one.
    const DesktopAccountSession refreshed { u"access-2"_s, u"refresh-2"_s, 1767225700000.0 };
    saved.reset();
    store.save(refreshed, [&](std::optional<QString> error) { saved = error; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 15000));
    EXPECT_EQ(searchKeyring().count("attribute.server = com.kestravin.account"), 1) << searchKeyring().toStdString();

    std::optional<std::optional<QString>> removed;
    store.remove([&](std::optional<QString> error) { removed = error; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }, 15000));
    EXPECT_FALSE(removed->has_value());
    EXPECT_FALSE(searchKeyring().contains("com.kestravin.account"));

    read.reset();
    store.read([&](SessionRead stored) { read = stored.session; });
    ASSERT_TRUE(waitUntil([&] { return read.has_value(); }, 15000));
    EXPECT_FALSE(read->has_value());
}

// A link that finishes while the first read of an upgraded application is
// still under way: the new session stays, and the entry an earlier version
// kept is dropped rather than moved over it.
TEST(KeyringSessionTest, ASessionSavedDuringTheFirstReadIsNotOverwrittenByTheOldEntry)
{
    if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"1"_s)
        GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";

    KeychainSessionStore before(u"production"_s);
    ASSERT_EQ(saveNow(before, { u"old-access"_s, u"old-refresh"_s, 1767225600000.0 }), std::nullopt);

    KeychainSessionStore store(u"https://conta.example:443"_s, u"production"_s);
    const DesktopAccountSession linked { u"new-access"_s, u"new-refresh"_s, 1767229200000.0 };
    std::optional<SessionRead> firstRead;
    store.read([&](SessionRead stored) { firstRead = stored; });
    EXPECT_EQ(saveNow(store, linked), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return firstRead.has_value(); }, 15000));

    KeychainSessionStore nextStart(u"https://conta.example:443"_s, u"production"_s);
    std::optional<std::optional<DesktopAccountSession>> read;
    nextStart.read([&](SessionRead stored) { read = stored.session; });
    ASSERT_TRUE(waitUntil([&] { return read.has_value(); }, 15000));
    EXPECT_EQ(*read, linked);
    EXPECT_TRUE(waitUntil([&] { return !searchKeyring().contains("production"); }, 10000))
        << searchKeyring().toStdString();

    std::optional<std::optional<QString>> removed;
    nextStart.remove([&](std::optional<QString> error) { removed = error; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }, 15000));
}

// A session bus without a Secret Service: the save says what to do; once a
// keyring runs (unlocked with a test password), the next save in the same
// process keeps the session; with its keyring locked, the save says so.
// Runs inside run-with-keyring.sh --later.
TEST(KeyringSessionTest, AKeyringStartedLaterServesTheNextAttempt)
{
    if (qEnvironmentVariable("KESTRAVIN_KEYRING_TEST") != u"later"_s)
        GTEST_SKIP() << "needs the keyring-less session of run-with-keyring.sh --later";

    KeychainSessionStore store(u"http://127.0.0.1:9"_s);
    const DesktopAccountSession session { u"access"_s, u"refresh"_s, 1767225600123.0 };
    EXPECT_EQ(saveNow(store, session), KeychainSessionStore::noKeyringText);

    QProcess keyring;
    keyring.start(u"gnome-keyring-daemon"_s, { u"--unlock"_s, u"--components=secrets"_s });
    ASSERT_TRUE(keyring.waitForStarted(10000));
    keyring.write("kestravin");
    keyring.closeWriteChannel();
    ASSERT_TRUE(keyring.waitForFinished(15000));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(waitUntil([&] { return bus->isServiceRegistered(u"org.freedesktop.secrets"_s).value(); }, 10000));

    EXPECT_EQ(saveNow(store, session), std::nullopt);
    std::optional<std::optional<DesktopAccountSession>> read;
    store.read([&](SessionRead stored) { read = stored.session; });
    ASSERT_TRUE(waitUntil([&] { return read.has_value(); }, 15000));
    EXPECT_EQ(*read, session);

    // Locked: no prompt can show here, so the save fails and says what to do.
    QDBusMessage lock = QDBusMessage::createMethodCall(
        u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
    lock << QVariant::fromValue(
        QList<QDBusObjectPath> { QDBusObjectPath(u"/org/freedesktop/secrets/aliases/default"_s) });
    const QDBusMessage locked = QDBusConnection::sessionBus().call(lock, QDBus::Block, 10000);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    EXPECT_EQ(
        saveNow(store, { u"access-2"_s, u"refresh-2"_s, 1767225700000.0 }), KeychainSessionStore::lockedKeyringText);
}
