// The browser shield end to end on a private desktop (Xvfb with openbox, a
// session bus with the accessibility bus of at-spi2-core) with a real
// Chromium, whose host names go to a loopback HTTP server through its own
// resolver rules, and a temporary hosts file that blocks one of them.
#include "BrowserEndToEnd.h"
#include "ChromiumArguments.h"

#include "app/services/shield/ChromiumConsent.h"
#include "support/RequiredProgram.h"
#include "support/SameRunBound.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <utility>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test::browser;

namespace {

class BrowserShieldChromiumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRAVIN_REQUIRE_PROGRAM(u"chromium"_s, u"chromium"_s);
        const QString error = rig.setUp();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        startChromium(u"http://other.test/"_s);
        if (forced) {
            ASSERT_TRUE(waitUntil([this] { return tabs().size() == 1; }, hangGuardMs))
                << "Chromium's tree did not come up";
        } else {
            ASSERT_TRUE(waitUntil([this] { return title().startsWith(u"other.test"_s); }, hangGuardMs))
                << "Chromium's window did not come up";
        }
    }

    void TearDown() override
    {
        rig.tearDown(HasFailure());
        stopProcess(chromium);
    }

    QStringList chromiumArguments(const QString& url) const
    {
        return test::chromiumArguments(
            rig.dir.filePath(u"profile"_s), quint16(rig.server.baseUrl().port()), forced, url);
    }

    void startChromium(const QString& url)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"ACCESSIBILITY_ENABLED"_s);
        if (forced) {
            environment.insert(u"ACCESSIBILITY_ENABLED"_s, u"1"_s);
        }
        chromium.setProcessEnvironment(environment);
        chromium.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        chromium.setStandardOutputFile(QProcess::nullDevice());
        chromium.start(u"chromium"_s, chromiumArguments(url));
        ASSERT_TRUE(chromium.waitForStarted(10000));
    }

    // A second start hands its address to the running browser, which opens
    // it in a new tab in front (or a new window).
    void openTab(const QString& url, const QStringList& extra = {})
    {
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.setStandardOutputFile(QProcess::nullDevice());
        second.start(u"chromium"_s, extra + chromiumArguments(url));
        ASSERT_TRUE(second.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&second] { return second.state() == QProcess::NotRunning; }, hangGuardMs));
    }
    void openWindow(const QString& url) { openTab(url, { u"--new-window"_s }); }

    QList<X11Workspace::ClientWindow> windows() const { return rig.windowsOf(chromium.processId()); }

    Tabs tabs() { return tabsOf(rig.tree, chromium.processId()); }
    // The title of Chromium's focused window.
    QString title()
    {
        const auto app = rig.tree.application(chromium.processId());
        const auto window = app ? rig.tree.focusedWindow(*app) : AxRead<AxElement> {};
        return window.ok() ? rig.tree.name(*window.value).value.value_or(QString()) : QString();
    }
    int allTabs() { return allTabsOf(rig.tree, chromium.processId()); }

    // Started with --force-renderer-accessibility and ACCESSIBILITY_ENABLED=1,
    // or as people start it.
    bool forced = true;
    ShieldRig rig;
    QProcess chromium;
};

class BrowserShieldChromiumAsPeopleStartItTest : public BrowserShieldChromiumTest {
protected:
    BrowserShieldChromiumAsPeopleStartItTest() { forced = false; }
};

TEST_F(BrowserShieldChromiumTest, CoversTheBlockedPageClosesItGoesBackAndReloadsOnceFreed)
{
    coverCloseGoBackReload(
        rig, chromium.processId(), [this] { return tabs(); }, [this] { openTab(u"http://blocked.test/"_s); },
        u"browser-shield-panel.png"_s);
}

