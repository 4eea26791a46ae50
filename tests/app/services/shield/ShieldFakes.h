#pragma once

#include "app/platform/ShieldPlatform.h"
#include "app/services/shield/ShieldPanelHost.h"
#include "support/FakeTime.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace kestravin::test {

// An accessibility tree held in memory. Every read costs `readCost` of the
// fake clock, so the searches' deadlines can be reached.
class FakeTree : public AccessibilityTree {
public:
    // One element's answers. `gone` makes the element's reads fail with Gone. `childrenError` and
    // `statesError` make only those two reads fail, with the given error.
    struct Node {
        AxRole role = AxRole::Other;
        QString name, description, identifier, text, url;
        AxStates states;
        std::optional<QRect> extents;
        QList<AxElement> children;
        QStringList actions;
        AxError childrenError = AxError::None;
        AxError statesError = AxError::None;
        bool gone = false;

        // Fills in only the role and the strings; the states, extents, children, actions and
        // errors keep their defaults.
        static Node with(AxRole role, const QString& name = {}, const QString& description = {},
            const QString& text = {}, const QString& url = {})
        {
            Node node;
            node.role = role;
            node.name = name;
            node.description = description;
            node.text = text;
            node.url = url;
            return node;
        }
    };

    // Keeps a reference to the clock, so the FakeTime must outlive the tree.
    explicit FakeTree(FakeTime& time) : m_time(time) { }

    // `enable()` turns the tree on only while `enableWorks` holds, and a tree that is already
    // enabled stays enabled.
    bool enabled = true;
    bool enableWorks = true;
    // Maps a process id to its application element. `focused` maps an application element to its
    // focused window.
    QHash<qint64, AxElement> apps;
    QHash<AxElement, AxElement> focused;
    QHash<AxElement, Node> nodes;
    std::chrono::milliseconds readCost { 0 };
    // A real wait in every read instead, as a slow browser answers; the
    // reads may then come from another thread, and the fake clock stays.
    std::chrono::milliseconds realDelay { 0 };
    // Atomic because, with `realDelay` set, reads may run on another thread.
    std::atomic<int> reads = 0;
    // Run at every read, to change the desktop while the tree is read.
    std::function<void()> onRead;
    // Every `children` call is recorded here, including those that fail.
    QList<AxElement> childReads;
    QList<AxElement> pressed;
    // The elements whose named action was performed; an element acts when
    // its node lists one of the names asked for.
    QList<AxElement> acted;

    // Every element shares the bus name ":1.7" and differs only by its path. `nodes[*parent]`
    // creates an empty node if the parent was never added. Adding the same path twice replaces the
    // node, but appends the child to its parent a second time.
    AxElement add(const QString& path, Node node, const std::optional<AxElement>& parent = std::nullopt)
    {
        const AxElement element { QStringLiteral(":1.7"), path };
        nodes.insert(element, std::move(node));
        if (parent) {
            nodes[*parent].children.append(element);
        }
        return element;
    }
    Node& at(const AxElement& element) { return nodes[element]; }

