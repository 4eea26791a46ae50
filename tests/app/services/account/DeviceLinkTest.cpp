/*
 * Tests DeviceLink, the device sign-in flow: a connect asks the account service to begin, opens a
 * confirmation page through a page file or a plain address, then polls every pollInterval until
 * the link is confirmed, expires, fails or is given up. Each test builds a LinkRig, which wires
 * fake time, the account API double, an in-memory session store and an INI defaults file into one
 * AccountClient and DeviceLink. Time moves only when a test advances FakeTime, so each poll
 * happens exactly when the test steps it. waitUntil and spin run the event loop in the meantime.
 * Tests that change XDG_RUNTIME_DIR or XDG_CACHE_HOME restore them through a scope guard.
 */
#include "AccountApiDouble.h"
#include "EventLoop.h"
#include "FakeTime.h"

#include "app/services/account/DeviceLink.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestravin;
using namespace kestravin::test;
using namespace Qt::StringLiterals;

namespace {

// Request paths served by the double; tests count and inspect the requests made to each one.
const QString beginPath = u"/api/device/begin"_s;
const QString pollPath = u"/api/device/poll"_s;
const QString cancelPath = u"/api/device/cancel"_s;

// Members are built in declaration order, and that order is needed: defaults uses folder, client
// uses api, store, time and defaults, link uses client, and the spy uses link. Moving a field
// above one it depends on would use it before it is constructed.
struct LinkRig {
    FakeTime time;
    AccountApiDouble api;
    MemorySessionStore store;
    QTemporaryDir folder;
    // The defaults live in the rig's own temporary folder, so no test reads or writes the real
    // settings.
    QSettings defaults { folder.filePath(u"defaults.ini"_s), QSettings::IniFormat };
    AccountClient client { AccountEnvironment(api.apiBase(), api.webBase()), store, time, defaults };
    QList<QUrl> opened;
    // The opener records each URL instead of launching a browser. The install supplier returns
    // install-7, which the page tests then expect in the form's install field.
    DeviceLink link { client, time, time, [this](const QUrl& url) { opened.append(url); },
        [] { return u"install-7"_s; } };
    QSignalSpy linked { &link, &DeviceLink::linked };

    LinkRig()
    {
        // The double's clock follows the fake time, so it judges link expiry (linkLifetimeMs)
        // against the same time the poll timer uses.
        api.nowMs = [this] { return double(time.now().toMSecsSinceEpoch()); };
    }

    // Starts a sign-in and waits until the code is shown.
    void begin()
    {
        // Waits for a shown code or for the link to stop connecting, so a begin that fails also
        // returns instead of timing out. An ASSERT inside this helper only leaves the helper.
        link.connect();
        ASSERT_TRUE(waitUntil([&] { return !link.code().isEmpty() || !link.connecting(); }));
    }

    // One poll period: the poll is sent and its answer handled (the next
    // poll is due, or the link has ended).
    void pollOnce()
    {
        const int before = api.count(pollPath);
        // Advancing exactly one period fires the one pending poll timer.
        time.advance(DeviceLink::pollInterval);
        ASSERT_TRUE(waitUntil([&] { return api.count(pollPath) == before + 1; }));
        // Waits for the reply to be handled: either the next poll's timer is pending or the link
        // has ended. Without this wait, the next advance could come before the next poll is
        // scheduled and would fire nothing.
        ASSERT_TRUE(waitUntil([&] { return time.pending() > 0 || !link.connecting(); }));
    }
};

} // namespace