// The covered window's only tab closed: the window goes, and the panel with
// it; it never moves over the other window, which shows an allowed page.
TEST_F(BrowserShieldChromiumTest, ThePanelGoesWithItsClosedWindow)
{
    rig.shield->start();
    openWindow(u"http://blocked.test/"_s);
    ASSERT_TRUE(waitUntil([this] { return windows().size() == 2; }, hangGuardMs));
    ASSERT_TRUE(waitUntil([this] { return rig.panelShown(); }, hangGuardMs)) << "no panel over the blocked page";
    ASSERT_TRUE(rig.clickCloseTab());
    ASSERT_TRUE(waitUntil([this] { return windows().size() == 1; }, hangGuardMs)) << "the window was not closed";
    EXPECT_TRUE(waitUntil([this] { return !rig.panelShown(); }, hangGuardMs)) << "the panel outlived its window";
    EXPECT_TRUE(rig.panelStaysAway(3000)) << "the panel came back over the other window";
    EXPECT_EQ(rig.beeps, 0);
}

// Two maximised windows, the same size in the same place: "Fechar aba"
// closes the blocked tab of the covered one, every time.
TEST_F(BrowserShieldChromiumTest, FecharAbaClosesTheTabOfTheCoveredTwin)
{
    closeTheCoveredTwin(
        rig, [this] { return windows(); }, [this] { return allTabs(); },
        [this] { openWindow(u"http://other.test/"_s); }, [this] { openTab(u"http://blocked.test/"_s); });
}

// Three blocked tabs in one window, closed one after another through the
// panel, each close taking its own tab.
TEST_F(BrowserShieldChromiumTest, BlockedTabsAreCoveredAndClosedInTurn)
{
    closeBlockedTabsInTurn(
        rig, chromium.processId(), [this](const QString& path) { openTab(u"http://blocked.test"_s + path); });
}

// Chromium's address bar leaves "www." out: with only blocked.test blocked,
// www.blocked.test is never covered, neither while its reply is held back
// (the bar already names the page, its document is not there yet) nor once it
// has loaded. Each opening is a new tab in front.
TEST_F(BrowserShieldChromiumTest, AWwwPageOfABareBlockedHostIsNeverCovered)
{
    rig.shield->start();
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE(round);
        rig.server.setHoldReplies(true);
        const int before = rig.getsOf("www.blocked.test");
        openTab(u"http://www.blocked.test/"_s);
        ASSERT_TRUE(waitUntil([&] { return rig.getsOf("www.blocked.test") > before; }, hangGuardMs));
        EXPECT_TRUE(rig.panelStaysAway(1500)) << "covered while loading";
        rig.server.setHoldReplies(false);
        rig.server.releaseHeld();
        EXPECT_TRUE(rig.panelStaysAway(1000)) << "covered as it ended loading";

        openTab(u"http://www.blocked.test/"_s);
        ASSERT_TRUE(waitUntil(
            [this] { return tabs().names.value(tabs().selected).startsWith(u"www.blocked.test"_s); }, hangGuardMs))
            << tabs().names.join(u", "_s).toStdString();
        EXPECT_TRUE(rig.panelStaysAway(1500)) << "covered once loaded";
    }
}

