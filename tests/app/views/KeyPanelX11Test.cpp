// The covering panel and the approval guide on a real X server (Xvfb with
// openbox): the app blocker on the X11 workspace hides a listed app and covers
// it with the panel, which must be centred, above everything, on every
// desktop and holding the keyboard.
#include "app/platform/linux/x11/X11Workspace.h"
#include "app/services/appblocker/AppBlocker.h"
#include "app/views/blocker/AppBlockView.h"
#include "app/views/blocker/ApprovalGuide.h"
#include "app/views/blocker/FloatingPanel.h"
#include "app/views/blocker/KeyPanel.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandShapes.h"
#include "support/EventLoop.h"
#include "support/XApplicationMain.h"
#include "support/XDisplay.h"
#include "support/XTestClient.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;
using kestravin::test::writeDesktopEntry;
using kestravin::test::XDisplay;
using kestravin::test::XTestClient;
using kestravin::test::XTestClients;

namespace kestravin {
namespace {

// How long a window manager may take to change a window's state on a loaded
// machine running sanitizer builds in parallel.
constexpr int stateWaitMs = 15000;

// Polls `done` through the shared test helper until it holds or `timeoutMs` passes, and returns
// whether it held. A predicate that never holds turns it into a plain wait that keeps events
// flowing.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    return kestravin::test::waitUntil(done, timeoutMs);
}

// The test's own view of the display, beside the application's connection.
class XProbe {
public:
    explicit XProbe(const QString& display)
    {
        // A connection of the test's own to the same display, so properties are read as the X
        // server and window manager hold them, apart from the application's connection. The root
        // of the first screen is where the window manager publishes its active window and stacking
        // list.
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XProbe() { xcb_disconnect(m_c); }

    xcb_atom_t atom(const char* name) const
    {
        // only_if_exists is 0, so an unknown name is created rather than refused; a failed reply
        // yields XCB_ATOM_NONE. XCB replies are malloc'd, hence std::free.
        auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    QList<quint32> cardinals(quint32 window, const char* property) const
    {
        QList<quint32> values;
        // Reads up to 1024 32-bit units of any type from offset 0. Only format-32 properties yield
        // values, so a missing property, or one of 8- or 16-bit format, gives an empty list.
        auto* reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            // The value length is in bytes, so dividing by 4 gives the number of 32-bit items.
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i) {
                values.append(data[i]);
            }
        }
        std::free(reply);
        return values;
    }