// The page opens through a page file of this user's own, even without a
// page key: the link code, with which the page cancels the link, goes on no
// command line. The file asks the browser for the page, and goes with the
// link.
TEST(DeviceLinkTest, LinksAfterTheConfirmation)
{
    // The runtime folder points to a fresh temporary folder, so the page file is written where the
    // test can find and read it.
    QTemporaryDir runtime;
    const QByteArray formerRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", formerRuntime); });
    LinkRig rig;
    rig.begin();
    EXPECT_TRUE(rig.link.connecting());
    EXPECT_EQ(rig.link.code(), rig.api.linkCode);
    EXPECT_TRUE(rig.link.message().isEmpty()) << "the code's panel says the wait";
    ASSERT_EQ(rig.opened.size(), 1);
    const QUrl opened = rig.opened.first();
    ASSERT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
    EXPECT_TRUE(opened.toLocalFile().startsWith(runtime.path() + u"/kestravin/link-"_s));
    // The address opened carries only the file path and not the link code.
    EXPECT_FALSE(opened.toString().contains(u"ABCD-1234"_s));
    QFile file(opened.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    // Without a page key, the form sends the code by GET to the web base's /link.
    EXPECT_TRUE(page.contains(
        u"<form method=\"get\" action=\"%1/link\">"_s.arg(rig.api.webBase().toString(QUrl::FullyEncoded))))
        << page.toStdString();
    for (const QString& field : { u"name=\"code\" value=\"ABCD-1234\""_s, u"name=\"install\" value=\"install-7\""_s })
        EXPECT_TRUE(page.contains(field)) << field.toStdString();
    // The poll secret (secret-1 in the double, as the poll bodies below show) must never reach the
    // page.
    EXPECT_FALSE(page.contains(u"secret-1"_s));
    EXPECT_EQ(rig.api.requestsTo(beginPath).first().body, "{}"_ba);

    // Pending, and "connected" without a session, both keep polling.
    rig.pollOnce();
    // The double's reply to the poll path is replaced, so this poll answers connected but carries
    // no session.
    rig.api.addFault(pollPath, AccountApiDouble::status(200, R"({"status":"connected"})"_ba));
    rig.pollOnce();
    rig.api.addFault(pollPath, AccountApiDouble::status(200, R"({"status":"waiting_for_user"})"_ba));
    rig.pollOnce();
    EXPECT_TRUE(rig.link.connecting());
    EXPECT_EQ(rig.linked.count(), 0);

    // From now on the double answers polls with a confirmed session.
    rig.api.confirmed = true;
    rig.pollOnce();
    ASSERT_TRUE(waitUntil([&] { return rig.linked.count() == 1; }));
    EXPECT_FALSE(rig.link.connecting());
    EXPECT_TRUE(rig.link.code().isEmpty());
    EXPECT_FALSE(rig.link.connectError());
    ASSERT_TRUE(rig.client.session());
    // The session is persisted as the same JSON the client holds.
    EXPECT_EQ(rig.store.stored(), rig.client.session()->toJsonBytes());
    EXPECT_FALSE(file.exists()) << "the page file outlived its link";
    // Every poll, including the confirming one, sends the secret in its body and no Authorization
    // header.
    for (const auto& poll : rig.api.requestsTo(pollPath)) {
        EXPECT_EQ(poll.body, R"({"secret":"secret-1"})"_ba);
        EXPECT_TRUE(poll.header("Authorization"_ba).isEmpty());
    }
    rig.time.advance(std::chrono::seconds(10));
    spin(30);
    // Three polls before the confirmation plus the confirming one. The extra 10 s of fake time
    // shows that no poll timer is left running after the link ends.
    EXPECT_EQ(rig.api.count(pollPath), 4);
}

// A link begun with the setup code (its reply carries a page key) opens
// through a page file only this user can read, which posts the key; the file
// goes when the link ends. It goes in the runtime folder's `kestravin`; where
// no runtime folder is named, or it or the folder in it is not this user's
// alone, in a private folder of the home's cache, so that the link code stays
// off the browser's command line. A folder counts only on a way from the
// root that nobody else can change: every folder above it, and every link on
// the way, this user's or root's, and no folder writable by others unless
// sticky. Only when neither folder is this user's alone (the cache's
// `Kestravin` writable by others is not) is no file written (nowhere else
// either), and the page opens by its address without its code, which it then
// asks for; the code is on no command line.
TEST(DeviceLinkTest, APageKeyGoesOnlyIntoAPrivatePageFile)
{
    // Where the page file is expected: runtime/kestravin, cache/Kestravin/link-pages, or nowhere.
    enum class Where { runtime, cache, nowhere };
    // Each case builds its runtime folder and home cache under a fresh root. The cache defaults to
    // a plain 0700 folder.
    struct Case {
        const char* name;
        // Prepares the runtime folder in `root`; returns its path.
        std::function<QString(const QString& root)> runtime;
        Where where;
        // Prepares the home's cache in `root`; returns its path.
        std::function<QString(const QString& root)> cache = [](const QString& root) {
            const QString path = root + u"/cache"_s;
            ::mkdir(QFile::encodeName(path).constData(), 0700);
            return path;
        };
    };
    // Uses mkdir and then chmod, because mkdir's mode is masked by the umask. The chmod makes the
    // bits exactly the mode asked for, for example 0755 or 0777.
    const auto folder = [](const QString& root, mode_t mode) {
        const QString path = root + u"/runtime"_s;
        ::mkdir(QFile::encodeName(path).constData(), mode);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    };
    const Case cases[] = {
        { "private", [&](const QString& root) { return folder(root, 0700); }, Where::runtime },
        { "open to others", [&](const QString& root) { return folder(root, 0755); }, Where::cache },
        { "none named", [](const QString&) { return QString(); }, Where::cache },
        { "a link to a private folder",
            [&](const QString& root) {
                // The named runtime folder is a symlink, so even though its target is private it
                // is not used, and the cache is expected instead.
                const QString target = folder(root, 0700);
                QFile::link(target, root + u"/link"_s);
                return root + u"/link"_s;
            },
            Where::cache },
        { "its own folder open to others",
            [&](const QString& root) {
                // The runtime folder itself is private, but its kestravin folder is 0777, so the
                // cache is used.
                const QString path = folder(root, 0700);
                const QByteArray own = QFile::encodeName(path + u"/kestravin"_s);
                ::mkdir(own.constData(), 0777);
                ::chmod(own.constData(), 0777);
                return path;
            },
            Where::cache },
        { "none named, and the cache's own folder open to others", [](const QString&) { return QString(); },
            Where::nowhere,
            [](const QString& root) {
                // There is no runtime folder, and the cache's Kestravin is writable by everyone,
                // so no page file may be written anywhere.
                const QString path = root + u"/cache"_s;
                QDir().mkpath(path + u"/Kestravin"_s);
                ::chmod(QFile::encodeName(path).constData(), 0700);
                ::chmod(QFile::encodeName(path + u"/Kestravin"_s).constData(), 0777);
                return path;
            } },
        { "none named, and the cache's folder a link elsewhere", [](const QString&) { return QString(); },
            Where::nowhere,
            [](const QString& root) {
                const QString path = root + u"/cache"_s;
                QDir().mkpath(path + u"/Kestravin"_s);
                ::chmod(QFile::encodeName(path).constData(), 0700);
                QDir().mkpath(root + u"/elsewhere"_s);
                ::chmod(QFile::encodeName(root + u"/elsewhere"_s).constData(), 0700);
                QFile::link(root + u"/elsewhere"_s, path + u"/Kestravin/link-pages"_s);
                return path;
            } },
    };
    // A folder of `mode` in `root`, with a private folder `name` in it.
    const auto inside = [](const QString& root, mode_t mode, const char* name) {
        const QString above = root + u"/above"_s;
        ::mkdir(QFile::encodeName(above).constData(), mode);
        ::chmod(QFile::encodeName(above).constData(), mode);
        const QString path = above + u'/' + QLatin1StringView(name);
        ::mkdir(QFile::encodeName(path).constData(), 0700);
        return path;
    };
    const auto noRuntime = [](const QString&) { return QString(); };
    // Cases where the chosen folder is private but the way to it from the root is not.
    const Case above[] = {
        { "a private runtime folder in a folder others may write",
            [&](const QString& root) { return inside(root, 0777, "runtime"); }, Where::cache },
        { "a private runtime folder in a shared sticky folder",
            [&](const QString& root) { return inside(root, 01777, "runtime"); }, Where::runtime },
        { "none named, and a private cache in a folder others may write", noRuntime, Where::nowhere,
            [&](const QString& root) { return inside(root, 0777, "cache"); } },
        { "none named, and a private cache in a folder its group may write", noRuntime, Where::nowhere,
            [&](const QString& root) { return inside(root, 0770, "cache"); } },
        { "none named, and a private cache in a shared sticky folder", noRuntime, Where::cache,
            [&](const QString& root) { return inside(root, 01777, "cache"); } },
        { "none named, and the cache a link in a folder others may write", noRuntime, Where::nowhere,
            [&](const QString& root) {
                // The cache's target is fine, but the link to it sits in a 0777 folder, which
                // anyone could replace, so nowhere.
                const QString target = inside(root, 0755, "cache");
                const QString open = root + u"/open"_s;
                ::mkdir(QFile::encodeName(open).constData(), 0777);
                ::chmod(QFile::encodeName(open).constData(), 0777);
                QFile::link(target, open + u"/cache"_s);
                return open + u"/cache"_s;
            } },
        { "none named, and the cache a link of this user's to a private folder in a folder others may write", noRuntime,
            Where::nowhere,
            [&](const QString& root) {
                // The link itself sits in this user's folder, but its target lies in a folder
                // others may write, so nowhere.
                QFile::link(inside(root, 0777, "cache"), root + u"/link"_s);
                return root + u"/link"_s;
            } },
        { "none named, and the cache through a link of this user's in a folder of its own", noRuntime, Where::cache,
            [&](const QString& root) {
                // A relative link named above makes root/link/./cache resolve through the link
                // into above/cache. Every step is this user's and at most 0755, so the cache is
                // used.
                QFile::link(u"above"_s, root + u"/link"_s);
                inside(root, 0755, "cache");
                return root + u"/link/./cache"_s;
            } },
        { "none named, and a private cache in another user's folder", noRuntime,
            ::geteuid() == 0 ? Where::nowhere : Where::cache,
            [&](const QString& root) {
                const QString path = inside(root, 0755, "cache");
                // Only root can give the folder above to another owner. That case then expects
                // nowhere; a non-root run keeps the folder its own and expects cache.
                if (::geteuid() == 0) {
                    EXPECT_EQ(::chown(QFile::encodeName(root + u"/above"_s).constData(), 65534, 65534), 0);
                }
                return path;
            } },
    };
    const QByteArray formerRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray formerCache = qgetenv("XDG_CACHE_HOME");
    // Each variable is unset if it was empty before the test, since every case sets or unsets
    // both.
    const auto restore = qScopeGuard([&] {
        for (const auto& [name, former] :
            { std::pair { "XDG_RUNTIME_DIR", formerRuntime }, std::pair { "XDG_CACHE_HOME", formerCache } }) {
            if (former.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, former);
        }
    });
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(above), std::end(above));
    for (const Case& test : all) {
        SCOPED_TRACE(test.name);
        // A fresh root per case. Both variables are set before the rig is built, so the link sees
        // them when it writes its page.
        QTemporaryDir root;
        const QString runtime = test.runtime(root.path());
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString cache = test.cache(root.path());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        LinkRig rig;
        const QString web = rig.api.webBase().toString() + u"/link?code=ABCD-1234"_s;
        // This begin reply carries a page key and a page under the double's web base, so the page
        // is a valid one to open.
        rig.api.addFault(beginPath,
            AccountApiDouble::status(200,
                uR"({"code":"ABCD-1234","secret":"poll-secret","expiresAt":9e15,"webURL":"%1","pageKey":"the-key"})"_s
                    .arg(web)
                    .toUtf8()));
        rig.begin();
        ASSERT_EQ(rig.opened.size(), 1);
        const QUrl opened = rig.opened.first();
        if (test.where == Where::nowhere) {
            // With nowhere to write, the page opens by address with only the install id, and the
            // code is left for the page to ask for.
            EXPECT_EQ(opened.toString(QUrl::FullyEncoded), rig.api.webBase().toString() + u"/link?install=install-7"_s);
            EXPECT_EQ(rig.link.pageFile(), nullptr);
            EXPECT_TRUE(QDir(root.filePath(u"elsewhere"_s)).isEmpty());
            // In the symlink case, link-pages resolves to elsewhere, so this also checks that
            // nothing was written through the link.
            EXPECT_TRUE(QDir(cache + u"/Kestravin/link-pages"_s).isEmpty());
            continue;
        }
        // ADD_FAILURE and continue, rather than an ASSERT, so that one broken case does not skip
        // the ones after it.
        if (!opened.isLocalFile()) {
            ADD_FAILURE() << "no page file: " << opened.toString().toStdString();
            continue;
        }
        const QString path = opened.toLocalFile();
        // The folder this case expects to hold the page file.
        const QString pages
            = test.where == Where::runtime ? runtime + u"/kestravin"_s : cache + u"/Kestravin/link-pages"_s;
        if (!path.startsWith(pages + u"/link-"_s)) {
            ADD_FAILURE() << "the page file went elsewhere: " << path.toStdString();
            continue;
        }
        EXPECT_FALSE(opened.toString().contains(u"the-key"_s));
        EXPECT_FALSE(opened.toString().contains(u"ABCD-1234"_s));
        // lstat reads the path's own mode rather than a link target's. The file must be 0600 and
        // its folder 0700.
        struct stat info { };
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_EQ(::lstat(QFile::encodeName(pages).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(file.readAll());
        // With a page key, the form uses POST, so the key and code travel in the request body
        // rather than in the page address.
        EXPECT_TRUE(page.contains(
            u"<form method=\"post\" action=\"%1/link\">"_s.arg(rig.api.webBase().toString(QUrl::FullyEncoded))))
            << page.toStdString();
        for (const QString& field : { u"name=\"code\" value=\"ABCD-1234\""_s, u"name=\"key\" value=\"the-key\""_s,
                 u"name=\"action\" value=\"open\""_s, u"name=\"install\" value=\"install-7\""_s })
            EXPECT_TRUE(page.contains(field)) << field.toStdString();
        EXPECT_FALSE(page.contains(u"poll-secret"_s));
        // Cancelling the link must delete its page file.
        rig.link.cancel();
        EXPECT_FALSE(QFile::exists(path)) << "the page file outlived its link";
    }
}

// The page files a killed run left go at the next start, in both folders;
// nothing else there is touched.
TEST(DeviceLinkTest, TheSweepRemovesOnlyLeftPageFiles)
{
    QTemporaryDir root;
    const QString runtime = root.filePath(u"runtime"_s);
    const QString cache = root.filePath(u"cache"_s);
    // mkdir must return 0, so each folder is new and private and the sweep sees a valid layout.
    for (const QString& path :
        { runtime, runtime + u"/kestravin"_s, cache, cache + u"/Kestravin"_s, cache + u"/Kestravin/link-pages"_s })
        ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0) << path.toStdString();
    const QByteArray formerRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray formerCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", formerRuntime);
        qputenv("XDG_CACHE_HOME", formerCache);
    });
    // Files named like the link's page files, in each folder, stand for pages a killed run left
    // behind.
    const QStringList left { runtime + u"/kestravin/link-0123456789abcdef.html"_s,
        cache + u"/Kestravin/link-pages/link-fedcba9876543210.html"_s };
    // Other names in the same folders, which the sweep must not remove.
    const QStringList kept { runtime + u"/kestravin/notes.html"_s, cache + u"/Kestravin/link-pages/link.txt"_s };
    for (const QString& path : left + kept) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The sweep returns the number of files removed: the two left pages.
    EXPECT_EQ(LinkPageFile::sweep(), 2);
    for (const QString& path : left)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}