// A browser that starts on a blocked page (a link opened by another program
// while none runs) is covered from its window's first moment, its address bar
// naming the page before the page has loaded: within 200 ms of its window
// naming the page in front, as a browser already running is. The baseline is
// the same measure over the running browser, in this run. The window manager
// brings a new window to the front when it gets to it (on a busy machine,
// seconds after the window was named): the shield covers what is in front,
// and its time runs from then. The pass that covers a browser that is
// starting reads a window seen for the first time, searching it for its
// address bar while the browser still builds its tree and answers slowly:
// what those reads took beyond the running browser's is measured apart and
// excused, so that what is bounded is the wait for a pass, which a tick would
// make up to half a second.
TEST_F(BrowserShieldChromiumTest, ABrowserStartingOnABlockedPageIsCoveredFromItsFirstMoment)
{
    rig.shield->start();
    // From the moment the desktop's active window is one of the browser's,
    // titled after the page, until the panel is up.
    QList<qint64> reads;
    const auto sinceNamed = [this, &reads](const std::function<void()>& open) -> qint64 {
        QElapsedTimer clock;
        clock.start();
        qint64 named = -1;
        qint64 shown = -1;
        open();
        waitUntil(
            [&] {
                if (shown < 0 && rig.panelShown()) {
                    shown = clock.elapsed();
                    reads.append(rig.shield->lastPassMs());
                }
                // The panel takes the front from the window it covers.
                if (named < 0 && chromium.processId() > 0) {
                    const auto active = rig.workspace->activeWindow();
                    for (const auto& window : windows()) {
                        if ((active == window.id || shown >= 0)
                            && rig.workspace->windowTitle(window.id).startsWith(u"blocked.test"_s)) {
                            named = clock.elapsed();
                        }
                    }
                }
                return named >= 0 && shown >= 0;
            },
            hangGuardMs);
        if (named < 0 || shown < 0) {
            ADD_FAILURE() << "named at " << named << " ms, panel at " << shown << " ms; " << rig.frontWindows();
            return -1;
        }
        return std::max<qint64>(0, shown - named);
    };

    QList<qint64> running;
    for (int round = 0; round < rounds(); ++round) {
        running.append(sinceNamed([this] { openTab(u"http://blocked.test/"_s); }));
        ASSERT_TRUE(rig.clickCloseTab());
        ASSERT_TRUE(waitUntil([this] { return !rig.panelShown(); }, hangGuardMs));
    }
    const Spread runningReads = spreadOf(std::exchange(reads, {}));
    QList<qint64> starting;
    for (int round = 0; round < rounds(); ++round) {
        stopProcess(chromium);
        ASSERT_TRUE(waitUntil([this] { return !rig.panelShown(); }, hangGuardMs));
        starting.append(sinceNamed([this] { startChromium(u"http://blocked.test/"_s); }));
    }
    const Spread baseline = spreadOf(running);
    const Spread started = spreadOf(starting);
    const Spread startingReads = spreadOf(reads);
    printSpread("running browser: the covering pass's reads", runningReads);
    printSpread("starting browser: the covering pass's reads", startingReads);
    printSpread("running browser: panel after its window named the page", baseline);
    printSpread("starting browser: panel after its window named the page", started);
    ASSERT_FALSE(running.contains(-1) || starting.contains(-1));
    const qint64 browsersOwn = std::max<qint64>(0, startingReads.median - runningReads.median);
    EXPECT_LE(started.median, std::max<qint64>(200, baseline.median + 200) + browsersOwn);
}

// Chromium as people start it (no --force-renderer-accessibility, no
// ACCESSIBILITY_ENABLED), the desktop's switch on before it started: it
// publishes its windows and their titles, but no address bar, tabs or page
// documents, also while the shield reads it and follows its events. A blocked
// page whose title names its host is covered, and the shield's detail (on the
// account page) says what to start Chromium with for the rest.
TEST_F(BrowserShieldChromiumAsPeopleStartItTest, ShowsOnlyTitlesAndTheShieldSaysSo)
{
    rig.shield->start();
    spin(5000);
    EXPECT_EQ(tabs().size(), 0) << "Chromium now publishes its tabs: the docs need another look";
    EXPECT_EQ(rig.shield->detail(), u"A tela da Orla vê só os títulos das janelas do Chromium."_s);
    // Named for the consent that makes it readable.
    EXPECT_EQ(rig.shield->titleOnlyBrowser(), u"chromium"_s);
    ASSERT_GE(rig.openBlockedPage([this] { openTab(u"http://blocked.test/"_s); }), 0) << "no panel over the title";
    EXPECT_TRUE(waitUntil([this] { return rig.panelCovers(chromium.processId()); }, hangGuardMs));
}