    bool hasState(quint32 window, const char* state) const
    {
        return cardinals(window, "_NET_WM_STATE").contains(atom(state));
    }
    // Above the others and on every virtual desktop: window managers say the latter
    // with the sticky state, or (openbox) with the desktop 0xFFFFFFFF.
    bool floatsOnEveryVirtualDesktop(quint32 window) const
    {
        // The desktop list must be exactly the one value 0xFFFFFFFF; a window with no
        // _NET_WM_DESKTOP gives an empty list and counts as not sticky.
        return hasState(window, "_NET_WM_STATE_ABOVE")
            && (hasState(window, "_NET_WM_STATE_STICKY")
                || cardinals(window, "_NET_WM_DESKTOP") == QList<quint32> { 0xFFFFFFFF });
    }
    quint32 activeWindow() const
    {
        const QList<quint32> active = cardinals(m_root, "_NET_ACTIVE_WINDOW");
        return active.isEmpty() ? 0 : active.first();
    }
    // The topmost managed window.
    quint32 topWindow() const
    {
        const QList<quint32> stacking = cardinals(m_root, "_NET_CLIENT_LIST_STACKING");
        // _NET_CLIENT_LIST_STACKING runs from bottom to top, so the last entry is the topmost
        // window; 0 when the property is absent.
        return stacking.isEmpty() ? 0 : stacking.last();
    }
    // The window's rectangle on the screen.
    QRect geometry(quint32 window) const
    {
        // Geometry's x and y are relative to the parent, which under a reparenting window manager
        // is the frame, so the window's origin is translated into root coordinates instead. The
        // result is an empty QRect if either request fails.
        auto* translated
            = xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr);
        auto* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        QRect rect;
        if (translated && geometry) {
            rect = QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
        }
        std::free(translated);
        std::free(geometry);
        return rect;
    }
    QSize screenSize() const
    {
        // Taken from the connection's setup data, so it is the size at connect time.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        return QSize(screen->width_in_pixels, screen->height_in_pixels);
    }
    // Asks the window manager to make `window` full-screen, as a player would.
    void makeFullScreen(quint32 window) const
    {
        // An EWMH state request: data32[0] = 1 adds the state, [1] names it, [2] = 0 means no
        // second state, and [3] = 1 marks the source as an ordinary application.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_WM_STATE");
        event.data.data32[0] = 1;
        event.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
        event.data.data32[3] = 1;
        // Sent to the root with the substructure masks so that the window manager receives it. The
        // flush pushes it out at once, since no reply is awaited to force a round trip.
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
        xcb_flush(m_c);
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
};

// Blocker inputs held by the test: only `blocking` and `list` vary. Browser features are off and
// there is no session end or schedule, so only the focus switch and the list decide what is
// blocked.
class FocusInputs : public AppBlockerInputs {
public:
    bool blocking = false;
    QList<BlockedApp> list;
    bool isBlocking() const override { return blocking; }
    bool browserSyncEnabled() const override { return false; }
    bool browserFocusEnabled() const override { return false; }
    QList<BlockedApp> blockedApps() const override { return list; }
    std::optional<QDateTime> sessionEndTime() const override { return std::nullopt; }
    std::optional<QDateTime> scheduleNextDeactivation() const override { return std::nullopt; }
};

class KeyPanelX11Test : public ::testing::Test {
protected:
    QTemporaryDir data;
    std::unique_ptr<XProbe> x;
    std::unique_ptr<X11Workspace> workspace;
    FocusInputs inputs;
    KeyPanel panel;
    std::unique_ptr<AppBlocker> blocker;
    QList<RunningApp> launched, terminated;
    XTestClients clients;

    void SetUp() override
    {
        // The probe connects to the same display that the application's workspace is given below.
        x = std::make_unique<XProbe>(test::applicationDisplay().name());
        const QString apps = data.filePath(u"applications"_s);
        QDir().mkpath(apps);
        // Each entry ties a window class (StartupWMClass) to an id and a name. Chat's name,
        // Bate-papo, is what the panel's title shows later.
        entry(apps, u"org.example.Chat"_s, u"Name=Bate-papo\nStartupWMClass=ChatWindow\nExec=chat\n"_s);
        entry(apps, u"org.example.Editor"_s, u"Name=Editor\nStartupWMClass=EditorWindow\nExec=editor\n"_s);
        workspace = std::make_unique<X11Workspace>(DesktopEntryIndex({ apps }),
            X11Workspace::Options { test::applicationDisplay().name(), u"com.kestravin.app"_s });
        // Asserting in SetUp ends the test at once, with the workspace's reason, when X11 is not
        // usable.
        ASSERT_TRUE(workspace->isAvailable()) << workspace->unavailableReason().toStdString();
        QObject::connect(
            workspace.get(), &Workspace::applicationLaunched, [this](const RunningApp& app) { launched.append(app); });
        QObject::connect(workspace.get(), &Workspace::applicationTerminated,
            [this](const RunningApp& app) { terminated.append(app); });
        // Only Chat is listed; Editor is the unlisted app the user is led back to.
        inputs.list = { BlockedApp(u"org.example.Chat"_s, u"Chat"_s) };
        // Built here but not started, so each test decides whether it runs.
        blocker = std::make_unique<AppBlocker>(
            *workspace, inputs, panel, u"com.kestravin.app"_s, AppBlocker::Collaborators {});
    }

    void TearDown() override
    {
        // The blocker was built from workspace, inputs and panel, so it is released before them.
        // Clients go before the workspace that watches their windows.
        blocker.reset();
        panel.hide();
        clients.clear();
        workspace.reset();
    }