// A link given up is ended at the service with its poll secret, so that its
// code confirms nothing more: at once, or, when its start is still on its
// way, once the start is answered. Until the service answers, the link
// settles (a quit waits for it).
TEST(DeviceLinkTest, AGivenUpLinkIsCancelledAtTheServiceWithItsPollSecret)
{
    // Three ways a link is given up: cancelled while its code is shown, cancelled while begin is
    // still in flight, or signed out while waiting.
    enum class When { waiting, starting, signedOut };
    for (const When when : { When::waiting, When::starting, When::signedOut }) {
        SCOPED_TRACE(int(when));
        LinkRig rig;
        AccountApiDouble::Fault slow;
        slow.delayMs = 300;
        // A 300 ms delay, on begin when starting and on cancel otherwise, keeps the link settling
        // long enough to be seen.
        rig.api.addFault(when == When::starting ? beginPath : cancelPath, slow);
        if (when == When::starting) {
            rig.link.connect();
            // Waits only for the begin request to arrive, not for its answer, so the cancel comes
            // while the start is still on its way.
            ASSERT_TRUE(waitUntil([&] { return rig.api.count(beginPath) == 1; }));
        } else {
            rig.begin();
        }
        if (when == When::signedOut)
            rig.link.disconnect();
        else
            rig.link.cancel();
        // A sign-out may already have finished settling by now, so settling is only required after
        // a cancel.
        EXPECT_TRUE(rig.link.settling() || when == When::signedOut);
        // Exactly one cancel request reaches the double, and settling ends only after it.
        ASSERT_TRUE(waitUntil([&] { return rig.api.count(cancelPath) == 1 && !rig.link.settling(); }));
        EXPECT_FALSE(rig.link.connecting());
        const auto cancel = rig.api.requestsTo(cancelPath).first();
        EXPECT_EQ(cancel.method, "POST"_ba);
        EXPECT_EQ(cancel.body, R"({"secret":"secret-1"})"_ba);
        EXPECT_TRUE(cancel.header("Authorization"_ba).isEmpty());
        EXPECT_TRUE(rig.api.cancelled);
        rig.time.advance(std::chrono::seconds(10));
        spin(30);
        EXPECT_EQ(rig.api.count(pollPath), 0);
        // A link cancelled while starting never opens its page.
        EXPECT_EQ(rig.opened.size(), when == When::starting ? 0 : 1);
    }
    // A service that cannot be reached: nothing waits for it any more, and
    // the link expires there.
    LinkRig rig;
    rig.begin();
    AccountApiDouble::Fault offline;
    offline.drop = true;
    // The outage drops every request. Settling must still end, and the double never records a
    // cancel.
    rig.api.outage = offline;
    rig.link.cancel();
    ASSERT_TRUE(waitUntil([&] { return !rig.link.settling(); }));
    EXPECT_FALSE(rig.api.cancelled);
    // A link that ended by itself is not cancelled.
    LinkRig linked;
    linked.api.confirmed = true;
    linked.begin();
    linked.pollOnce();
    ASSERT_TRUE(waitUntil([&] { return linked.linked.count() == 1; }));
    linked.link.cancel();
    spin(30);
    EXPECT_EQ(linked.api.count(cancelPath), 0);
}

