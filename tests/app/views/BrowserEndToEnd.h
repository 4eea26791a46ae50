#pragma once

// What the browser shield's end-to-end tests share: the hosts files, waiting
// on the event loop, the tabs of a real browser's focused window read over
// AT-SPI, the page requests the loopback server saw, and the rig of a shield
// on the real desktop with its panel.
#include "app/platform/Clock.h"
#include "app/platform/DesktopEntryIndex.h"
#include "app/platform/Scheduler.h"
#include "app/platform/linux/atspi/AtspiEvents.h"
#include "app/platform/linux/atspi/AtspiTree.h"
#include "app/platform/linux/x11/X11BrowserWindows.h"
#include "app/platform/linux/x11/X11Workspace.h"
#include "app/services/shield/DesktopBrowserShield.h"
#include "app/services/shield/ShieldReads.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/shield/BrowserShieldView.h"
#include "app/views/shield/ShieldPanel.h"

#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "SameRunBound.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kestravin::test::browser {

inline const QByteArray blockingHosts = "127.0.0.1 localhost\n"
                                        "# Kestravin START - DO NOT EDIT THIS SECTION\n"
                                        "127.0.0.1 blocked.test\n"
                                        "::1 blocked.test\n"
                                        "# Kestravin END\n";
inline const QByteArray freeHosts = "127.0.0.1 localhost\n";

// The application's allowance for tree reads over D-Bus is 5 times the
// searches' own budgets; a loaded test machine gets twice that.
inline int searchScale()
{
    const int scale = qEnvironmentVariableIntValue("KESTRAVIN_SHIELD_SEARCH_SCALE");
    return scale > 0 ? scale : 10;
}

// How many open/close rounds to measure (KESTRAVIN_SHIELD_ROUNDS, 3 by default).
inline int rounds()
{
    const int asked = qEnvironmentVariableIntValue("KESTRAVIN_SHIELD_ROUNDS");
    return asked > 0 ? asked : 3;
}

// What the browser or the desktop does at its own pace (a tab opening or
// closing, a window mapped, a page served) is waited for with the hang guard:
// a busy machine makes it slow, not wrong. How soon the panel covers a page
// is bounded in coverCloseGoBackReload, against the browser's own pace.
using kestravin::test::hangGuardMs;
using kestravin::test::spin;
using kestravin::test::waitUntil;

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The tabs of a process's focused window, with the selected one. The
// elements tell apart tabs of the same name.
struct Tabs {
    QStringList names;
    QList<AxElement> elements;
    int selected = -1;
    qsizetype size() const { return names.size(); }
    // The page titles, without the memory note Chromium adds to the
    // selected tab's name.
    QStringList titles() const
    {
        QStringList plain;
        for (const QString& name : names) {
            plain.append(name.section(QStringLiteral(" - Memory usage"), 0, 0));
        }
        return plain;
    }
    Tabs without(int index) const
    {
        Tabs rest = *this;
        rest.names.removeAt(index);
        rest.elements.removeAt(index);
        rest.selected = -1;
        return rest;
    }
    std::string describe() const
    {
        QStringList parts;
        for (qsizetype i = 0; i < names.size(); ++i) {
            parts.append((i == selected ? QStringLiteral("*") : QString()) + names.at(i) + QStringLiteral(" (")
                + elements.value(i).path.section(u'/', -1) + QStringLiteral(")"));
        }
        return parts.join(QStringLiteral(", ")).toStdString();
    }
};

// Visits the tabs below `root`, never inside a page, until `visit` answers
// false.
inline void forEachTab(
    AccessibilityTree& tree, const AxElement& root, int depthLimit, const std::function<bool(const AxElement&)>& visit)
{
    std::deque<std::pair<AxElement, int>> queue { { root, 0 } };
    while (!queue.empty()) {
        const auto [element, depth] = queue.front();
        queue.pop_front();
        const AxRole role = tree.role(element).value.value_or(AxRole::Other);
        if (role == AxRole::WebArea) {
            continue;
        }
        if (role == AxRole::Tab) {
            if (!visit(element)) {
                return;
            }
            continue;
        }
        if (depth < depthLimit) {
            for (const AxElement& child : tree.children(element, 100).value.value_or(AxChildren {}).elements) {
                queue.emplace_back(child, depth + 1);
            }
        }
    }
}

inline Tabs tabsIn(AccessibilityTree& tree, const AxElement& window)
{
    Tabs result;
    forEachTab(tree, window, 14, [&](const AxElement& tab) {
        if (tree.states(tab).value.value_or(AxStates {}).selected) {
            result.selected = int(result.names.size());
        }
        result.names.append(tree.name(tab).value.value_or(QString()));
        result.elements.append(tab);
        return true;
    });
    return result;
}