// Chromium started as a desktop starts it: through its desktop entry, found
// by its ID in the data folders (gtk-launch, as a menu or dock does), or as
// the default browser of a link (xdg-open). The "system" entry is Debian's
// own, in a data folder of the test, with only what root and the loopback
// server need added to its Exec lines (no sandbox, a profile, the resolver
// rules); the person's folders are the test's.
class BrowserShieldChromiumFromTheDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& [program, package] :
            { std::pair { u"chromium"_s, u"chromium"_s }, std::pair { u"gtk-launch"_s, u"libgtk-3-bin"_s },
                std::pair { u"xdg-open"_s, u"xdg-utils"_s }, std::pair { u"xdg-mime"_s, u"xdg-utils"_s } }) {
            KESTRAVIN_REQUIRE_PROGRAM(program, package);
        }
        const QByteArray debian = [] {
            QFile file(u"/usr/share/applications/chromium.desktop"_s);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        ASSERT_FALSE(debian.isEmpty()) << "no Debian desktop entry of Chromium";
        const QString error = rig.setUp();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        rig.server.setPage([](const kestravin::test::LoopbackHttpServer::Request& request) {
            // A page whose title does not name its host: only its address
            // tells it is blocked.
            if (request.headers.value("host").startsWith("blocked.test")) {
                if (request.path == u"/late-title"_s) {
                    // Its title comes a moment after the page: until then
                    // Chromium names the page by its host.
                    return QByteArray("<html><body><p>texto</p><script>setTimeout(() => { document.title = "
                                      "'Noticias do dia'; }, 2500);</script></body></html>");
                }
                return QByteArray("<html><head><title>Noticias do dia</title></head><body><p>texto</p></body></html>");
            }
            return hostPage(request);
        });

        systemEntry = rig.dir.filePath(u"system/applications/chromium.desktop"_s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(systemEntry).path()));
        ASSERT_TRUE(QDir().mkpath(home()));
        systemBytes = withTestArguments(debian);
        ASSERT_TRUE(writeFile(systemEntry, systemBytes));
        consent = std::make_unique<ChromiumConsent>(std::make_unique<DesktopEntryOverrides>(
            ChromiumConsent::argument, XdgDataFolders { dataHome(), dataDirs() }));
        QObject::connect(rig.shield.get(), &DesktopBrowserShield::titleOnlyBrowserChanged, consent.get(),
            [this] { consent->setTitleOnly(rig.shield->titleOnlyBrowser(), rig.shield->titleOnlyBrowserName()); });
        rig.shield->start();
    }

    void TearDown() override
    {
        rig.tearDown(HasFailure());
        stopBrowser();
    }

    QString home() const { return rig.dir.filePath(u"home"_s); }
    QString dataHome() const { return home() + u"/.local/share"_s; }
    QStringList dataDirs() const { return { rig.dir.filePath(u"system"_s), u"/usr/local/share"_s, u"/usr/share"_s }; }
    QString copyPath() const { return dataHome() + u"/applications/chromium.desktop"_s; }
    QString profile() const { return rig.dir.filePath(u"profile"_s); }

    // Debian's entry with its program replaced by one that starts it with
    // the test's arguments first: xdg-open does not read quoted arguments
    // in Exec lines, and the resolver rules hold spaces.
    QByteArray withTestArguments(const QByteArray& entry) const
    {
        const QString program = rig.dir.filePath(u"bin/chromium"_s);
        QDir().mkpath(QFileInfo(program).path());
        QStringList quoted;
        const QStringList arguments
            = test::chromiumArguments(profile(), quint16(rig.server.baseUrl().port()), false, QString());
        for (const QString& argument : arguments.mid(0, arguments.size() - 1)) {
            quoted << u"'"_s + argument + u"'"_s;
        }
        writeFile(program, "#!/bin/sh\nexec /usr/bin/chromium " + quoted.join(u' ').toUtf8() + " \"$@\"\n");
        QFile::setPermissions(
            program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        QByteArray out = entry;
        return out.replace("Exec=/usr/bin/chromium", "Exec=" + program.toUtf8());
    }

    // What a desktop session hands the programs it starts: the person's
    // home and folders, the data folders, the display and the session bus.
    QProcessEnvironment desktop() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"ACCESSIBILITY_ENABLED"_s);
        environment.remove(u"XDG_CURRENT_DESKTOP"_s);
        environment.insert(u"HOME"_s, home());
        environment.insert(u"XDG_DATA_HOME"_s, dataHome());
        environment.insert(u"XDG_CONFIG_HOME"_s, home() + u"/.config"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, home() + u"/.cache"_s);
        environment.insert(u"XDG_DATA_DIRS"_s, dataDirs().join(u':'));
        return environment;
    }

    // Runs a desktop program to its end. Its output, and that of the
    // browser it starts (which outlives it), goes to a file: a pipe closed
    // under the browser would end it at its next line of output.
    void run(const QString& program, const QStringList& arguments)
    {
        const QString log = rig.dir.filePath(u"desktop.log"_s);
        QProcess process;
        process.setProcessEnvironment(desktop());
        process.setStandardOutputFile(log, QIODevice::Append);
        process.setStandardErrorFile(log, QIODevice::Append);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        QFile output(log);
        ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << (output.open(QIODevice::ReadOnly) ? output.readAll().constData() : "");
    }

    // Opens a link as another program does, without waiting: xdg-open
    // runs the browser it starts in the foreground.
    void openLink(const QString& url)
    {
        const QString log = rig.dir.filePath(u"desktop.log"_s);
        QProcess process;
        process.setProgram(u"xdg-open"_s);
        process.setArguments({ url });
        process.setProcessEnvironment(desktop());
        process.setStandardOutputFile(log, QIODevice::Append);
        process.setStandardErrorFile(log, QIODevice::Append);
        ASSERT_TRUE(process.startDetached());
    }

    // Starts Chromium through its entry as a menu or dock does, or hands
    // it an address when it runs.
    void launch(const QString& url) { run(u"gtk-launch"_s, { u"chromium"_s, url }); }

    // The browser's main process of the test's profile, 0 while none runs.
    qint64 browserPid() const
    {
        const QByteArray profileArgument = "--user-data-dir=" + profile().toUtf8() + ' ';
        for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number) {
                continue;
            }
            const QByteArray arguments = commandLine(pid);
            if (arguments.contains(profileArgument) && !arguments.contains(" --type=")
                && arguments.contains("chromium")) {
                return pid;
            }
        }
        return 0;
    }
    // A process's arguments joined by spaces (Chromium rewrites its own into
    // one string).
    static QByteArray commandLine(qint64 pid)
    {
        QFile file(u"/proc/%1/cmdline"_s.arg(pid));
        return file.open(QIODevice::ReadOnly) ? file.readAll().replace('\0', ' ') + ' ' : QByteArray();
    }

    // Waits for the browser's window titled after `host`; its pid.
    qint64 waitForBrowser(const QString& host)
    {
        qint64 pid = 0;
        waitUntil(
            [&] {
                pid = browserPid();
                return pid > 0 && titleOf(pid).startsWith(host);
            },
            test::hangGuardMs);
        return pid;
    }
    QString titleOf(qint64 pid)
    {
        const auto app = rig.tree.application(pid);
        const auto window = app ? rig.tree.focusedWindow(*app) : AxRead<AxElement> {};
        return window.ok() ? rig.tree.name(*window.value).value.value_or(QString()) : QString();
    }

    // The title of the browser's window on screen, as the desktop has it.
    QString windowTitle(qint64 pid) const
    {
        const auto windows = rig.windowsOf(pid);
        return windows.isEmpty() ? QString() : rig.workspace->windowTitle(windows.last().id);
    }

    void stopBrowser()
    {
        const qint64 pid = browserPid();
        if (pid <= 0) {
            return;
        }
        ::kill(pid_t(pid), SIGTERM);
        if (!waitUntil([this] { return browserPid() == 0; }, 15000)) {
            ::kill(pid_t(pid), SIGKILL);
            waitUntil([this] { return browserPid() == 0; }, 5000);
        }
    }

    ShieldRig rig;
    std::unique_ptr<ChromiumConsent> consent;
    QString systemEntry;
    QByteArray systemBytes;
};

