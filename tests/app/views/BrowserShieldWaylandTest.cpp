// The browser shield end to end on a headless sway desktop with a native
// Wayland browser: the shield (its panel a native Wayland window), the
// browser and the accessibility bus all run as the session's unprivileged
// uid, since the accessibility bus admits only its own uid. The test program
// starts sway (SwaySession), then runs itself again as that uid inside the
// session ("Inside" tests), where the browser is started, read and covered.
// The front app comes from the compositor's foreign-toplevel list, which
// names no process: the browser's is found by its executable.
#include "BrowserEndToEnd.h"
#include "ChromiumArguments.h"
#include "FirefoxProfile.h"
#include "app/platform/linux/FrontAppBrowserWindows.h"
#include "app/platform/linux/wayland/WlrToplevelWorkspace.h"
#include "support/RequiredProgram.h"
#include "support/SwaySession.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>

#include <deque>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test::browser;

namespace {

const char* insideVariable = "KESTRAVIN_INSIDE_SWAY";
const QString ownDesktopId = u"com.kestravin.app"_s;

// --- Inside the session --------------------------------------------------

// sway's IPC through swaymsg, on the socket the session announced.
class SwayIpc {
public:
    SwayIpc()
    {
        QFile announced(qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/kestravin-session"_s);
        if (announced.open(QIODevice::ReadOnly)) {
            m_socket = QString::fromLocal8Bit(announced.readAll()).split(u'\n').value(1);
        }
    }
    bool isValid() const { return !m_socket.isEmpty(); }

    // The tree, read with the event loop running: a look, slow on a busy
    // machine, does not hold up the panel's answers to sway meanwhile.
    QJsonObject tree() const
    {
        QProcess swaymsg;
        swaymsg.start(u"swaymsg"_s, { u"-s"_s, m_socket, u"-r"_s, u"-t"_s, u"get_tree"_s });
        if (!waitUntil([&] { return swaymsg.state() == QProcess::NotRunning; }, 3000)) {
            return {};
        }
        return QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object();
    }
    bool command(const QString& command) const
    {
        return QProcess::execute(u"swaymsg"_s, { u"-q"_s, u"-s"_s, m_socket, command }) == 0;
    }

private:
    QString m_socket;
};

// A shield on the session's desktop: the panel a native Wayland window over
// the whole output, the tree read on a thread of its own as in the
// application, keys counted (none should go).
struct WaylandShield {
    QString setUp()
    {
        if (!ipc.isValid()) {
            return u"the session announced no sway socket"_s;
        }
        if (!dir.isValid() || !writeFile(hostsPath(), blockingHosts)) {
            return u"cannot write the hosts file"_s;
        }
        if (!server.isListening()) {
            return u"the loopback server does not listen"_s;
        }
        server.setPage(hostPage);
        // The session's accessibility bus may still be coming up.
        if (!waitUntil([this] { return tree.enable(); }, hangGuardMs)) {
            QProcess probe;
            probe.start(u"dbus-send"_s,
                { u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                    u"org.a11y.Bus.GetAddress"_s });
            probe.waitForFinished(3000);
            return u"the accessibility switch did not turn on: "_s
                + QString::fromLocal8Bit(probe.readAllStandardOutput() + probe.readAllStandardError());
        }
        // sway: no minimised state.
        front = std::make_unique<WlrToplevelWorkspace>(
            DesktopEntryIndex(), WlrToplevelWorkspace::Options { QString(), ownDesktopId, false });
        if (!front->isAvailable()) {
            return u"no foreign-toplevel list: "_s + front->unavailableReason();
        }
        windows = std::make_unique<FrontAppBrowserWindows>(
            *front, *front, FrontAppBrowserWindows::Options { ownDesktopId, {} });
        panel = std::make_unique<ShieldPanel>([] { return BrowserShieldView::Inputs {}; });
        DesktopBrowserShield::Collaborators collaborators;
        collaborators.alertSound = [this] { ++beeps; };
        shield = std::make_unique<DesktopBrowserShield>(shieldTree, *windows, keys, *panel, Clock::system(),
            Scheduler::system(),
            DesktopBrowserShield::Environment {
                hostsPath(), dir.filePath(u"shield.log"_s), dir.filePath(u"settings.ini"_s), searchScale() },
            std::move(collaborators), reads);
        shield->follow(events);
        return {};
    }
    ~WaylandShield()
    {
        if (shield) {
            shield->stop();
        }
    }