inline Tabs tabsOf(AccessibilityTree& tree, qint64 pid)
{
    const auto app = tree.application(pid);
    if (!app) {
        return {};
    }
    const auto window = tree.focusedWindow(*app);
    return window.ok() ? tabsIn(tree, *window.value) : Tabs {};
}

// The tabs of a process's focused window, read from the element that holds
// them once it is found: a few round trips a read instead of a search of
// the window, which would hold this thread (and the shield's passes, applied
// on it) for a good part of a second each time.
class TabStripReader {
public:
    TabStripReader(AccessibilityTree& tree, qint64 pid) : m_tree(tree), m_pid(pid) { }

    Tabs read()
    {
        if (m_holder) {
            const Tabs tabs = tabsIn(*m_holder);
            if (tabs.size() > 0) {
                return tabs;
            }
        }
        m_holder = find();
        return m_holder ? tabsIn(*m_holder) : Tabs {};
    }

private:
    AxRole roleOf(const AxElement& element)
    {
        if (const auto known = m_roles.constFind(element); known != m_roles.constEnd()) {
            return *known;
        }
        const auto role = m_tree.role(element);
        if (role.ok()) {
            m_roles.insert(element, *role.value);
        }
        return role.value.value_or(AxRole::Other);
    }

    Tabs tabsIn(const AxElement& holder)
    {
        Tabs tabs;
        for (const AxElement& child : m_tree.children(holder, 100).value.value_or(AxChildren {}).elements) {
            if (roleOf(child) != AxRole::Tab) {
                continue;
            }
            if (m_tree.states(child).value.value_or(AxStates {}).selected && tabs.selected < 0) {
                tabs.selected = int(tabs.names.size());
            }
            tabs.names.append(m_tree.name(child).value.value_or(QString()));
            tabs.elements.append(child);
        }
        return tabs;
    }

    std::optional<AxElement> find()
    {
        const auto app = m_tree.application(m_pid);
        const auto window = app ? m_tree.focusedWindow(*app) : AxRead<AxElement> {};
        if (!window.ok()) {
            return std::nullopt;
        }
        std::deque<std::pair<AxElement, int>> queue { { *window.value, 0 } };
        while (!queue.empty()) {
            const auto [element, depth] = queue.front();
            queue.pop_front();
            const auto children = m_tree.children(element, 100).value.value_or(AxChildren {}).elements;
            for (const AxElement& child : children) {
                const AxRole role = roleOf(child);
                if (role == AxRole::Tab) {
                    return element;
                }
                if (role != AxRole::WebArea && depth < 14) {
                    queue.emplace_back(child, depth + 1);
                }
            }
        }
        return std::nullopt;
    }

    AccessibilityTree& m_tree;
    qint64 m_pid = 0;
    std::optional<AxElement> m_holder;
    QHash<AxElement, AxRole> m_roles;
};

// The host and path the address bar of a process's focused window shows
// ("blocked.test/three" in Chromium, "http://blocked.test:4321/three" in
// Firefox: both are blocked.test and /three); empty when there is no bar.
// The bar found is read again until it goes: searching the window for it
// costs hundreds of round trips.
class AddressBar {
public:
    AddressBar(AccessibilityTree& tree, qint64 pid) : m_tree(tree), m_pid(pid) { }

    std::pair<QString, QString> read()
    {
        auto text = m_field ? m_tree.text(*m_field) : AxRead<QString> {};
        if (!text.ok()) {
            m_field = find();
            text = m_field ? m_tree.text(*m_field) : AxRead<QString> {};
        }
        if (!text.ok()) {
            return {};
        }
        const QString address = text.value->section(QStringLiteral("://"), -1);
        const qsizetype slash = address.indexOf(u'/');
        const QString host = (slash < 0 ? address : address.first(slash)).section(u':', 0, 0);
        return { host, slash < 0 ? QStringLiteral("/") : address.mid(slash) };
    }