    bool isEnabled() override { return enabled; }
    bool enable() override
    {
        enabled = enabled || enableWorks;
        return enabled;
    }
    std::optional<AxElement> application(qint64 pid) override
    {
        // A pid that is not listed still costs a read.
        tick();
        return apps.contains(pid) ? std::optional(apps.value(pid)) : std::nullopt;
    }
    AxRead<AxElement> focusedWindow(const AxElement& app, const WindowHint& = {}) override
    {
        tick();
        // An application with no focused window fails with NoValue, not Gone.
        if (!focused.contains(app)) {
            return AxRead<AxElement>::fail(AxError::NoValue);
        }
        return { focused.value(app) };
    }
    AxRead<AxRole> role(const AxElement& e) override
    {
        return read<AxRole>(e, [](const Node& n) { return n.role; });
    }
    AxRead<AxChildren> children(const AxElement& e, int limit) override
    {
        childReads.append(e);
        tick();
        const auto it = nodes.constFind(e);
        if (it == nodes.constEnd() || it->gone) {
            return AxRead<AxChildren>::fail(AxError::Gone);
        }
        if (it->childrenError != AxError::None) {
            return AxRead<AxChildren>::fail(it->childrenError);
        }
        // Returns at most `limit` children, together with the full count. For example, a node with
        // 5 children and a limit of 2 gives the first two and the count 5.
        return { AxChildren {
            it->children.first(std::min<qsizetype>(limit, it->children.size())), int(it->children.size()) } };
    }
    AxRead<QString> name(const AxElement& e) override
    {
        return read<QString>(e, [](const Node& n) { return n.name; });
    }
    AxRead<QString> description(const AxElement& e) override
    {
        return read<QString>(e, [](const Node& n) { return n.description; });
    }
    AxRead<QString> identifier(const AxElement& e) override
    {
        return read<QString>(e, [](const Node& n) { return n.identifier; });
    }
    AxRead<QString> text(const AxElement& e) override
    {
        return read<QString>(e, [](const Node& n) { return n.text; });
    }
    AxRead<AxStates> states(const AxElement& e) override
    {
        const auto it = nodes.constFind(e);
        // The forced error is checked before the node's existence, so it wins even over `gone`.
        if (it != nodes.constEnd() && it->statesError != AxError::None) {
            tick();
            return AxRead<AxStates>::fail(it->statesError);
        }
        return read<AxStates>(e, [](const Node& n) { return n.states; });
    }
    AxRead<QString> documentUrl(const AxElement& e) override
    {
        const auto it = nodes.constFind(e);
        // An empty URL reads as NoValue. An element that is not in the tree still falls through to
        // Gone.
        if (it != nodes.constEnd() && it->url.isEmpty()) {
            tick();
            return AxRead<QString>::fail(AxError::NoValue);
        }
        return read<QString>(e, [](const Node& n) { return n.url; });
    }
    AxRead<QRect> extents(const AxElement& e) override
    {
        const auto it = nodes.constFind(e);
        // Checking for missing extents here keeps the lambda below from dereferencing an empty
        // optional. An element that is not in the tree fails with Gone before the lambda runs.
        if (it != nodes.constEnd() && !it->extents) {
            tick();
            return AxRead<QRect>::fail(AxError::NoValue);
        }
        return read<QRect>(e, [](const Node& n) { return *n.extents; });
    }
    // Costs no read and succeeds for any element, even one that is not in the tree.
    bool press(const AxElement& e) override
    {
        pressed.append(e);
        return true;
    }
    bool act(const AxElement& e, const QStringList& names) override
    {
        tick();
        const auto it = nodes.constFind(e);
        // Fails for an element that is unknown or gone, or whose node lists none of the asked-for
        // names.
        if (it == nodes.constEnd() || it->gone || std::none_of(names.cbegin(), names.cend(), [&it](const QString& n) {
                return it->actions.contains(n);
            })) {
            return false;
        }
        acted.append(e);
        // `onAct` runs only after the element has been recorded in `acted`, so the reaction
        // already sees it there.
        if (onAct) {
            onAct(e);
        }
        return true;
    }
    // Run when an action is performed, to let the fake browser react.
    std::function<void(const AxElement&)> onAct;

private:
    // Counts the read and runs `onRead` before the cost is paid. A real delay replaces the fake
    // clock's advance, so the two never add up.
    void tick()
    {
        ++reads;
        if (onRead) {
            onRead();
        }
        if (realDelay > std::chrono::milliseconds(0)) {
            std::this_thread::sleep_for(realDelay);
        } else {
            m_time.advance(readCost);
        }
    }
    // The shared path for plain reads: it pays the cost, fails with Gone for an unknown or gone
    // element, and otherwise applies `get` to the node.
    template <typename T, typename F> AxRead<T> read(const AxElement& e, F get)
    {
        tick();
        const auto it = nodes.constFind(e);
        if (it == nodes.constEnd() || it->gone) {
            return AxRead<T>::fail(AxError::Gone);
        }
        return { get(*it) };
    }

    FakeTime& m_time;
};

