// The workspace told by a desktop shell's door (GNOME's extension, KWin's
// script), on a scripted door; and its place ahead of a fallback workspace.
#include "app/platform/linux/ShellWindowWorkspace.h"
#include "app/platform/PreferredOrFallbackWorkspace.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// A door the test opens, closes and speaks through by hand; it records what
// the workspace asks of it.
class ScriptedShellWorkspace final : public ShellWindowWorkspace {
public:
    using ShellWindowWorkspace::ShellWindowWorkspace;

    // Stands for whether the shell's door answers. isAvailable and unavailableReason both read it,
    // and a test sets it to false to check that the workspace then claims no actions and that hide
    // reaches no window.
    bool open = true;
    // The window ids handed to minimizeWindow and activateWindow, in call order, so a test can see
    // which windows a request reached.
    QStringList minimized;
    QStringList activated;

    bool isAvailable() const override { return open; }
    QString unavailableReason() const override { return open ? QString() : u"closed"_s; }
    // Exposes the protected report, so a test can play the shell announcing its front window. An
    // empty ShellFrontWindow, as in say({}), is how these tests mean no window in front.
    void say(const ShellFrontWindow& window) { report(window); }

protected:
    // Records instead of acting, so that hide spreading over all of an app's windows shows up as a
    // list.
    void minimizeWindow(const QString& window) override { minimized << window; }
    void activateWindow(const QString& window) override { activated << window; }
};