    std::string describe()
    {
        const auto [host, path] = read();
        return (host + path).toStdString();
    }

private:
    std::optional<AxElement> find()
    {
        const auto app = m_tree.application(m_pid);
        const auto window = app ? m_tree.focusedWindow(*app) : AxRead<AxElement> {};
        if (!window.ok()) {
            return std::nullopt;
        }
        std::deque<std::pair<AxElement, int>> queue { { *window.value, 0 } };
        while (!queue.empty()) {
            const auto [element, depth] = queue.front();
            queue.pop_front();
            const AxRole role = m_tree.role(element).value.value_or(AxRole::Other);
            if (role == AxRole::WebArea) {
                continue;
            }
            if ((role == AxRole::TextField || role == AxRole::ComboBox)
                && m_tree.name(element).value.value_or(QString()).contains(
                    QStringLiteral("address"), Qt::CaseInsensitive)) {
                return element;
            }
            if (depth < 14) {
                for (const AxElement& child : m_tree.children(element, 100).value.value_or(AxChildren {}).elements) {
                    queue.emplace_back(child, depth + 1);
                }
            }
        }
        return std::nullopt;
    }

    AccessibilityTree& m_tree;
    qint64 m_pid = 0;
    std::optional<AxElement> m_field;
};

// Presses the first tab named from `prefix` that is not selected, in any of
// the process's windows, as a person clicks it; false when there is none.
inline bool pressTabOf(AccessibilityTree& tree, qint64 pid, const QString& prefix)
{
    const auto app = tree.application(pid);
    bool pressed = false;
    if (app) {
        forEachTab(tree, *app, 15, [&](const AxElement& tab) {
            if (tree.states(tab).value.value_or(AxStates {}).selected
                || !tree.name(tab).value.value_or(QString()).startsWith(prefix)) {
                return true;
            }
            pressed = tree.press(tab);
            return false;
        });
    }
    return pressed;
}

// The tabs of each of the process's windows, the selected one marked, for a
// failure's message.
inline std::string tabsText(AccessibilityTree& tree, qint64 pid)
{
    const auto app = tree.application(pid);
    std::string text;
    for (const AxElement& child :
        app ? tree.children(*app, 100).value.value_or(AxChildren {}).elements : QList<AxElement> {}) {
        if (tree.role(child).value == AxRole::Window) {
            const Tabs tabs = tabsIn(tree, child);
            text += "[";
            for (qsizetype i = 0; i < tabs.size(); ++i) {
                text += (i == tabs.selected ? "*" : "") + tabs.names.at(i).toStdString()
                    + (i + 1 < tabs.size() ? ", " : "");
            }
            text += "] ";
        }
    }
    return text;
}

// The tabs of all the process's windows.
inline int allTabsOf(AccessibilityTree& tree, qint64 pid)
{
    const auto app = tree.application(pid);
    if (!app) {
        return 0;
    }
    int count = 0;
    for (const AxElement& child : tree.children(*app, 100).value.value_or(AxChildren {}).elements) {
        if (tree.role(child).value == AxRole::Window) {
            count += int(tabsIn(tree, child).size());
        }
    }
    return count;
}

// How many times the server was asked for the page "/" of `host` (the Host
// header, port or not).
inline int getsOf(const kestravin::test::LoopbackHttpServer& server, const QByteArray& host)
{
    return int(std::count_if(server.requests().cbegin(), server.requests().cend(), [&host](const auto& r) {
        const QByteArray name = r.headers.value("host");
        return r.path == QLatin1String("/") && (name == host || name.startsWith(host + ':'));
    }));
}

// A page per host whose title is the host.
inline QByteArray hostPage(const kestravin::test::LoopbackHttpServer::Request& request)
{
    const QByteArray host = request.headers.value("host").split(':').value(0);
    return "<html><head><title>" + host + "</title></head><body><h1>" + host + "</h1></body></html>";
}

struct Spread {
    qint64 median = -1;
    qint64 worst = -1;
    qsizetype count = 0;
};