    static void entry(const QString& dir, const QString& id, const QString& body)
    {
        ASSERT_TRUE(writeDesktopEntry(dir, id, body));
    }

    XTestClient* launch(const QStringList& arguments)
    {
        return clients.launch(test::applicationDisplay().name(), arguments);
    }

    void setFocus(bool on)
    {
        inputs.blocking = on;
        // The field is set before the signal, so anything reading the inputs in response sees the
        // new value.
        Q_EMIT inputs.focusInputsChanged();
    }

    bool isFront(quint64 id) const
    {
        const auto front = workspace->frontmostApplication();
        // False when nothing is frontmost.
        return front && front->id == id;
    }

    quint32 panelWindow() const { return panel.window() ? quint32(panel.window()->winId()) : 0; }

    // Where the screenshot for the docs goes, when asked for: `area` of the
    // screen, as the X server shows it.
    static void screenshot(const QString& name, const QRect& area)
    {
        // Screenshots are taken only when the variable is set. ImageMagick's import grabs the root
        // window and crops it to WxH+X+Y; for a 300×200 area at (10, 20) that is "300x200+10+20".
        // +repage drops the crop's page offset. The exit code is ignored, so a missing tool never
        // fails the test.
        const QString dir = qEnvironmentVariable("KESTRAVIN_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            const QString crop = u"%1x%2+%3+%4"_s.arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
            QProcess::execute(
                u"import"_s, { u"-window"_s, u"root"_s, u"-crop"_s, crop, u"+repage"_s, dir + u'/' + name });
        }
    }
};

TEST_F(KeyPanelX11Test, AListedAppIsCoveredByAPanelAboveAFullScreenWindow)
{
    // Started before any launch, so the editor's launch is seen and recorded in `launched`.
    blocker->start();
    XTestClient* editorClient = launch({ u"--class"_s, u"editor,EditorWindow"_s });
    ASSERT_TRUE(waitFor([&] { return !launched.isEmpty() && isFront(launched.last().id); }));
    const RunningApp editor = launched.last();
    // A full-screen window below means the panel must rise above even that.
    x->makeFullScreen(editorClient->window());
    ASSERT_TRUE(waitFor([&] { return x->hasState(editorClient->window(), "_NET_WM_STATE_FULLSCREEN"); }));

    setFocus(true);
    XTestClient* chat = launch({ u"--class"_s, u"chat,ChatWindow"_s });
    // A positive result means the listed Chat window was minimised after focus turned on.
    EXPECT_GT(chat->waitForState(u"iconic"_s, stateWaitMs), 0);

    // The panel holds the keyboard, above everything, on every virtual desktop.
    ASSERT_TRUE(waitFor([&] { return panel.isVisible() && x->activeWindow() == panelWindow(); }));
    ASSERT_TRUE(waitFor([&] { return x->floatsOnEveryVirtualDesktop(panelWindow()); }));
    EXPECT_TRUE(waitFor([&] { return x->topWindow() == panelWindow(); }));
    // The title is built from the desktop entry's Name, not the id's last part.
    EXPECT_EQ(panel.view()->titleLabel()->text(), u"Bate-papo fica para depois."_s);

    // Centred on the screen, as wide as the card.
    QRect placed;
    const QSize screen = x->screenSize();
    // One pixel of slack, because halving an odd size rounds.
    const bool centred = waitFor([&] {
        placed = x->geometry(panelWindow());
        return std::abs(placed.center().x() - screen.width() / 2) <= 1
            && std::abs(placed.center().y() - screen.height() / 2) <= 1;
    });
    EXPECT_TRUE(centred) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    EXPECT_EQ(placed.width(), AppBlockView::cardWidth);
    // An 80 by 60 pixel margin round the panel, so the screenshots show its surroundings.
    const QRect around = placed.adjusted(-80, -60, 80, 60);
    screenshot(u"app-block-panel-light.png"_s, around);
    // Cut to the card's shape on a server without a compositor, its edge
    // (the border drawn half a pixel inside) lies whole inside the shape.
    if (!panel.window()->testAttribute(Qt::WA_TranslucentBackground)) {
        const QRegion shape = panel.window()->mask();
        QImage border(placed.size(), QImage::Format_ARGB32_Premultiplied);
        border.fill(Qt::transparent);
        {
            QPainter painter(&border);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::black, 1.0));
            painter.drawPath(BrandShapes::strokeInside(QRectF(QPointF(), QSizeF(placed.size())), 28.0, 1.0));
        }
        int cut = 0;
        for (int row = 0; row < border.height(); ++row) {
            for (int column = 0; column < border.width(); ++column) {
                // Counts border pixels (alpha above 0) that fall outside the window mask; any such
                // pixel would be clipped away on screen.
                cut += qAlpha(border.pixel(column, row)) > 0 && !shape.contains(QPoint(column, row));
            }
        }
        EXPECT_EQ(cut, 0) << "pixels of the border outside the window's shape";
        // The corner lies outside the mask, which shows the window is cut to the rounded card
        // rather than left square.
        EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    }
    // Events are processed on both sides of the sleep so the repaint in the dark scheme reaches
    // the X server before the screenshot. nullopt then hands the scheme back to the system.
    Appearance::shared().overrideColorScheme(ColorScheme::Dark);
    QApplication::processEvents();
    QThread::msleep(300);
    QApplication::processEvents();
    screenshot(u"app-block-panel-dark.png"_s, around);
    Appearance::shared().overrideColorScheme(std::nullopt);
    QApplication::processEvents();

    // Return, typed on the real keyboard, leads back to the editor.
    ASSERT_EQ(QProcess::execute(u"xdotool"_s, { u"key"_s, u"Return"_s }), 0);
    EXPECT_TRUE(waitFor([&] { return !panel.isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return isFront(editor.id) && x->activeWindow() == editorClient->window(); }));

    // The next attempt reuses the one panel.
    QWidget* window = panel.window();
    const quint32 id = panelWindow();
    // The count before the kill lets the wait tell this termination from earlier ones. Only once
    // it is seen does the relaunch count as a fresh attempt.
    const qsizetype ended = terminated.size();
    chat->kill();
    ASSERT_TRUE(waitFor([&] { return terminated.size() > ended; }));
    XTestClient* again = launch({ u"--class"_s, u"chat,ChatWindow"_s });
    EXPECT_GT(again->waitForState(u"iconic"_s, stateWaitMs), 0);
    EXPECT_TRUE(waitFor([&] { return panel.isVisible() && x->activeWindow() == id; }));
    // Same QWidget and same X window id: the panel was hidden and shown again, not rebuilt.
    EXPECT_EQ(panel.window(), window);
    EXPECT_EQ(panelWindow(), id);
}