// Before the consent Chromium shows titles only and the shield offers the
// consent; given, the Chromium already open still shows titles only and the
// line says so; started again from its entry it is read in full: a blocked
// page whose title does not name its host is covered by its address. Stopped,
// the copy is gone and the system entry is as it was.
TEST_F(BrowserShieldChromiumFromTheDesktopTest, TheConsentMakesChromiumStartedFromItsEntryReadable)
{
    launch(u"http://other.test/"_s);
    qint64 pid = waitForBrowser(u"other.test"_s);
    ASSERT_GT(pid, 0) << "Chromium's window did not come up: " << rig.frontWindows();
    ASSERT_TRUE(waitUntil([this] { return consent->offer() == ChromiumConsent::Offer::give; }, test::hangGuardMs))
        << rig.shield->detail().toStdString();
    EXPECT_EQ(tabsOf(rig.tree, pid).size(), 0) << "read in full before the consent";
    EXPECT_EQ(consent->buttonText().toStdString(), "Deixar a Orla ver os endereços no Chromium");
    // Another start from the desktop hands its address to the one open.
    // Until the page has a title of its own Chromium's title names its host,
    // which the panel covers; the page's title does not name it: once it is
    // in, the page is not covered.
    launch(u"http://blocked.test/late-title"_s);
    EXPECT_TRUE(waitUntil([&] { return rig.panelShown(); }, test::hangGuardMs))
        << "no panel over the title naming the host";
    ASSERT_TRUE(waitUntil([&] { return windowTitle(pid).startsWith(u"Noticias do dia"_s); }, test::hangGuardMs))
        << rig.frontWindows();
    EXPECT_TRUE(waitUntil([&] { return !rig.panelShown(); }, test::hangGuardMs)) << "covered by titles alone";
    EXPECT_TRUE(rig.panelStaysAway(2000)) << "covered again by titles alone";

    consent->give();
    ASSERT_TRUE(QFile::exists(copyPath()));
    EXPECT_TRUE(consent->waitingForRestart());
    EXPECT_TRUE(consent->line().startsWith(u"Permissão concedida. Feche e abra o Chromium"_s))
        << consent->line().toStdString();
    spin(2000);
    EXPECT_EQ(tabsOf(rig.tree, pid).size(), 0) << "read in full before a restart";

    stopBrowser();
    launch(u"http://other.test/"_s);
    pid = waitForBrowser(u"other.test"_s);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(commandLine(pid).contains(' ' + ChromiumConsent::argument.toUtf8() + ' '));
    ASSERT_TRUE(waitUntil([&] { return tabsOf(rig.tree, pid).size() == 1; }, test::hangGuardMs)) << "not read in full";
    EXPECT_TRUE(waitUntil([this] { return !consent->waitingForRestart(); }, test::hangGuardMs));
    EXPECT_EQ(consent->line(),
        u"A Orla vê o endereço da página da frente no Chromium aberto pelo menu, pela barra de tarefas ou por um "
        u"link, nunca o que você digita."_s);

    ASSERT_GE(rig.openBlockedPage([this] { launch(u"http://blocked.test/"_s); }), 0)
        << "no panel over the blocked page";
    // Covered by its address, also once its title, which does not name its
    // host, is in.
    ASSERT_TRUE(waitUntil([&] { return windowTitle(pid).startsWith(u"Noticias do dia"_s); }, test::hangGuardMs))
        << rig.frontWindows();
    spin(2000);
    EXPECT_TRUE(rig.panelCovers(pid)) << rig.frontWindows();

    consent->stop();
    EXPECT_FALSE(QFile::exists(copyPath()));
    QFile system(systemEntry);
    ASSERT_TRUE(system.open(QIODevice::ReadOnly));
    EXPECT_EQ(system.readAll(), systemBytes);
    EXPECT_EQ(consent->offer(), ChromiumConsent::Offer::none);
}

// A link opened by another program, with Chromium the default browser: after
// the consent it starts with the switch, and the blocked page is covered by
// its address.
TEST_F(BrowserShieldChromiumFromTheDesktopTest, ALinkOpenedWithChromiumAsTheDefaultBrowser)
{
    run(u"xdg-mime"_s,
        { u"default"_s, u"chromium.desktop"_s, u"x-scheme-handler/http"_s, u"x-scheme-handler/https"_s });
    consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
    consent->give();
    ASSERT_TRUE(QFile::exists(copyPath()));

    ASSERT_GE(rig.openBlockedPage([this] { openLink(u"http://blocked.test/"_s); }), 0)
        << "no panel over the blocked page";
    const qint64 pid = browserPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(commandLine(pid).contains(' ' + ChromiumConsent::argument.toUtf8() + ' '));
    ASSERT_TRUE(waitUntil([&] { return windowTitle(pid).startsWith(u"Noticias do dia"_s); }, test::hangGuardMs))
        << rig.frontWindows();
    spin(2000);
    EXPECT_TRUE(rig.panelCovers(pid)) << rig.frontWindows();

    consent->stop();
    EXPECT_FALSE(QFile::exists(copyPath()));
}

} // namespace