inline Spread spreadOf(QList<qint64> values)
{
    if (values.isEmpty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return { values.at(values.size() / 2), values.back(), values.size() };
}

inline void printSpread(const char* what, const Spread& spread)
{
    std::fprintf(stderr, "%s: median %lld ms, worst %lld ms over %lld\n", what, static_cast<long long>(spread.median),
        static_cast<long long>(spread.worst), static_cast<long long>(spread.count));
}

// The XTest key sender, counted: the browsers' trees have the buttons the
// shield presses, so no key should go out.
class CountedKeys final : public KeySender {
public:
    bool send(ShieldKey key) override
    {
        ++sent;
        return m_xtest.send(key);
    }
    int sent = 0;

private:
    XTestKeySender m_xtest;
};

// The area of a client window together with the frame the window manager
// draws round it (its _NET_FRAME_EXTENTS: a title bar, borders), in root
// coordinates; `client` where it has none. In BrowserEndToEndMain.cpp, away
// from the X11 headers' macros.
QRect withFrame(quint32 window, const QRect& client);

// A shield on the real desktop (X11, the accessibility bus of the session)
// over a temporary hosts file that blocks blocked.test, with a loopback
// server that answers every host with a page titled after it.
class ShieldRig {
public:
    ShieldRig() = default;
    ShieldRig(const ShieldRig&) = delete;
    ShieldRig& operator=(const ShieldRig&) = delete;

    // Empty when the rig stands, else why not.
    QString setUp()
    {
        using namespace Qt::StringLiterals;
        if (!dir.isValid()) {
            return u"no temporary folder"_s;
        }
        if (!writeHosts(blockingHosts)) {
            return u"cannot write the hosts file"_s;
        }
        if (!server.isListening()) {
            return u"the loopback server does not listen"_s;
        }
        server.setPage(hostPage);
        if (!tree.enable()) {
            return u"the accessibility switch did not turn on"_s;
        }
        workspace = std::make_unique<X11Workspace>(
            DesktopEntryIndex(), X11Workspace::Options { QString(), u"com.kestravin.app"_s });
        if (!workspace->isAvailable()) {
            return workspace->unavailableReason();
        }
        windows = std::make_unique<X11BrowserWindows>(*workspace);
        panel = std::make_unique<ShieldPanel>([] { return BrowserShieldView::Inputs {}; });
        DesktopBrowserShield::Collaborators collaborators;
        collaborators.alertSound = [this] { ++beeps; };
        // As in the application: the shield reads on a thread of its own,
        // with a tree of its own; `tree` is the test's.
        shield = std::make_unique<DesktopBrowserShield>(shieldTree, *windows, keys, *panel, Clock::system(),
            Scheduler::system(),
            DesktopBrowserShield::Environment {
                hostsPath(), logPath(), dir.filePath(u"settings.ini"_s), searchScale() },
            std::move(collaborators), reads);
        shield->follow(events);
        return {};
    }

    void tearDown(bool failed)
    {
        if (failed) {
            QFile log(logPath());
            if (log.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "shield.log:\n%s\nbeeps: %d\n", log.readAll().constData(), beeps);
            }
        }
        if (shield) {
            shield->stop();
        }
    }

    QString hostsPath() const { return dir.filePath(QStringLiteral("hosts")); }
    QString logPath() const { return dir.filePath(QStringLiteral("shield.log")); }
    bool writeHosts(const QByteArray& bytes) const { return writeFile(hostsPath(), bytes); }

    int getsOf(const QByteArray& host) const { return browser::getsOf(server, host); }
    bool panelShown() const { return panel->window() && panel->window()->isVisible(); }

    // Waits until the panel holds the keyboard, as it does once it is up
    // for someone to click it. Clicking earlier races the activation that
    // the panel asked for when shown: arriving late, it takes the keyboard
    // back from the browser window that a button has just brought forward.
    bool waitForPanelActive() const
    {
        return waitUntil([this] { return panelShown() && panel->window()->isActiveWindow(); }, hangGuardMs);
    }

    // "Fechar aba" once the panel is up to be clicked; false when it never
    // took the keyboard.
    bool clickCloseTab() const
    {
        if (!waitForPanelActive()) {
            return false;
        }
        panel->view()->closeTabButton()->click();
        return true;
    }

    // Whether the panel stands directly over the browser window of `pid`,
    // on its frame, above it in the window manager's stacking order.
    bool panelCovers(qint64 pid) const
    {
        if (!panelShown()) {
            return false;
        }
        const quint32 own = quint32(panel->window()->winId());
        const QList<X11Workspace::ClientWindow> stack = workspace->clientWindows();
        qsizetype panelAt = -1;
        qsizetype browserAt = -1;
        QRect panelFrame;
        QRect browserFrame;
        for (qsizetype i = 0; i < stack.size(); ++i) {
            const auto& window = stack.at(i);
            if (window.id == own) {
                panelAt = i;
                panelFrame = window.frame;
            } else if (window.pid == quint32(pid) && window.onScreen && window.normal) {
                browserAt = i;
                browserFrame = window.frame;
            }
        }
        return panelAt > browserAt && browserAt >= 0 && panelFrame == browserFrame;
    }

    // Pictures the panel as a person sees it, into `path`: the browser window
    // of `pid` that it covers, with the frame the window manager draws round
    // that window (Firefox's title bar; Chromium draws its own, which the
    // panel covers), cut out of the screen.
    void screenshot(qint64 pid, const QString& path) const
    {
        using namespace Qt::StringLiterals;
        if (!panelShown()) {
            return;
        }
        const auto own = workspace->clientWindow(quint32(panel->window()->winId()));
        if (!own) {
            return;
        }
        QRect area = own->frame;
        for (const auto& window : windowsOf(pid)) {
            if (window.frame == own->frame) {
                area = withFrame(window.id, window.frame);
            }
        }
        const QString crop = u"%1x%2+%3+%4"_s.arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
        QProcess::execute(u"import"_s, { u"-window"_s, u"root"_s, u"-crop"_s, crop, u"+repage"_s, path });
    }

    // The browser's top-level windows on screen, bottom first.
    QList<X11Workspace::ClientWindow> windowsOf(qint64 pid) const
    {
        QList<X11Workspace::ClientWindow> own;
        for (const auto& window : workspace->clientWindows()) {
            if (window.pid == quint32(pid) && window.onScreen && window.normal) {
                own.append(window);
            }
        }
        return own;
    }

    // The active window and the windows on screen, with their processes.
    std::string frontWindows() const
    {
        std::string text = "active " + std::to_string(workspace->activeWindow().value_or(0)) + ", this process "
            + std::to_string(QCoreApplication::applicationPid()) + ";";
        for (const auto& window : workspace->clientWindows()) {
            text += " " + std::to_string(window.id) + " pid " + std::to_string(window.pid)
                + (window.onScreen ? "" : " (off)") + " " + workspace->windowTitle(window.id).toStdString() + ";";
        }
        return text;
    }

    // Whether the panel stays away for `ms` (sampled as the scan runs).
    bool panelStaysAway(int ms) const
    {
        return !waitUntil([this] { return panelShown(); }, ms);
    }

    // Whether a window of another process is titled after the blocked page.
    bool browserTitledBlocked() const
    {
        for (const auto& window : workspace->clientWindows()) {
            if (window.pid != quint32(QCoreApplication::applicationPid())
                && workspace->windowTitle(window.id).startsWith(QStringLiteral("blocked.test"))) {
                return true;
            }
        }
        return false;
    }

    // Runs `open` (which opens the blocked page in a new tab) and answers
    // how long after the server sent the page the panel was up (ms), or -1;
    // with `coverOf`, the browser's process, how long until it stood over
    // that browser's window, on its frame and above it in the stacking
    // order. `titled` is set to how long after the page was served the
    // browser titled its window after it: the browser's own pace in this
    // run, which the shield cannot beat (-1 if it never did). The waits only
    // guard against a hang: how long the panel took is for the caller to
    // bound, against that pace.
    qint64 openBlockedPage(const std::function<void()>& open, qint64* titled = nullptr, qint64 coverOf = 0)
    {
        const int before = getsOf("blocked.test");
        QElapsedTimer clock;
        clock.start();
        qint64 served = -1;
        qint64 titledAt = -1;
        QMetaObject::Connection watch
            = QObject::connect(&server, &kestravin::test::LoopbackHttpServer::requestReceived, [&, before] {
                  if (served < 0 && getsOf("blocked.test") > before) {
                      served = clock.elapsed();
                  }
              });
        const auto noteTitle = [&] {
            if (titled && titledAt < 0 && browserTitledBlocked()) {
                titledAt = clock.elapsed();
            }
        };
        open();
        const bool shown = waitUntil(
            [&] {
                noteTitle();
                return coverOf > 0 ? panelCovers(coverOf) : panelShown();
            },
            kestravin::test::hangGuardMs);
        const qint64 shownAt = clock.elapsed();
        // The address bar may name the page before its request goes out:
        // a panel up before the page was served counts as 0.
        waitUntil(
            [&] {
                noteTitle();
                return served >= 0 && (!titled || titledAt >= 0);
            },
            kestravin::test::hangGuardMs);
        QObject::disconnect(watch);
        if (titled) {
            *titled = titledAt < 0 || served < 0 ? -1 : std::max<qint64>(0, titledAt - served);
        }
        if (!shown || served < 0) {
            std::fprintf(stderr, "no panel (shown %d, served %lld); in front: %s\n", int(shown),
                static_cast<long long>(served), frontWindows().c_str());
            return -1;
        }
        return std::max<qint64>(0, shownAt - served);
    }

    QTemporaryDir dir;
    kestravin::test::LoopbackHttpServer server;
    AtspiTree tree;
    AtspiTree shieldTree;
    AtspiEvents events;
    ThreadShieldReads reads;
    CountedKeys keys;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<X11BrowserWindows> windows;
    std::unique_ptr<ShieldPanel> panel;
    std::unique_ptr<DesktopBrowserShield> shield;
    int beeps = 0;
};

