/*
 * Tests how an application's desktop ID is found. desktopIdFromCgroup reads it from a cgroup line
 * that ends in an app scope or service. resolve tries the given app ID first, then the process's
 * scope, then its executable, all against a DesktopEntryIndex built from temporary desktop
 * entries. Processes are faked in a temporary directory shaped like /proc: each pid has a cgroup
 * file and an exe link, and its path is passed to resolve as the root.
 */
#include "app/platform/AppIdentity.h"

#include "support/XTestClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

TEST(AppIdentityTest, TheDesktopIdComesFromAnAppScopeOrServiceOnly)
{
    struct Case {
        QString cgroup;
        std::optional<QString> id;
    };
    // The user slice path under which app scopes and services sit; each case appends its last
    // segments.
    const QString slice = u"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"_s;
    const Case cases[] = {
        { slice + u"app-gnome-org.gnome.Terminal-4242.scope\n"_s, u"org.gnome.Terminal"_s },
        { slice + u"app-org.mozilla.firefox-99.scope"_s, u"org.mozilla.firefox"_s },
        // A '-' inside the ID is escaped; a ".desktop" suffix is dropped.
        { slice + u"app-kde-my\\x2deditor.desktop-7.scope"_s, u"my-editor"_s },
        { slice + u"app-gnome-org.gnome.Calculator@1a2b.service"_s, u"org.gnome.Calculator"_s },
        // A terminal's children share its scope: that is the terminal's ID.
        { slice + u"app-gnome-org.gnome.Terminal-4242.scope/tab.scope"_s, std::nullopt },
        { u"0::/user.slice/user-1000.slice/session-2.scope"_s, std::nullopt },
        { slice + u"app-noseparator.scope"_s, std::nullopt },
        { u""_s, std::nullopt },
    };
    for (const Case& c : cases) {
        // An ID comes only from a last segment of the form app-…-N.scope or app-…@….service;
        // nested scopes, session scopes and empty input give none.
        EXPECT_EQ(AppIdentity::desktopIdFromCgroup(c.cgroup), c.id) << c.cgroup.toStdString();
    }
}

TEST(AppIdentityTest, ResolvesByAppIdThenScopeThenExecutable)
{
    QTemporaryDir apps;
    QTemporaryDir proc;
    ASSERT_TRUE(test::writeDesktopEntry(apps.path(), u"org.example.Chat"_s, u"Name=Bate-papo\nExec=chat-bin\n"_s));
    ASSERT_TRUE(test::writeDesktopEntry(apps.path(), u"org.example.Notes"_s, u"Name=Notas\nExec=notes\n"_s));
    ASSERT_TRUE(test::writeDesktopEntry(apps.path(), u"org.example.Game"_s, u"Name=Jogo\nExec=/opt/game/run\n"_s));
    DesktopEntryIndex entries({ apps.path() });
    // Process 10 runs in Notes' scope; 11 runs /opt/game/run outside any app
    // scope; 12 runs an unknown program.
    const auto fakeProcess = [&](int pid, const QString& cgroup, const QString& exe) {
        QDir(proc.path()).mkpath(QString::number(pid));
        QFile file(u"%1/%2/cgroup"_s.arg(proc.path()).arg(pid));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cgroup.toUtf8());
        file.close();
        QFile::link(exe, u"%1/%2/exe"_s.arg(proc.path()).arg(pid));
    };
    fakeProcess(10, u"0::/user.slice/app.slice/app-gnome-org.example.Notes-1.scope"_s, u"/usr/bin/python3"_s);
    fakeProcess(11, u"0::/user.slice/session-2.scope"_s, u"/opt/game/run"_s);
    fakeProcess(12, u"0::/user.slice/session-2.scope"_s, u"/usr/local/bin/mystery"_s);

    struct Case {
        QString appId;
        qint64 pid;
        QString id;
        bool hasEntry;
    };
    const Case cases[] = {
        { u"org.example.Chat"_s, 10, u"org.example.Chat"_s, true },
        // An app id that is a window class ("chat-bin" is not, "Jogo" is the name).
        { u"Jogo"_s, 0, u"org.example.Game"_s, true },
        { u""_s, 10, u"org.example.Notes"_s, true },
        { u""_s, 11, u"org.example.Game"_s, true },
        { u""_s, 12, u"mystery"_s, false },
        { u"org.unknown.App"_s, 12, u"org.unknown.App"_s, false },
        { u""_s, 0, u""_s, false },
    };
    for (const Case& c : cases) {
        const auto resolved = AppIdentity::resolve(entries, c.appId, {}, c.pid, proc.path());
        EXPECT_EQ(resolved.id, c.id) << c.appId.toStdString() << " " << c.pid;
        EXPECT_EQ(resolved.entry != nullptr, c.hasEntry) << c.appId.toStdString() << " " << c.pid;
    }
}

} // namespace
} // namespace kestravin