// A connect while a link is already in progress sends no second begin and opens no second page.
TEST(DeviceLinkTest, SecondConnectDuringALinkStartsNothing)
{
    LinkRig rig;
    rig.begin();
    rig.link.connect();
    spin(50);
    EXPECT_EQ(rig.api.count(beginPath), 1);
    EXPECT_EQ(rig.opened.size(), 1);
}

TEST(DeviceLinkTest, PageOutsideTheWebAppIsNotOpened)
{
    // Neither address lies under the double's web base, so the link refuses both.
    for (const QString& page : { u"http://evil.example/web/link?code=A"_s, u"http://127.0.0.1:1/web/link"_s }) {
        LinkRig rig;
        rig.api.addFault(beginPath,
            AccountApiDouble::status(
                200, uR"({"code":"A","secret":"s","expiresAt":9e15,"webURL":"%1"})"_s.arg(page).toUtf8()));
        rig.begin();
        EXPECT_TRUE(rig.opened.isEmpty());
        EXPECT_EQ(rig.link.connectError(),
            u"A página de confirmação que o serviço da conta indicou não fica no endereço esperado, e a conexão "
            u"foi recusada."_s);
        EXPECT_FALSE(rig.link.connecting());
        rig.time.advance(std::chrono::seconds(10));
        // A refused page starts no polling.
        EXPECT_EQ(rig.api.count(pollPath), 0);
    }
}