// Asks the window manager to maximise a client window (EWMH, as a pager
// would); in BrowserEndToEndMain.cpp, away from the X11 headers' macros.
void maximise(quint32 window);

// Two maximised windows of one browser, the same size in the same place:
// "Fechar aba" closes the blocked tab of the covered one, every round, and
// the panel does not come back over the twin. `windows` lists the browser's
// windows on screen, `allTabs` counts the tabs of all of them; `openWindow`
// opens a second window on an allowed page, `openBlocked` the blocked page in
// a new tab of the window in front.
inline void closeTheCoveredTwin(ShieldRig& rig, const std::function<QList<X11Workspace::ClientWindow>()>& windows,
    const std::function<int()>& allTabs, const std::function<void()>& openWindow,
    const std::function<void()>& openBlocked)
{
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return windows().size() == 2; }, hangGuardMs));
    for (const auto& window : windows()) {
        maximise(window.id);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto both = windows();
            return both.size() == 2 && both.at(0).frame == both.at(1).frame;
        },
        hangGuardMs))
        << "the windows are not twins";
    const qint64 pid = windows().value(0).pid;
    rig.shield->start();
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE(round);
        const std::string tabsBefore = tabsText(rig.tree, pid);
        openBlocked();
        ASSERT_TRUE(waitUntil([&] { return allTabs() == 3; }, hangGuardMs));
        const std::string tabsOpened = tabsText(rig.tree, pid);
        // The browser may open the tab in the twin that is not in front
        // (Firefox now and then), or behind the tab in front (Firefox on a
        // busy machine): a person brings that window forward, or clicks the
        // tab.
        std::optional<quint32> blockedWindow;
        QElapsedTimer looking;
        looking.start();
        bool clicked = false;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& window : windows()) {
                    const auto info = rig.windows->windowInfo(WindowRef::x11(window.id));
                    if (info && info->title.startsWith(QStringLiteral("blocked.test"))) {
                        blockedWindow = window.id;
                    }
                }
                if (!blockedWindow && !clicked && looking.elapsed() > 3000) {
                    clicked = pressTabOf(rig.tree, pid, QStringLiteral("blocked.test"));
                }
                return blockedWindow.has_value();
            },
            hangGuardMs))
            <<
            [&] {
                std::string titles;
                for (const auto& window : windows()) {
                    const auto info = rig.windows->windowInfo(WindowRef::x11(window.id));
                    titles += (info ? info->title.toStdString() : std::string("?")) + "; ";
                }
                return titles + "tabs before " + tabsBefore + "opened " + tabsOpened + "now " + tabsText(rig.tree, pid)
                    + (clicked ? "pressed; " : "") + "pages served " + std::to_string(rig.getsOf("blocked.test"));
            }();
        if (rig.workspace->activeWindow() != blockedWindow) {
            rig.workspace->activateWindow(*blockedWindow);
        }
        ASSERT_TRUE(waitUntil([&] { return rig.panelShown(); }, hangGuardMs)) << "no panel over the blocked page";
        // The panel may come before the page was served (the bar names it).
        ASSERT_TRUE(waitUntil([&] { return rig.getsOf("blocked.test") > round; }, hangGuardMs));
        const int gets = rig.getsOf("blocked.test");
        ASSERT_TRUE(rig.clickCloseTab());
        ASSERT_TRUE(waitUntil([&] { return allTabs() == 2; }, hangGuardMs)) << "the tab was not closed";
        EXPECT_TRUE(waitUntil([&] { return !rig.panel->exists(); }, hangGuardMs));
        EXPECT_TRUE(rig.panelStaysAway(1500)) << "the panel came back over the twin";
        EXPECT_EQ(windows().size(), 2);
        EXPECT_EQ(rig.getsOf("blocked.test"), gets);
    }
    EXPECT_EQ(rig.beeps, 0);
    EXPECT_EQ(rig.keys.sent, 0) << "a tab was closed by a key, not its close button";
}