class ShellWindowWorkspaceTest : public ::testing::Test {
protected:
    // Writes two entries into a temporary applications folder. org.test.Native is found by its id;
    // org.test.Legacy is reachable only through StartupWMClass=LegacyClass. The workspace is built
    // over that folder, with com.kestravin.app as this application's own identity.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString apps = m_dir.filePath(u"applications"_s);
        QDir().mkpath(apps);
        writeEntry(apps, u"org.test.Native"_s, u"Name=Native\nExec=native-test-app"_s);
        writeEntry(apps, u"org.test.Legacy"_s, u"Name=Legacy\nExec=legacy-app\nStartupWMClass=LegacyClass"_s);
        m_workspace = std::make_unique<ScriptedShellWorkspace>(DesktopEntryIndex({ apps }), u"com.kestravin.app"_s);
    }

    // Writes a minimal [Desktop Entry] with Type=Application, and body supplies the other keys one
    // per line. An ASSERT failing here returns only from this helper, so SetUp carries on.
    static void writeEntry(const QString& dir, const QString& id, const QString& body)
    {
        QFile file(dir + u'/' + id + u".desktop"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n" + body.toUtf8() + '\n');
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedShellWorkspace> m_workspace;
};

TEST_F(ShellWindowWorkspaceTest, NamesEachWindowByTheBestIdentityItHas)
{
    // What the shells add to AppIdentity's rules.
    struct Case {
        const char* what;
        ShellFrontWindow window;
        QString identity;
    };
    // Windows are written field by field: the second field carries the shell's app id, the third a
    // class and the fourth a pid. window:7 is no desktop id, so LegacyClass is what reaches
    // org.test.Legacy through its StartupWMClass. A pid equal to getpid names the window
    // com.kestravin.app even though its app id matches nothing.
    const Case cases[] = {
        { "the shell's app id", { u"1"_s, u"org.test.Native.desktop"_s, {}, 0, {} }, u"org.test.Native"_s },
        { "the class of a window GNOME matched to no app", { u"2"_s, u"window:7"_s, u"LegacyClass"_s, 0, {} },
            u"org.test.Legacy"_s },
        { "this application's own windows", { u"5"_s, u"window:9"_s, {}, ::getpid(), {} }, u"com.kestravin.app"_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_workspace->identityOf(c.window), c.identity) << c.what;
    }
}

TEST_F(ShellWindowWorkspaceTest, GroupsWindowsIntoAppsAndFollowsTheFront)
{
    QSignalSpy activated(m_workspace.get(), &FrontAppSource::applicationActivated);
    QSignalSpy lost(m_workspace.get(), &FrontAppSource::frontLost);
    // The parent's pid belongs to a live process other than this one. The windows therefore count
    // as another app's, not as this application's own, which getpid would make them.
    const qint64 pid = ::getppid();

    m_workspace->say({ u"10"_s, u"org.test.Native.desktop"_s, {}, pid, u"one"_s });
    ASSERT_EQ(activated.count(), 1);
    const RunningApp native = activated.last().at(0).value<RunningApp>();
    EXPECT_EQ(native.desktopFileId, u"org.test.Native"_s);
    EXPECT_EQ(native.name, u"Native"_s);
    EXPECT_EQ(native.pid, pid);

    // A second window of the same app is the same app, and no news.
    m_workspace->say({ u"11"_s, u"org.test.Native.desktop"_s, {}, pid, u"two"_s });
    EXPECT_EQ(activated.count(), 1);

    m_workspace->say({ u"20"_s, u"org.test.Legacy.desktop"_s, {}, pid, u"legacy"_s });
    ASSERT_EQ(activated.count(), 2);
    const RunningApp legacy = activated.last().at(0).value<RunningApp>();
    // Two desktop ids that share one pid still make two apps, so windows are grouped by identity,
    // not by process.
    EXPECT_NE(legacy.id, native.id);
    EXPECT_EQ(m_workspace->runningApplications().size(), 2);
    EXPECT_TRUE(m_workspace->isActive(legacy));

    // An empty window means nothing is in front: frontLost fires once and front() reports
    // Kind::None.
    m_workspace->say({});
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(m_workspace->front().kind, AppInFront::Kind::None);
}

TEST_F(ShellWindowWorkspaceTest, HidesEveryWindowOfAnAppUntilOneComesBack)
{
    const qint64 pid = ::getppid();
    m_workspace->say({ u"10"_s, u"org.test.Native.desktop"_s, {}, pid, {} });
    m_workspace->say({ u"11"_s, u"org.test.Native.desktop"_s, {}, pid, {} });
    // Both windows resolve to org.test.Native, so one app is in front, and it is offered Hide and
    // Activate.
    const RunningApp native = m_workspace->frontmostApplication().value();
    EXPECT_EQ(m_workspace->capabilities(native), WindowControl::Action::Hide | WindowControl::Action::Activate);

    m_workspace->hide(native);
    // hide minimizes every window of the app in the order they were reported: 10, then 11.
    EXPECT_EQ(m_workspace->minimized, (QStringList { u"10"_s, u"11"_s }));
    EXPECT_TRUE(m_workspace->isHidden(native));

    // Reporting one of its windows in front again is what ends the hidden state.
    m_workspace->say({ u"10"_s, u"org.test.Native.desktop"_s, {}, pid, {} });
    EXPECT_FALSE(m_workspace->isHidden(native));

    // Back to the app is back to the window of it last in front.
    m_workspace->activate(native);
    EXPECT_EQ(m_workspace->activated, QStringList { u"10"_s });

    // A closed door acts on nothing.
    m_workspace->open = false;
    // With the door closed the app is offered nothing, and hide reaches no window: minimized stays
    // at the two from before.
    EXPECT_EQ(m_workspace->capabilities(native), WindowControl::Actions());
    m_workspace->hide(native);
    EXPECT_EQ(m_workspace->minimized.size(), 2);
}

TEST_F(ShellWindowWorkspaceTest, AnAppWhoseProcessEndedIsTerminatedAndANewRunIsNew)
{
    // A real process gives a pid whose end the workspace can observe. sleep 30 outlives the steps
    // below until it is killed.
    QProcess app;
    app.start(u"sleep"_s, { u"30"_s });
    ASSERT_TRUE(app.waitForStarted());
    m_workspace->say({ u"10"_s, u"org.test.Native.desktop"_s, {}, app.processId(), {} });
    const RunningApp first = m_workspace->frontmostApplication().value();
    EXPECT_FALSE(m_workspace->isTerminated(first));
    app.kill();
    app.waitForFinished();
    // isTerminated holds as soon as the process is reaped, with no signal awaited, and the app
    // drops out of runningApplications.
    EXPECT_TRUE(m_workspace->isTerminated(first));
    EXPECT_TRUE(m_workspace->runningApplications().isEmpty());

    m_workspace->say({ u"12"_s, u"org.test.Native.desktop"_s, {}, ::getppid(), {} });
    // The same desktop id with a different pid after the first ended gives a new id, so a later
    // run is a distinct RunningApp.
    EXPECT_NE(m_workspace->frontmostApplication().value().id, first.id);
}

TEST_F(ShellWindowWorkspaceTest, ThePreferredDoorServesWhileOpenAndTheFallbackFillsIn)
{
    // A second scripted door over the same entries plays the fallback. It stays open throughout.
    ScriptedShellWorkspace fallback(DesktopEntryIndex({ m_dir.filePath(u"applications"_s) }), u"com.kestravin.app"_s);
    // The combined workspace is handed both doors by reference, so both must outlive it. Here they
    // are a local of the test and a member of the fixture.
    PreferredOrFallbackWorkspace workspace(*m_workspace, fallback);
    QSignalSpy activated(&workspace, &FrontAppSource::applicationActivated);
    const qint64 pid = ::getppid();

    // Closed door: the fallback speaks and acts.
    m_workspace->open = false;
    // With the preferred door closed, the fallback's report reaches the combined workspace's
    // signal, and hide goes to the fallback's window x1.
    fallback.say({ u"x1"_s, u"org.test.Legacy.desktop"_s, {}, pid, {} });
    ASSERT_EQ(activated.count(), 1);
    const RunningApp legacy = workspace.frontmostApplication().value();
    workspace.hide(legacy);
    EXPECT_EQ(fallback.minimized, QStringList { u"x1"_s });

    // Open door: it speaks, the fallback's news is muted, and each app is
    // acted on by the workspace that knows it.
    m_workspace->open = true;
    m_workspace->say({ u"7"_s, u"org.test.Native.desktop"_s, {}, pid, {} });
    // The fallback reporting nothing and then x1 again adds no announcement: activated stays at
    // two, the second being the preferred door's window 7.
    fallback.say({});
    fallback.say({ u"x1"_s, u"org.test.Legacy.desktop"_s, {}, pid, {} });
    ASSERT_EQ(activated.count(), 2);
    const RunningApp native = workspace.frontmostApplication().value();
    EXPECT_EQ(native.desktopFileId, u"org.test.Native"_s);
    workspace.hide(native);
    EXPECT_EQ(m_workspace->minimized, QStringList { u"7"_s });
    // legacy was learned from the fallback, so activate goes to the fallback's window even while
    // the preferred door is open.
    workspace.activate(legacy);
    EXPECT_EQ(fallback.activated, QStringList { u"x1"_s });
}

} // namespace
} // namespace kestravin