    QString hostsPath() const { return dir.filePath(u"hosts"_s); }
    bool panelShown() const { return panel->window() && panel->window()->isVisible(); }
    // The panel as sway shows it: focused, full screen, the browser hidden.
    bool panelCoversTheOutput(const QString& browserAppId) const
    {
        const QJsonObject now = ipc.tree();
        const auto focused = test::SwaySession::focusedView(now);
        const auto browser = test::SwaySession::findView(
            now, [&](const QJsonObject& view) { return test::SwaySession::hasAppId(view, browserAppId); });
        return focused && test::SwaySession::hasAppId(*focused, ownDesktopId)
            && focused->value(u"fullscreen_mode"_s).toInt() == 1 && browser && !browser->value(u"visible"_s).toBool();
    }
    // Waits up to `ms` for sway to show the panel over the whole output, and
    // answers how long after the panel was up (`since` ms before this call)
    // the last look that found it not yet there began: 0 when no look did,
    // -1 when every look did. Each look runs swaymsg, slow on a busy
    // machine; a look begun after a second that still sees no panel shows
    // the panel late, a slow look that sees it does not.
    qint64 lastLookWithoutCover(const QString& browserAppId, int ms, qint64 since = 0) const
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        for (;;) {
            const qint64 began = since + clock.elapsed();
            if (panelCoversTheOutput(browserAppId)) {
                return last;
            }
            if (clock.elapsed() > ms) {
                return -1;
            }
            last = began;
            spin(20);
        }
    }
    // sway's own pace in this run at what it does for the panel: from asking
    // it over its IPC to make the browser's window full screen until a look
    // at its tree shows it so (a request and a look, each a swaymsg run, as
    // slow as the machine is busy); then the window is put back. -1 when
    // sway never did.
    qint64 fullScreenPace(const QString& browserAppId) const
    {
        const auto fullScreen = [&] {
            const auto view = test::SwaySession::findView(
                ipc.tree(), [&](const QJsonObject& one) { return test::SwaySession::hasAppId(one, browserAppId); });
            return view && view->value(u"fullscreen_mode"_s).toInt() == 1;
        };
        const QString criteria = u"[app_id=\"%1\"] "_s.arg(browserAppId);
        QElapsedTimer clock;
        clock.start();
        const bool done = ipc.command(criteria + u"fullscreen enable"_s) && waitUntil(fullScreen, hangGuardMs);
        const qint64 pace = done ? clock.elapsed() : -1;
        ipc.command(criteria + u"fullscreen disable"_s);
        waitUntil([&] { return !fullScreen(); }, hangGuardMs);
        return pace;
    }
    // Whether sway shows the panel as an ordinary window (not full screen)
    // at two looks in a row, 0.1 s apart: what it becomes when mapped anew
    // in the states of sway's first answer.
    bool panelTiled() const
    {
        const auto ordinary = [this] {
            const auto panelView = test::SwaySession::findView(
                ipc.tree(), [](const QJsonObject& view) { return test::SwaySession::hasAppId(view, ownDesktopId); });
            return panelView && panelView->value(u"fullscreen_mode"_s).toInt() != 1;
        };
        if (!ordinary()) {
            return false;
        }
        spin(100);
        return ordinary();
    }
    // Whether the panel, over the whole output now, is never seen tiled in
    // the next `ms` and covers the output at their end. The browser may
    // take the keyboard back for a moment (a late activation of its window
    // on a busy machine): the panel then comes back within a second.
    bool keepsCovering(const QString& browserAppId, int ms, std::string* why) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (panelTiled()) {
                *why = "tiled after " + std::to_string(clock.elapsed()) + " ms";
                return false;
            }
            spin(100);
        }
        if (!waitUntil([&] { return panelCoversTheOutput(browserAppId); }, 1000)) {
            *why = "not over the whole output after " + std::to_string(ms) + " ms";
            return false;
        }
        return true;
    }
    // The blocked attempts the shield has counted.
    qint64 attempts() const
    {
        return QSettings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat)
            .value(DesktopBrowserShield::observedKey, 0)
            .toLongLong();
    }
    std::string log() const
    {
        QFile file(dir.filePath(u"shield.log"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    SwayIpc ipc;
    QTemporaryDir dir;
    kestravin::test::LoopbackHttpServer server;
    AtspiTree tree;
    AtspiTree shieldTree;
    AtspiEvents events;
    ThreadShieldReads reads;
    CountedKeys keys;
    std::unique_ptr<WlrToplevelWorkspace> front;
    std::unique_ptr<FrontAppBrowserWindows> windows;
    std::unique_ptr<ShieldPanel> panel;
    std::unique_ptr<DesktopBrowserShield> shield;
    int beeps = 0;
};

// The close button of `tab` in this test's own read of the tree: a button
// within it named as both browsers name it in English.
std::optional<AxElement> closeButtonOf(AccessibilityTree& tree, const AxElement& tab)
{
    std::deque<std::pair<AxElement, int>> queue { { tab, 0 } };
    while (!queue.empty()) {
        const auto [element, depth] = queue.front();
        queue.pop_front();
        for (const AxElement& child : tree.children(element, 20).value.value_or(AxChildren {}).elements) {
            const auto name = tree.name(child).value.value_or(QString());
            if (tree.role(child).value == AxRole::Button
                && (name.compare(u"Close"_s, Qt::CaseInsensitive) == 0
                    || name.compare(u"Close tab"_s, Qt::CaseInsensitive) == 0)) {
                return child;
            }
            if (depth < 2) {
                queue.emplace_back(child, depth + 1);
            }
        }
    }
    return std::nullopt;
}

// The browser's and sway's own pace at closing a tab, with nothing of the
// shield's in it: this test opens a tab of a page that is not blocked,
// presses its close button through its own tree and times it until its own
// read of the strip no longer finds the tab. -1 when the browser never did,
// with `why`.
qint64 ownClosePace(AccessibilityTree& tree, TabStripReader& strip, const std::function<void(const QString&)>& open,
    const QString& url, std::string* why)
{
    open(url);
    Tabs tabs;
    if (!waitUntil(
            [&] {
                tabs = strip.read();
                return tabs.size() == 2 && tabs.selected == 1 && tabs.titles().at(1) == tabs.titles().at(0);
            },
            hangGuardMs)) {
        *why = "no new tab in front with its page: " + tabs.describe();
        return -1;
    }
    // A tab just opened may pass over a press on its close button (Chromium
    // did, now and then): the press comes once the tab has stood for a
    // second, as the tab under the panel has when "Fechar aba" is pressed.
    spin(1000);
    tabs = strip.read();
    if (tabs.size() != 2 || tabs.selected != 1) {
        *why = "the new tab left the front: " + tabs.describe();
        return -1;
    }
    const Tabs rest = tabs.without(1);
    const auto button = closeButtonOf(tree, tabs.elements.at(1));
    if (!button) {
        *why = "no close button in the new tab";
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    if (!tree.act(*button, { u"press"_s, u"click"_s })) {
        *why = "the close button did not act";
        return -1;
    }
    const bool gone = waitUntil(
        [&] {
            const Tabs now = strip.read();
            return now.elements == rest.elements && now.titles() == rest.titles();
        },
        hangGuardMs);
    if (!gone) {
        *why = "the tab stayed: " + strip.read().describe();
        return -1;
    }
    return clock.elapsed();
}

// The blocked pages a round opens: one that loads, and one that cannot (its
// host refuses the connection: the browser shows its error page).
struct BlockedPage {
    const char* host;
    bool served;
};
const BlockedPage loadingPage { "blocked.test", true };
const BlockedPage errorPage { "refused.test", false };

// Both blocked, in the hosts file the shield reads.
const QByteArray bothBlocked = "127.0.0.1 localhost\n"
                               "# Kestravin START - DO NOT EDIT THIS SECTION\n"
                               "127.0.0.1 blocked.test\n"
                               "127.0.0.1 refused.test\n"
                               "# Kestravin END\n";

// Each of `pages` opened in a new tab, `rounds()` times: covered within a
// second of its being served (the median, beyond the browser's own time to
// title its window after it) and sway showing the panel focused
// over the whole output with the browser hidden within a second of the panel
// being up (the median, beyond sway's own time to put a window full screen), never as an ordinary window over the 3 s
// after and covering at their end; one attempt counted per page; the panel comes back over the browser brought to the
// front; "Fechar aba" closes that tab, only that one, with no key sent. `start(url)` starts the browser on the session,
// `open(url)` opens a new tab in front of the running one.
void coverAndClose(WaylandShield& rig, const QString& appId, const std::function<qint64(const QString&)>& start,
    const std::function<void(const QString&)>& open, const std::function<QString(const char*)>& url,
    const QList<BlockedPage>& pages)
{
    const qint64 pid = start(url("other.test"));
    ASSERT_GT(pid, 0);
    TabStripReader strip(rig.tree, pid);
    // A browser starts at the machine's pace: these waits guard only against a hang.
    ASSERT_TRUE(waitUntil([&] { return strip.read().size() == 1; }, test::hangGuardMs))
        << "the browser's tree did not come up";
    ASSERT_TRUE(waitUntil([&] { return rig.front->frontmostApplication().has_value(); }, test::hangGuardMs));
    EXPECT_EQ(rig.front->frontmostApplication()->desktopFileId, appId);
    const RunningApp browser = *rig.front->frontmostApplication();
    // The covering is bounded by a second beyond what sway itself takes to
    // put a window full screen, before the rounds and after them.
    const qint64 paceBefore = rig.fullScreenPace(appId);
    ASSERT_GE(paceBefore, 0) << "sway did not put the browser full screen";
    // The panel goes within a second beyond what the browser and sway
    // themselves take to close a tab, before the rounds and after them (the
    // shield stopped): a tab this test closes itself.
    QList<qint64> ownCloses;
    auto closeOwnTabs = [&] {
        for (int i = 0; i < rounds(); ++i) {
            std::string why;
            const qint64 pace = ownClosePace(rig.tree, strip, open, url("other.test"), &why);
            ASSERT_GE(pace, 0) << "a tab this test closed itself: " << why;
            ownCloses.append(pace);
        }
    };
    closeOwnTabs();
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    QList<qint64> coverings;
    QList<qint64> comebacks;
    rig.shield->start();

    QList<qint64> latencies;
    QList<qint64> titles;
    // From "Fechar aba" until the panel went, and its two parts: until this
    // test's read of the strip saw the tab go (the shield's reads and press,
    // then the browser), and from then until the panel went.
    QList<qint64> closes;
    QList<qint64> closePaces;
    QList<qint64> panelsGone;
    for (int round = 0; round < rounds(); ++round) {
        for (const BlockedPage& page : pages) {
            SCOPED_TRACE(std::to_string(round) + " " + page.host);
            const int before = getsOf(rig.server, page.host);
            const qint64 counted = rig.attempts();
            QElapsedTimer clock;
            clock.start();
            qint64 served = -1;
            const auto watch
                = QObject::connect(&rig.server, &kestravin::test::LoopbackHttpServer::requestReceived, [&] {
                      if (served < 0 && getsOf(rig.server, page.host) > before) {
                          served = clock.elapsed();
                      }
                  });
            // When the compositor has the browser's window titled after the
            // page: the browser's own pace in this run.
            qint64 titledAt = -1;
            const auto noteTitle = [&] {
                if (titledAt < 0 && rig.front->title(browser).startsWith(QLatin1StringView(page.host))) {
                    titledAt = clock.elapsed();
                }
            };
            open(url(page.host));
            ASSERT_TRUE(waitUntil(
                [&] {
                    noteTitle();
                    return rig.panelShown();
                },
                hangGuardMs))
                << "no panel; the shield's log:\n"
                << rig.log();
            const qint64 shownAt = clock.elapsed();
            if (page.served) {
                ASSERT_TRUE(waitUntil(
                    [&] {
                        noteTitle();
                        return served >= 0 && titledAt >= 0;
                    },
                    hangGuardMs))
                    << "served at " << served << " ms, titled at " << titledAt << " ms";
                // The address bar may name the page before its request goes out.
                latencies.append(std::max<qint64>(0, shownAt - served));
                titles.append(std::max<qint64>(0, titledAt - served));
            }
            QObject::disconnect(watch);
            const qint64 uncovered = rig.lastLookWithoutCover(appId, test::hangGuardMs, clock.elapsed() - shownAt);
            EXPECT_GE(uncovered, 0) << "the panel is not focused over the whole output";
            coverings.append(uncovered);
            // Whatever sway answered in between, it stays so.
            std::string why;
            EXPECT_TRUE(rig.keepsCovering(appId, 3000, &why)) << "the panel stopped covering the output: " << why;

            if (round == 0 && page.served) {
                // The browser brought to the front over the panel: the panel
                // comes back, mapped anew, within a second.
                // sway answers once it has focused the browser. A look at its
                // tree is a swaymsg run, which on a busy machine can take
                // longer than the panel takes to come back, so the browser in
                // front is shown by the panel losing the keyboard, caught as
                // it happens however soon the panel takes it back: a sway that
                // moved nothing would leave the comeback timed at 0.
                bool lostTheKeyboard = false;
                const auto keyboard
                    = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, [&](QWindow* now) {
                          lostTheKeyboard = lostTheKeyboard || now != rig.panel->window()->windowHandle();
                      });
                QElapsedTimer sinceFocus;
                sinceFocus.start();
                ASSERT_TRUE(rig.ipc.command(u"[app_id=\"%1\"] focus"_s.arg(appId)))
                    << "sway did not bring the browser forward";
                const bool browserTookIt = waitUntil([&] { return lostTheKeyboard; }, test::hangGuardMs);
                QObject::disconnect(keyboard);
                ASSERT_TRUE(browserTookIt) << "the browser never took the keyboard from the panel";
                const qint64 back = rig.lastLookWithoutCover(appId, test::hangGuardMs, sinceFocus.elapsed());
                EXPECT_GE(back, 0) << "the panel did not come back";
                comebacks.append(back);
                EXPECT_TRUE(rig.keepsCovering(appId, 3000, &why))
                    << "the panel came back but stopped covering the output: " << why;
            }
            EXPECT_EQ(rig.attempts(), counted + 1) << "one page, one attempt; the shield's log:\n" << rig.log();

            Tabs tabs;
            ASSERT_TRUE(waitUntil(
                [&] {
                    tabs = strip.read();
                    return tabs.size() == 2 && tabs.selected == 1;
                },
                hangGuardMs))
                << tabs.describe();
            const Tabs rest = tabs.without(1);
            const int gets = getsOf(rig.server, page.host);
            ASSERT_TRUE(waitUntil([&] { return rig.panel->window()->isActiveWindow(); }, hangGuardMs));
            QElapsedTimer closing;
            closing.start();
            rig.panel->view()->closeTabButton()->click();
            ASSERT_TRUE(waitUntil(
                [&] {
                    const Tabs now = strip.read();
                    return now.elements == rest.elements && now.titles() == rest.titles();
                },
                hangGuardMs))
                << "expected " << rest.describe() << ", found " << strip.read().describe();
            const qint64 tabGone = closing.elapsed();
            EXPECT_TRUE(waitUntil([&] { return !rig.panel->exists(); }, hangGuardMs))
                << "the panel stayed over the page in front; the shield's log:\n"
                << rig.log();
            closes.append(closing.elapsed());
            closePaces.append(tabGone);
            panelsGone.append(closes.last() - tabGone);
            spin(1000);
            EXPECT_EQ(strip.read().size(), 1) << "more than its own tab was closed";
            EXPECT_EQ(getsOf(rig.server, page.host), gets);
        }
    }
    const Spread latency = spreadOf(latencies);
    printSpread("panel after the blocked page was served", latency);
    // Within a second of the browser's own pace: what it took, in this run,
    // to have its window titled after the page it was served, which a busy
    // machine can stretch to seconds that the shield cannot make up.
    const Spread title = spreadOf(titles);
    printSpread("browser window titled after the blocked page was served", title);
    EXPECT_LT(latency.median, 1000 + title.median);
    const qint64 pace = std::max(paceBefore, rig.fullScreenPace(appId));
    std::fprintf(stderr, "sway putting a window full screen: %lld ms\n", static_cast<long long>(pace));
    const Spread covering = spreadOf(coverings);
    printSpread("panel over the whole output after it was shown (last look without)", covering);
    EXPECT_LT(covering.median, 1000 + pace) << "the panel took over a second to cover the output";
    // "Fechar aba" takes the panel away within about a second of the
    // browser's own pace at closing a tab: it never stays over the page in
    // front, which a browser that no longer answers the shield's reads (a
    // loaded machine) leaves unread (the panel stayed for minutes over
    // Firefox). The shield's reads and press are in the time bounded, none
    // of them in the pace.
    rig.shield->stop();
    closeOwnTabs();
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    const Spread ownClose = spreadOf(ownCloses);
    printSpread("tab closed by this test (the browser's own pace)", ownClose);
    printSpread("tab seen gone after \"Fechar aba\"", spreadOf(closePaces));
    printSpread("panel gone after its tab", spreadOf(panelsGone));
    const Spread close = spreadOf(closes);
    printSpread("panel gone after \"Fechar aba\"", close);
    EXPECT_LT(close.median, 1000 + ownClose.median);
    for (const qint64 back : comebacks) {
        EXPECT_LT(back, 1000 + pace) << "the panel took over a second to come back";
    }
    EXPECT_EQ(rig.keys.sent, 0) << "a key was sent";
    EXPECT_EQ(rig.beeps, 0);
}

TEST(Inside, Chromium)
{
    if (!qEnvironmentVariableIsSet(insideVariable)) {
        GTEST_SKIP() << "runs inside the sway session only";
    }
    WaylandShield rig;
    const QString error = rig.setUp();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QProcess chromium;
    const QString profile = rig.dir.filePath(u"profile"_s);
    ASSERT_TRUE(writeFile(rig.hostsPath(), bothBlocked));
    const quint16 port = quint16(rig.server.baseUrl().port());
    auto arguments = [&](const QString& url) {
        QStringList list
            = QStringList { u"--ozone-platform=wayland"_s } + test::chromiumArguments(profile, port, true, url);
        // refused.test goes to a loopback port nothing listens on.
        for (QString& argument : list) {
            if (argument.startsWith(u"--host-resolver-rules="_s)) {
                argument = u"--host-resolver-rules=MAP refused.test 127.0.0.1:1, MAP *.test 127.0.0.1:%1"_s.arg(port);
            }
        }
        return list;
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ACCESSIBILITY_ENABLED"_s, u"1"_s);
    auto start = [&](const QString& url) -> qint64 {
        chromium.setProcessEnvironment(environment);
        chromium.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        chromium.setStandardOutputFile(QProcess::nullDevice());
        chromium.start(u"chromium"_s, arguments(url));
        return chromium.waitForStarted(10000) ? chromium.processId() : 0;
    };
    auto open = [&](const QString& url) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setStandardOutputFile(QProcess::nullDevice());
        second.setStandardErrorFile(QProcess::nullDevice());
        second.start(u"chromium"_s, arguments(url));
        ASSERT_TRUE(second.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&second] { return second.state() == QProcess::NotRunning; }, hangGuardMs));
    };
    // The address bar leaves the scheme out, so the hosts are named bare.
    auto url = [](const char* host) { return u"http://%1/"_s.arg(QLatin1StringView(host)); };
    coverAndClose(rig, u"chromium"_s, start, open, url, { loadingPage, errorPage });
    stopProcess(chromium);
}