// Three blocked tabs in one window, closed one after another through the
// panel: every press of "Fechar aba" closes the tab in front and no other,
// and the blocked tab that comes to the front after it is covered and closed
// in turn. The first two tabs show the same address, so the tab in front
// after the second close shows the very page the panel covered; the tabs'
// elements tell them apart. The browser's focused window shows one allowed
// tab at the start; `openBlocked(path)` opens that path of blocked.test in a
// new tab in front.
inline void closeBlockedTabsInTurn(
    ShieldRig& rig, qint64 pid, const std::function<void(const QString& path)>& openBlocked)
{
    using namespace Qt::StringLiterals;
    using Address = std::pair<QString, QString>;
    TabStripReader strip(rig.tree, pid);
    const auto tabs = [&strip] { return strip.read(); };
    rig.shield->start();
    const QStringList paths { u"/"_s, u"/"_s, u"/three"_s };
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const auto served = rig.server.requests().size();
        openBlocked(paths.at(i));
        ASSERT_TRUE(waitUntil(
            [&] {
                const Tabs now = tabs();
                return now.size() == i + 2 && now.selected == i + 1;
            },
            hangGuardMs))
            << "tab " << i << " did not open in front: " << tabs().describe();
        // A person looks at a page before opening the next one; a tab put
        // behind while its page still loads may not publish it again.
        ASSERT_TRUE(waitUntil([&] { return rig.server.requests().size() > served; }, hangGuardMs));
        spin(1000);
    }
    ASSERT_TRUE(waitUntil([&] { return rig.panelCovers(pid); }, hangGuardMs)) << "no panel over the blocked tab";
    const int gets = rig.getsOf("blocked.test");
    // The pages in front, last opened first, and at the end the allowed one.
    QList<Address> fronts;
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        fronts.append({ u"blocked.test"_s, paths.at(i) });
    }
    fronts.append({ u"other.test"_s, u"/"_s });
    AddressBar bar(rig.tree, pid);
    for (int left = 3; left > 0; --left) {
        SCOPED_TRACE(left);
        // The tab to close is the last one, in front, showing its page. (A
        // read that timed out leaves tabs out: the tabs are waited for.)
        Tabs before;
        ASSERT_TRUE(waitUntil(
            [&] {
                before = tabs();
                return before.size() == left + 1 && before.selected == left;
            },
            hangGuardMs))
            << "the tabs before the press: " << before.describe();
        const Address covered = fronts.at(3 - left);
        ASSERT_TRUE(waitUntil([&] { return bar.read() == covered; }, hangGuardMs)) << "in front: " << bar.describe();
        const Tabs rest = before.without(before.selected);
        auto closedItsOwn = [&] {
            const Tabs now = tabs();
            return now.elements == rest.elements && now.titles() == rest.titles();
        };

        ASSERT_TRUE(rig.clickCloseTab()) << "the panel never took the keyboard; in front: " << rig.frontWindows();
        ASSERT_TRUE(waitUntil(closedItsOwn, hangGuardMs))
            << "expected " << rest.describe() << ", found " << tabs().describe();
        // Exactly its own tab: no second key follows.
        spin(1000);
        ASSERT_TRUE(waitUntil(closedItsOwn, hangGuardMs)) << "after the close: " << tabs().describe();
        const Address next = fronts.at(4 - left);
        EXPECT_TRUE(waitUntil([&] { return bar.read() == next; }, hangGuardMs)) << "in front: " << bar.describe();
        if (left > 1) {
            ASSERT_TRUE(waitUntil([&] { return rig.panelCovers(pid); }, hangGuardMs))
                << "the blocked tab now in front is not covered";
        }
    }
    EXPECT_TRUE(waitUntil([&] { return !rig.panel->exists(); }, hangGuardMs));
    EXPECT_TRUE(tabs().names.value(0).startsWith(u"other.test"_s));
    EXPECT_EQ(rig.getsOf("blocked.test"), gets) << "a closed page was loaded again";
    EXPECT_EQ(rig.beeps, 0);
    EXPECT_EQ(rig.keys.sent, 0) << "a tab was closed by a key, not its close button";
}

