// The headless sessions behind their one interface: each starts with the home
// it was given, handed to its user, shows test clients, brings one forward
// where it can and names the window in front.
#include "support/HeadlessSession.h"
#include "support/EventLoop.h"
#include "support/RequiredProgram.h"
#include "support/WestonSession.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using kestravin::test::waitUntil;

namespace kestravin::test {
namespace {

using Compositor = HeadlessSession::Compositor;

class HeadlessSessionTest : public ::testing::TestWithParam<Compositor> { };

TEST_P(HeadlessSessionTest, StartsWithItsHomeShowsClientsAndNamesTheOneInFront)
{
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessSession::programOf(GetParam()), HeadlessSession::packageOf(GetParam()));
    const auto session = HeadlessSession::create(GetParam());
    HeadlessSession::Home home;
    home.files = { { u".config/test/file"_s, "bytes" } };
    home.desktopEntries = { { u"org.test.First"_s, u"Name=Primeiro"_s } };
    QString error;
    ASSERT_TRUE(session->start(home, &error)) << error.toStdString();
    EXPECT_EQ(session->compositor(), GetParam());
    for (const QString& path : { u"/.config/test/file"_s, u"/.local/share/applications/org.test.First.desktop"_s }) {
        EXPECT_EQ(QFileInfo(session->home() + path).ownerId(), session->uid()) << path.toStdString();
    }
    const QProcessEnvironment environment = session->environment();
    EXPECT_EQ(environment.value(u"HOME"_s), session->home());
    EXPECT_EQ(environment.value(u"WAYLAND_DISPLAY"_s), session->waylandDisplay());
    EXPECT_EQ(environment.value(u"DISPLAY"_s), session->xDisplay());
    EXPECT_EQ(environment.value(u"XDG_SESSION_TYPE"_s), GetParam() == Compositor::X11 ? u"x11"_s : u"wayland"_s);

    // Native clients wherever there is a Wayland display: GNOME Shell too
    // brings them forward for a test, with Alt+Tab.
    const SessionClient::Kind kind
        = session->waylandDisplay().isEmpty() ? SessionClient::Kind::X11 : SessionClient::Kind::Wayland;
    const auto inFront = [&](const SessionClient& client) {
        const auto front = session->frontApp();
        return front && (front->pid != 0 ? front->pid == client.pid() : front->title == client.title());
    };
    SessionClient first;
    SessionClient second;
    for (SessionClient* client : { &first, &second }) {
        const QString name = client == &first ? u"Primeiro"_s : u"Segundo"_s;
        ASSERT_TRUE(client->start(*session, kind, u"org.test."_s + name, name, &error)) << error.toStdString();
        if (!waitUntil([&] { return inFront(*client); }, 2000)) {
            ASSERT_TRUE(session->activate(*client)) << name.toStdString();
        }
        ASSERT_TRUE(waitUntil([&] { return inFront(*client); }, 5000)) << name.toStdString();
    }
    if (GetParam() == Compositor::Weston) {
        // Weston lets no one bring a window forward, and tells no app which
        // is in front.
        EXPECT_FALSE(session->activate(first));
        EXPECT_FALSE(session->tellsFrontApp());
        return;
    }
    ASSERT_TRUE(session->activate(first));
    EXPECT_TRUE(waitUntil([&] { return inFront(first); }, 5000));
    EXPECT_TRUE(session->tellsFrontApp());
}

// The test's only view of weston's front is the scene graph weston-debug
// prints, whose form changed between releases: the topmost toplevel in each.
TEST(WestonSceneGraph, NamesTheTopmostToplevelInEachReleasesForm)
{
    struct Case {
        const char* release;
        QString sceneGraph;
    };
    const Case cases[] = {
        { "weston 10",
            u"Layer 2 (pos 0x50000000):\n"
            "\tView 0 (role xdg_toplevel, PID 22, surface ID 14, top-level window 'Conversa' of org.test.Chat, "
            "0x55d0c8e0):\n"
            "\t\tposition: (40, 60) -> (360, 260)\n"
            "\tView 1 (role xdg_toplevel, PID 31, surface ID 9, top-level window 'Notas' of org.test.Notes, "
            "0x55d0c770):\n"_s },
        { "weston 16",
            u"Layer 3 (pos 0x50000000):\n"
            "\tView 3-1-1 (role xdg_toplevel, PID 22, 'top-level window 'Conversa' of org.test.Chat'):\n"
            "\t\tposition: (40, 60) -> (360, 260)\n"
            "\tView 3-2-1 (role xdg_toplevel, PID 31, 'top-level window 'Notas' of org.test.Notes'):\n"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        const auto front = WestonSession::frontAppOf(c.sceneGraph);
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(front->pid, 22);
        EXPECT_EQ(front->title, u"Conversa"_s);
    }
    EXPECT_FALSE(WestonSession::frontAppOf(u"Layer 3 (pos 0x50000000):\n"_s).has_value());
}

const Compositor sessions[] = { Compositor::Sway, Compositor::GnomeShell,
#if KESTRAVIN_WITH_KWIN
    // The test sees KWin's window in front through the KWin backend's script
    // client.
    Compositor::KWin,
#endif
    Compositor::Weston, Compositor::X11 };

INSTANTIATE_TEST_SUITE_P(Sessions, HeadlessSessionTest, ::testing::ValuesIn(sessions),
    [](const ::testing::TestParamInfo<Compositor>& param) {
        return HeadlessSession::nameOf(param.param).toStdString();
    });

} // namespace
} // namespace kestravin::test