TEST(DeviceLinkTest, EndsWithTheRightTextOnExpiryOrFailure)
{
    const QString expired = u"A conexão expirou. Tente novamente."_s;
    {
        LinkRig rig;
        // The link lives 5 s in the double's clock. Polls at 2 s and 4 s find it pending, and the
        // one at 6 s finds it expired.
        rig.api.linkLifetimeMs = 5000;
        rig.begin();
        rig.pollOnce(); // t = 2 s
        rig.pollOnce(); // t = 4 s
        rig.time.advance(DeviceLink::pollInterval); // t = 6 s: a last poll is sent and time is up after it
        ASSERT_TRUE(waitUntil([&] { return !rig.link.connecting(); }));
        // The expiry text is set both as the message and as the connect error.
        EXPECT_EQ(rig.link.message(), expired);
        EXPECT_EQ(rig.link.connectError(), expired);
        EXPECT_TRUE(rig.link.code().isEmpty());
        EXPECT_EQ(rig.api.count(pollPath), 3);
    }
    {
        LinkRig rig;
        rig.begin();
        // The text from the reply's error field becomes the connect error, and polling stops after
        // this first failed poll.
        rig.api.addFault(pollPath, AccountApiDouble::status(500, R"({"error":"O código não vale mais."})"_ba));
        rig.pollOnce();
        ASSERT_TRUE(waitUntil([&] { return !rig.link.connecting(); }));
        EXPECT_EQ(rig.link.connectError(), u"O código não vale mais."_s);
        rig.time.advance(std::chrono::seconds(10));
        EXPECT_EQ(rig.api.count(pollPath), 1);
    }
    {
        LinkRig rig;
        // A begin reply lacking its fields ends the link with the format error.
        rig.api.addFault(beginPath, AccountApiDouble::status(200, "{}"_ba));
        rig.begin();
        EXPECT_EQ(rig.link.connectError(), u"A resposta do serviço da conta veio num formato inesperado."_s);
    }
}