// What a browser goes through with the shield, measured: rounds of the
// blocked page covered and its tab closed ("Fechar aba"), then "Voltar ao
// foco" to the neighbouring tab, then the covered page reloaded once when the
// block is lifted. `tabs` reads the browser's focused window, `openBlocked`
// opens the blocked page in a new tab in front; with KESTRAVIN_SCREENSHOT_DIR
// the first panel is pictured as `screenshot`.
inline void coverCloseGoBackReload(ShieldRig& rig, qint64 pid, const std::function<Tabs()>& tabs,
    const std::function<void()>& openBlocked, const QString& screenshot)
{
    using namespace Qt::StringLiterals;
    rig.shield->start();
    // Scan passes sampled while the browser is in front: the reads' time on
    // their thread and the GUI thread's share; and the panels built.
    QList<qint64> passes;
    QList<qint64> holds;
    QList<qint64> shows;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        passes.append(rig.shield->lastPassMs());
        holds.append(rig.shield->lastHoldMs());
    });
    sampler.start(500);
    QList<qint64> latencies;
    QList<qint64> titles;
    for (int round = 0; round < rounds(); ++round) {
        SCOPED_TRACE(round);
        // A round takes a near-constant time: without a stagger every
        // opening would fall at the same point of the scan's 0.5 s period.
        spin(round * 170 % 500);
        qint64 titled = -1;
        // Timed until the panel stands over the browser window, placed on its
        // frame and stacked above it, not only until it is up somewhere.
        const qint64 latency = rig.openBlockedPage(openBlocked, &titled, pid);
        ASSERT_GE(latency, 0) << "no panel over the blocked page; in front: " << rig.frontWindows();
        ASSERT_GE(titled, 0) << "the browser never titled its window after the blocked page";
        latencies.append(latency);
        titles.append(titled);
        shows.append(rig.shield->lastShowMs());
        EXPECT_EQ(rig.panel->view()->detailLabel()->text(),
            u"blocked.test fica para depois. Quando seu foco terminar, o site abre normalmente."_s);
        if (round == 0 && qEnvironmentVariableIsSet("KESTRAVIN_SCREENSHOT_DIR")) {
            // The panel paints once the window manager has mapped it.
            spin(500);
            rig.screenshot(pid, qEnvironmentVariable("KESTRAVIN_SCREENSHOT_DIR") + u'/' + screenshot);
        }

        // "Fechar aba": the tab goes, and with it the panel; the page asks
        // the server for nothing more. (A browser answers late now and then on
        // a loaded machine, and a read that timed out leaves tabs out: tab
        // counts are waited for.)
        ASSERT_TRUE(waitUntil([&] { return tabs().size() == 2; }, hangGuardMs));
        const int gets = rig.getsOf("blocked.test");
        ASSERT_TRUE(rig.clickCloseTab());
        ASSERT_TRUE(waitUntil([&] { return tabs().size() == 1; }, hangGuardMs)) << "the tab was not closed";
        EXPECT_TRUE(waitUntil([&] { return !rig.panel->exists(); }, hangGuardMs));
        EXPECT_TRUE(waitUntil([&] { return tabs().names.value(0).startsWith(u"other.test"_s); }, hangGuardMs));
        spin(300);
        EXPECT_EQ(rig.getsOf("blocked.test"), gets);
    }
    sampler.stop();
    const Spread latency = spreadOf(latencies);
    printSpread("panel over the browser window after the blocked page was served", latency);
    // Within a second of the browser's own pace: what it took, in this run,
    // to title its window after the page it was served, which a busy
    // machine can stretch to seconds that the shield cannot make up.
    const Spread title = spreadOf(titles);
    printSpread("browser window titled after the blocked page was served", title);
    EXPECT_LT(latency.median, 1000 + title.median);
    printSpread("scan pass, reads on their thread", spreadOf(passes));
    const Spread held = spreadOf(holds);
    printSpread("scan pass, GUI thread held", held);
    EXPECT_LT(held.median, 50);
    printSpread("panel built and shown", spreadOf(shows));

    // "Voltar ao foco" moves to the neighbouring tab.
    ASSERT_GE(rig.openBlockedPage(openBlocked), 0);
    ASSERT_TRUE(rig.waitForPanelActive());
    rig.panel->view()->dismissButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            const Tabs now = tabs();
            return now.size() == 2 && now.selected == 0;
        },
        hangGuardMs))
        << "the neighbouring tab was not selected";
    EXPECT_TRUE(waitUntil([&] { return !rig.panel->exists(); }, hangGuardMs));

    // Freed: the covered page is loaded again, once.
    ASSERT_GE(rig.openBlockedPage(openBlocked), 0);
    ASSERT_TRUE(waitUntil([&] { return tabs().size() == 3; }, hangGuardMs));
    // A few passes over the covered window anchor its tab, which the reload
    // checks, also when a loaded machine made the first search give up.
    spin(1500);
    const int gets = rig.getsOf("blocked.test");
    ASSERT_TRUE(rig.writeHosts(freeHosts));
    EXPECT_TRUE(waitUntil([&] { return rig.getsOf("blocked.test") == gets + 1; }, hangGuardMs))
        << "the page was not reloaded";
    EXPECT_TRUE(waitUntil([&] { return !rig.panel->exists(); }, hangGuardMs));
    spin(1500);
    EXPECT_EQ(rig.getsOf("blocked.test"), gets + 1) << "reloaded more than once";
    EXPECT_EQ(rig.beeps, 0);
    EXPECT_EQ(rig.keys.sent, 0) << "a key went instead of the close or reload button";
}

} // namespace kestravin::test::browser