TEST(Inside, Firefox)
{
    if (!qEnvironmentVariableIsSet(insideVariable)) {
        GTEST_SKIP() << "runs inside the sway session only";
    }
    WaylandShield rig;
    const QString error = rig.setUp();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString profile = rig.dir.filePath(u"profile"_s);
    ASSERT_TRUE(QDir().mkpath(profile));
    ASSERT_TRUE(writeFile(profile + u"/user.js"_s, test::firefoxUserPrefs()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MOZ_ENABLE_WAYLAND"_s, u"1"_s);
    environment.insert(u"MOZ_CRASHREPORTER_DISABLE"_s, u"1"_s);
    // Nothing forces its tree on: the desktop's switch was on when it started.
    environment.remove(u"GNOME_ACCESSIBILITY"_s);
    const QString log = rig.dir.filePath(u"firefox.log"_s);
    QProcess firefox;
    auto start = [&](const QString& url) -> qint64 {
        firefox.setProcessEnvironment(environment);
        firefox.setProcessChannelMode(QProcess::MergedChannels);
        firefox.setStandardOutputFile(log);
        firefox.start(u"firefox-esr"_s, { u"--profile"_s, profile, url });
        return firefox.waitForStarted(10000) ? firefox.processId() : 0;
    };
    auto open = [&](const QString& url) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.setStandardOutputFile(log, QIODevice::Append);
        second.start(u"firefox-esr"_s, { u"--profile"_s, profile, u"--new-tab"_s, url });
        ASSERT_TRUE(second.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&second] { return second.state() == QProcess::NotRunning; }, hangGuardMs));
    };
    // Its own settings resolve the test's hosts; the address carries the port.
    const quint16 port = quint16(rig.server.baseUrl().port());
    auto url = [port](const char* host) { return u"http://%1:%2/"_s.arg(QLatin1StringView(host)).arg(port); };
    coverAndClose(rig, u"firefox-esr"_s, start, open, url, { loadingPage });
    if (::testing::Test::HasFailure()) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "firefox (last 4000 bytes):\n%s\n", file.readAll().right(4000).constData());
        }
    }
    stopProcess(firefox);
}