TEST(DeviceLinkTest, KeyringFailureIsShownAndNothingIsKept)
{
    LinkRig rig;
    const QString text = u"Sem chaveiro."_s;
    // Saves to the store fail with this text. The confirmed session must then be dropped, and
    // linked not emitted.
    rig.store.failSaves(text);
    rig.api.confirmed = true;
    rig.begin();
    rig.pollOnce();
    ASSERT_TRUE(waitUntil([&] { return !rig.link.connecting(); }));
    EXPECT_EQ(rig.link.connectError(), text);
    EXPECT_FALSE(rig.client.session());
    EXPECT_EQ(rig.linked.count(), 0);
}

TEST(DeviceLinkTest, SignOutForgetsTheSessionEvenOffline)
{
    LinkRig rig;
    rig.api.confirmed = true;
    rig.begin();
    rig.pollOnce();
    ASSERT_TRUE(waitUntil([&] { return rig.client.session().has_value(); }));
    // Ids that a sign-out must remove from the defaults.
    rig.defaults.setValue(u"kestravinInstallId"_s, u"install-7"_s);
    rig.defaults.setValue(u"kestravinLinkedUser"_s, u"user-1"_s);

    AccountApiDouble::Fault offline;
    offline.drop = true;
    // Dropping the logout request shows that the local session is forgotten even when the service
    // cannot be reached.
    rig.api.addFault(u"/api/auth/logout"_s, offline);
    // Qt's network access before 6.11 tries a dropped request once more.
    rig.api.addFault(u"/api/auth/logout"_s, offline);
    QSignalSpy signedOut(&rig.link, &DeviceLink::signedOut);
    rig.link.disconnect();
    ASSERT_TRUE(waitUntil([&] { return signedOut.count() == 1; }));
    EXPECT_EQ(rig.link.message(), u"Conta desconectada. A agenda já baixada foi preservada."_s);
    EXPECT_FALSE(rig.client.session());
    EXPECT_TRUE(waitUntil([&] { return rig.store.stored().isEmpty(); }));
    EXPECT_FALSE(rig.defaults.contains(u"kestravinInstallId"_s));
    EXPECT_FALSE(rig.defaults.contains(u"kestravinLinkedUser"_s));
    const auto logout = rig.api.requestsTo(u"/api/auth/logout"_s);
    // One or two logout requests, depending on whether the network layer retried the dropped one.
    ASSERT_GE(logout.size(), 1);
    EXPECT_LE(logout.size(), 2);
    EXPECT_EQ(logout.first().body, "{}"_ba);
    // Logout, unlike the poll and cancel requests, is authorised with the session's bearer token.
    EXPECT_TRUE(logout.first().header("Authorization"_ba).startsWith("Bearer "_ba));
}