TEST_F(KeyPanelX11Test, ApprovalGuideFloatsInTheCornerWithoutTakingTheKeyboard)
{
    // No blocker is started here; the guide is shown on its own over an active editor.
    XTestClient* editorClient = launch({ u"--class"_s, u"editor,EditorWindow"_s });
    ASSERT_TRUE(waitFor([&] { return x->activeWindow() == editorClient->window(); }));

    ApprovalGuide guide(u"Kestravin"_s);
    guide.show();
    const quint32 card = quint32(guide.panel()->winId());
    ASSERT_TRUE(waitFor([&] { return x->floatsOnEveryVirtualDesktop(card); }));
    const QSize screen = x->screenSize();
    // A 300×132 card, 24 pixels from the top and right edges: x = width − 300 − 24. On a 1280-wide
    // screen that is x = 956.
    EXPECT_TRUE(waitFor([&] { return x->geometry(card) == QRect(screen.width() - 324, 24, 300, 132); }))
        << x->geometry(card).x() << "," << x->geometry(card).y();
    EXPECT_TRUE(waitFor([&] { return x->topWindow() == card; }));
    // Long enough for a window manager to have handed it the focus.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(x->activeWindow(), editorClient->window());
    // No window of the application is active, so the guide took neither the X focus nor Qt's.
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    guide.hide();
}

} // namespace
} // namespace kestravin
