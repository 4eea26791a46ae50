#pragma once

// The browser shield over an accessibility tree, desktop, key sender and
// panel held in memory, with a fake clock; shared by the shield's test files.

#include "ShieldFakes.h"
#include "app/services/shield/DesktopBrowserShield.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace kestravin::test {

using namespace Qt::StringLiterals;

inline constexpr qint64 browserPid = 4242;
inline const WindowRef browserWindow = WindowRef::x11(0x400001);
// A window of another application (the panel's, say).
inline const WindowRef otherWindow = WindowRef::x11(0x99);

inline const QByteArray blockingHosts = "127.0.0.1 localhost\n"
                                        "# Kestravin START - DO NOT EDIT THIS SECTION\n"
                                        "127.0.0.1 www.youtube.com\n"
                                        "127.0.0.1 blocked.test\n"
                                        "# Kestravin END\n";
inline const QByteArray freeHosts = "127.0.0.1 localhost\n";

inline FrontApp frontApp(quint64 id, const QString& identity, qint64 pid)
{
    FrontApp front;
    front.app.id = id;
    front.app.desktopFileId = identity;
    front.pid = pid;
    front.identity = identity;
    return front;
}
inline FrontApp chromium()
{
    return frontApp(7, u"chromium"_s, browserPid);
}
inline FrontApp editor()
{
    return frontApp(9, u"org.gnome.gedit"_s, 555);
}

// A browser window as Chromium publishes it: a tool bar with the address
// field, a tab list, and the page's document.
struct Browser {
    AxElement app, window, field, tabList, web;
    QList<AxElement> tabs;
};

class BrowserShieldTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeHosts(blockingHosts);
        windows.running.insert(browserPid);
        windows.windowOfPid.insert(browserPid, browserWindow);
        windows.windowPids.insert(browserWindow, browserPid);
        windows.active = browserWindow;
        windows.front = chromium();
    }

    void writeHosts(const QByteArray& bytes)
    {
        QFile file(hostsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QString hostsPath() const { return dir.filePath(u"hosts"_s); }
    QString logPath() const { return dir.filePath(u"state/Kestravin/shield.log"_s); }
    QString settingsPath() const { return dir.filePath(u"settings.ini"_s); }
    QVariant setting(const QString& key) const { return QSettings(settingsPath(), QSettings::IniFormat).value(key); }
    void store(const QString& key, const QVariant& value)
    {
        QSettings(settingsPath(), QSettings::IniFormat).setValue(key, value);
    }

    DesktopBrowserShield& shield(ShieldReads& reads = ShieldReads::inlineReads())
    {
        if (!m_shield) {
            DesktopBrowserShield::Collaborators c;
            c.capture = [this](const QString& event, const QMap<QString, QString>& properties) {
                events.append({ event, properties });
            };
            c.useFolga = [this](QObject*, std::function<void(const std::optional<QString>&)> done) {
                done(folgaWorks ? std::nullopt : std::optional<QString>(folgaRefusal));
            };
            c.alertSound = [this] { ++beeps; };
            c.focusEnd = [] { return std::nullopt; };
            c.askOrla = [this](const QString& host, const QString& address) { asked.append({ host, address }); };
            m_shield = std::make_unique<DesktopBrowserShield>(tree, windows, keys, panel, time, time,
                DesktopBrowserShield::Environment { hostsPath(), logPath(), settingsPath() }, std::move(c), reads);
        }
        return *m_shield;
    }

    Browser makeBrowser(int tabCount, std::optional<int> selected, const QString& url, const QString& title)
    {
        Browser b;
        b.app = tree.add(u"/app"_s, FakeTree::Node::with(AxRole::Application));
        b.window = tree.add(u"/win"_s, FakeTree::Node::with(AxRole::Window, title), b.app);
        tree.at(b.window).extents = QRect(0, 0, 1200, 800);
        const AxElement bar = tree.add(u"/bar"_s, FakeTree::Node::with(AxRole::Other), b.window);
        b.tabList = tree.add(u"/tabs"_s, FakeTree::Node::with(AxRole::TabList), bar);
        for (int i = 0; i < tabCount; ++i) {
            FakeTree::Node tab = FakeTree::Node::with(AxRole::Tab);
            tab.states.selected = selected == i;
            b.tabs.append(tree.add(u"/tab/"_s + QString::number(i), tab, b.tabList));
        }
        b.field = tree.add(
            u"/field"_s, FakeTree::Node::with(AxRole::TextField, {}, u"Address and search bar"_s, displayed(url)), bar);
        b.web = tree.add(u"/web"_s, FakeTree::Node::with(AxRole::WebArea, title, {}, {}, url), b.window);
        tree.apps.insert(browserPid, b.app);
        tree.focused.insert(b.app, b.window);
        return b;
    }

    // A tab of `b` comes to the front: its document (`name` and `url`, both
    // empty while it loads) replaces the window's, the address bar reads
    // `field` and the window is titled `title`.
    AxElement showTab(const Browser& b, const QString& path, const QString& name, const QString& url,
        const QString& field, const QString& title)
    {
        tree.nodes[b.window].children.removeIf(
            [this](const AxElement& child) { return tree.at(child).role == AxRole::WebArea; });
        tree.at(b.field).text = field;
        tree.at(b.window).name = title;
        return tree.add(path, FakeTree::Node::with(AxRole::WebArea, name, {}, {}, url), b.window);
    }

    // The buttons of a browser's tree: every tab's own close button, named
    // and pressed as the browser does (`depth` 2 puts it inside a part of the
    // tab), and the tool bar's reload button.
    struct Buttons {
        QList<AxElement> close;
        AxElement reload;
    };
    Buttons addButtons(const Browser& b, const QString& closeName, const QString& action, int depth = 1)
    {
        Buttons buttons;
        for (int i = 0; i < b.tabs.size(); ++i) {
            AxElement holder = b.tabs.at(i);
            if (depth > 1) {
                holder = tree.add(u"/tab/%1/part"_s.arg(i), FakeTree::Node::with(AxRole::Other), holder);
            }
            FakeTree::Node close = FakeTree::Node::with(AxRole::Button, closeName);
            close.actions = { action, u"showContextMenu"_s };
            buttons.close.append(tree.add(u"/tab/%1/close"_s.arg(i), close, holder));
        }
        FakeTree::Node reload = FakeTree::Node::with(AxRole::Button, u"Reload"_s);
        reload.actions = { action };
        buttons.reload = tree.add(u"/reload"_s, reload, b.window);
        return buttons;
    }

    // The address as the address bar shows it: without "https://".
    static QString displayed(const QString& url) { return url.startsWith(u"https://"_s) ? url.mid(8) : url; }

    void navigate(const Browser& b, const QString& url, const QString& title)
    {
        tree.at(b.field).text = displayed(url);
        tree.at(b.web).url = url;
        tree.at(b.window).name = title;
        tree.at(b.web).name = title;
    }

    QTemporaryDir dir;
    FakeTime time;
    FakeTree tree { time };
    FakeWindows windows;
    FakeKeys keys;
    FakePanel panel;
    bool folgaWorks = true;
    const QString folgaRefusal = u"Não foi possível usar a folga sem conexão. O bloqueio foi mantido."_s;
    int beeps = 0;
    QList<QPair<QString, QMap<QString, QString>>> events;
    QList<QPair<QString, QString>> asked;
    std::optional<ThreadShieldReads> threadReads;
    std::unique_ptr<DesktopBrowserShield> m_shield;
};

} // namespace kestravin::test