TEST(DeviceLinkTest, SignOutDuringASignInStopsItQuietly)
{
    LinkRig rig;
    rig.begin();
    // A disconnect while the code is shown stops the link. A confirmation that arrives afterwards
    // must create no session and change no text.
    rig.link.disconnect();
    ASSERT_TRUE(waitUntil([&] { return !rig.link.connecting(); }));
    const QString message = rig.link.message();
    rig.api.confirmed = true;
    rig.time.advance(std::chrono::seconds(10));
    spin(50);
    EXPECT_EQ(rig.api.count(pollPath), 0);
    EXPECT_FALSE(rig.client.session());
    EXPECT_EQ(rig.link.message(), message);
}

TEST(DeviceLinkTest, WithoutAddressesSignInFailsAtOnce)
{
    LinkRig rig;
    // An environment with no addresses. This DeviceLink shares the rig's store, time and defaults
    // but not its double.
    AccountClient unconfigured(AccountEnvironment(), rig.store, rig.time, rig.defaults);
    DeviceLink link(
        unconfigured, rig.time, rig.time, [](const QUrl&) {}, [] { return QString(); });
    // The connect fails at once, with no request sent, so no waiting is needed before the checks.
    link.connect();
    EXPECT_FALSE(link.connecting());
    EXPECT_EQ(link.connectError(), u"Esta versão do Kestravin não traz o endereço do serviço da conta."_s);
    EXPECT_EQ(link.message(), *link.connectError());
    EXPECT_TRUE(rig.api.requests().isEmpty());
}