// --- Outside: the session, and this program again inside it ---------------

// This program as the session's uid can run it: a build in a folder only
// root may enter (a checkout under /root) is copied into the session's
// runtime folder first.
QString reachableCopy(const test::SwaySession& session)
{
    const QString self = QCoreApplication::applicationFilePath();
    QProcess probe;
    session.startAsSessionUser(probe, u"test"_s, { u"-x"_s, self });
    if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
        return self;
    }
    const QString copy = session.runtimeDir() + u"/browser_shield_wayland_test"_s;
    QFile::copy(self, copy);
    ::chown(copy.toLocal8Bit().constData(), session.uid(), session.uid());
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
    return copy;
}

class BrowserShieldWaylandTest : public ::testing::Test {
protected:
    void runInside(const QString& browser, const char* test)
    {
        KESTRAVIN_REQUIRE_PROGRAM(browser, browser);
        KESTRAVIN_REQUIRE_PROGRAM(u"sway"_s, u"sway"_s);
        // The private session bus has no dconf: the accessibility switch is
        // kept in the launcher's memory, which inherits this.
        qputenv("GSETTINGS_BACKEND", "memory");
        test::SwaySession session;
        QString error;
        ASSERT_TRUE(session.start(&error)) << error.toStdString();
        QProcessEnvironment environment = session.environment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
        environment.insert(QString::fromLatin1(insideVariable), u"1"_s);
        environment.insert(u"TMPDIR"_s, session.runtimeDir());
        // Qt's wayland platform and Mesa keep what they allocated until the
        // process ends; leaks are looked for in the rest of the tests.
        environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
        QProcess inside;
        inside.setProcessChannelMode(QProcess::ForwardedChannels);
        session.startAsSessionUser(
            inside, reachableCopy(session), { u"--gtest_filter=Inside."_s + QLatin1StringView(test) }, environment);
        ASSERT_TRUE(inside.waitForStarted(10000));
        ASSERT_TRUE(inside.waitForFinished(300000)) << "the test inside the session did not end";
        EXPECT_EQ(inside.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(inside.exitCode(), 0) << "the test inside the session failed (its output is above)";
    }
};

TEST_F(BrowserShieldWaylandTest, ChromiumOnWaylandBlockedPageCoveredAndItsTabClosedWithoutAKey)
{
    runInside(u"chromium"_s, "Chromium");
}

TEST_F(BrowserShieldWaylandTest, FirefoxOnWaylandBlockedPageCoveredAndItsTabClosedWithoutAKey)
{
    runInside(u"firefox-esr"_s, "Firefox");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsSet(insideVariable)) {
        QApplication::setDesktopFileName(ownDesktopId);
        QApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