// The desktop's windows and processes, answered straight from the fields below.
class FakeWindows : public BrowserWindows {
public:
    bool available = true;
    std::optional<FrontApp> front;
    qint64 own = 1;
    QSet<qint64> running;
    // Keyed by `RunningApp::id`, not by pid.
    QSet<quint64> terminated;
    // Whether the desktop places windows (X11) or not (Wayland).
    bool placing = true;
    // The process's window found by its geometry, or the one last active.
    QHash<qint64, WindowRef> windowOfPid;
    // The windows that exist, with their processes.
    QHash<WindowRef, qint64> windowPids;
    std::optional<WindowRef> active;
    // Whether activating a window makes it active (a window manager that
    // refuses leaves it as it was).
    bool activationWorks = true;
    std::vector<WindowRef> activations;
    std::vector<quint64> appActivations, hides;
    // What the browser process was started with.
    std::optional<Started> started;

    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return available ? QString() : QStringLiteral("no X display"); }
    std::optional<FrontApp> frontmost() const override { return front; }
    qint64 ownPid() const override { return own; }
    bool isRunning(qint64 pid) const override { return running.contains(pid); }
    bool isTerminated(const RunningApp& app) const override { return terminated.contains(app.id); }
    bool placesWindows() const override { return placing; }
    // Ignores the geometry argument and looks up by pid alone.
    std::optional<WindowRef> windowOf(qint64 pid, const std::optional<QRect>&) const override
    {
        return windowOfPid.contains(pid) ? std::optional(windowOfPid.value(pid)) : std::nullopt;
    }
    std::optional<WindowInfo> windowInfo(WindowRef window) const override
    {
        if (!windowPids.contains(window)) {
            return std::nullopt;
        }
        // Every known window reports the frame 0,0,800,600 while placing, and no frame otherwise.
        return WindowInfo { windowPids.value(window), placing ? std::optional(QRect(0, 0, 800, 600)) : std::nullopt,
            true, QString() };
    }
    std::optional<WindowRef> activeWindow() const override { return active; }
    // Gives the same answer for every pid.
    std::optional<Started> startOf(qint64) const override { return started; }
    void activateWindow(WindowRef window) override
    {
        // Every request is recorded, including those the window manager refuses.
        activations.push_back(window);
        if (activationWorks) {
            active = window;
        }
    }
    void activate(const RunningApp& app) override { appActivations.push_back(app.id); }
    void hide(const RunningApp& app) override { hides.push_back(app.id); }
    // A fixed 1920x1080 screen at the origin.
    std::optional<QRect> screen() const override { return QRect(0, 0, 1920, 1080); }
};

class FakeKeys : public KeySender {
public:
    std::vector<ShieldKey> sent;
    // Run when a key goes out, to let the fake browser react.
    std::function<void(ShieldKey)> onSend;
    // Always reports success. `onSend` runs after the key has been recorded in `sent`.
    bool send(ShieldKey key) override
    {
        sent.push_back(key);
        if (onSend) {
            onSend(key);
        }
        return true;
    }
};

// `exists()` depends only on `content`. Closing clears the content but keeps the frame and the
// counters.
class FakePanel : public ShieldPanelHost {
public:
    std::optional<Content> content;
    std::optional<QRect> shownFrame;
    QRect current;
    int shows = 0;
    int raises = 0;
    std::vector<WindowRef> glued;
    int orderedOut = 0;
    QStringList folgaFailures;

    void show(const Content& c, const std::optional<QRect>& frame) override
    {
        content = c;
        shownFrame = frame;
        // A show without a frame places the panel at 680,320 with size 560x440.
        current = frame.value_or(QRect(680, 320, 560, 440));
        ++shows;
    }
    void close() override { content.reset(); }
    void showFolgaFailure(const QString& why) override { folgaFailures << why; }
    bool exists() const override { return content.has_value(); }
    QRect frame() const override { return current; }
    void setFrame(const QRect& frame) override { current = frame; }
    void raiseFloating() override { ++raises; }
    void glueAbove(WindowRef window) override { glued.push_back(window); }
    void orderOut() override { ++orderedOut; }
};

} // namespace kestravin::test
