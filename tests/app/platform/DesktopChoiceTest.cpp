// The choice of the front-app source and window control: an ordered list of
// backends that probe the session themselves, then the accessibility bus
// where the one that serves sees no native apps, and the shell's door ahead
// of everything while it is open. Fake backends that answer the session as
// the real ones do, over every session shape (the real probes where they
// cannot serve: DesktopChoiceRealBackendsTest.cpp).
#include "app/platform/DesktopChoice.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using Reach = FrontAppSource::Reach;

using test::FakeFrontAppSource;
using test::FakeWorkspace;

// A backend that is available or not, and has its own app in front (named
// after it), or a foreign one: XWayland's view of a native app in front.
template <typename Fake>
std::shared_ptr<Fake> fakeBackend(
    const QString& name, bool available, FrontAppSource::Reaches reach, bool foreignFront = false)
{
    auto fake = std::make_shared<Fake>();
    fake->available = available;
    fake->reason = name + u" is off"_s;
    fake->reaches = reach;
    fake->announces = {};
    fake->inFront = foreignFront ? AppInFront::foreign() : AppInFront::known(fake->add(qHash(name), name));
    return fake;
}

// What each fake backend can do where its desktop is the session's.
struct Desktop {
    bool doorOpen = false;
    bool wlroots = false;
    bool x11 = true;
    bool atspi = false;
};

std::vector<DesktopChoice::WorkspaceProbe> fakeList(const Desktop& desktop)
{
    const auto door = [desktop](QString label, DesktopSession::Shell shell, ShellDoor::Kind kind) {
        return [=](const DesktopSession& session) {
            if (!session.wayland || session.shell != shell) {
                return DesktopCandidate::notThisDesktop(label);
            }
            return DesktopCandidate { label,
                fakeBackend<FakeWorkspace>(label, desktop.doorOpen, Reach::X11Apps | Reach::WaylandApps), {}, kind,
                true };
        };
    };
    return {
        door(u"GNOME Shell extension"_s, DesktopSession::Shell::Gnome, ShellDoor::Kind::gnomeExtension),
        door(u"KWin script"_s, DesktopSession::Shell::Plasma, ShellDoor::Kind::kwinScript),
        [desktop](const DesktopSession& session) {
            if (!session.wayland) {
                return DesktopCandidate::notThisDesktop(u"wlroots"_s);
            }
            if (!desktop.wlroots) {
                return DesktopCandidate::cannotServe(u"wlroots"_s, u"no toplevel protocol"_s);
            }
            return DesktopCandidate { u"wlroots"_s,
                fakeBackend<FakeWorkspace>(u"wlroots"_s, true, Reach::X11Apps | Reach::WaylandApps), {},
                ShellDoor::Kind::none, session.minimizes };
        },
        [desktop](const DesktopSession& session) {
            return DesktopCandidate { u"X11"_s,
                fakeBackend<FakeWorkspace>(
                    u"X11"_s, desktop.x11 && session.hasXDisplay(), Reach::X11Apps, session.wayland),
                {}, ShellDoor::Kind::none, true };
        },
    };
}

DesktopChoice::FrontAppProbe fakeAccessibility(const Desktop& desktop)
{
    return [desktop](const DesktopSession&) {
        return FrontAppCandidate { u"AT-SPI"_s,
            fakeBackend<FakeFrontAppSource>(u"AT-SPI"_s, desktop.atspi, Reach::AccessibleApps), {} };
    };
}

DesktopSession sessionOf(const QStringList& variables)
{
    QProcessEnvironment environment;
    for (const QString& variable : variables) {
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }
    return DesktopSession::detect(environment);
}

TEST(DesktopChoiceTest, WalksTheListForEverySessionShape)
{
    const QString x11 = u"DISPLAY=:0"_s;
    const QString wayland = u"WAYLAND_DISPLAY=wayland-0"_s;
    struct Case {
        const char* shape;
        QStringList variables;
        Desktop desktop;
        // What serves, as the log names it; empty where nothing does.
        QString backend;
        // Whose app is in front through the chosen workspace.
        QString front;
        ShellDoor::Kind door;
        bool hides;
        bool seesNativeApps;
    };
    const Case cases[] = {
        { "GNOME on X11", { u"XDG_SESSION_TYPE=x11"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s, x11 }, {}, u"X11"_s, u"X11"_s,
            ShellDoor::Kind::none, true, false },
        { "GNOME on Wayland, the extension running",
            { u"XDG_SESSION_TYPE=wayland"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s, x11, wayland },
            { .doorOpen = true, .atspi = true }, u"GNOME Shell extension"_s, u"GNOME Shell extension"_s,
            ShellDoor::Kind::gnomeExtension, true, true },
        { "GNOME on Wayland, the extension shut, the accessibility bus on",
            { u"XDG_SESSION_TYPE=wayland"_s, u"XDG_CURRENT_DESKTOP=ubuntu:GNOME"_s, x11, wayland }, { .atspi = true },
            u"X11 + AT-SPI"_s, u"AT-SPI"_s, ShellDoor::Kind::gnomeExtension, true, false },
        { "GNOME on Wayland, the extension shut, no accessibility bus",
            { u"XDG_SESSION_TYPE=wayland"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s, x11, wayland }, {}, u"X11"_s, QString(),
            ShellDoor::Kind::gnomeExtension, true, false },
        { "Plasma, a capitalised session type",
            { u"XDG_SESSION_TYPE=Wayland"_s, u"XDG_CURRENT_DESKTOP=KDE"_s, x11, wayland }, { .doorOpen = true },
            u"KWin script"_s, u"KWin script"_s, ShellDoor::Kind::kwinScript, true, true },
        { "sway", { u"XDG_SESSION_TYPE=wayland"_s, u"XDG_CURRENT_DESKTOP=sway"_s, x11, wayland },
            { .wlroots = true, .atspi = true }, u"wlroots"_s, u"wlroots"_s, ShellDoor::Kind::none, false, true },
        { "sway nested in an X session", { u"XDG_SESSION_TYPE=x11"_s, u"XDG_CURRENT_DESKTOP=sway"_s, x11, wayland },
            { .wlroots = true, .atspi = true }, u"X11"_s, u"X11"_s, ShellDoor::Kind::none, true, false },
        { "a Wayland display without a session type, no XWayland", { wayland }, { .atspi = true }, u"AT-SPI"_s,
            u"AT-SPI"_s, ShellDoor::Kind::none, false, false },
        { "another compositor, nothing answers", { u"XDG_SESSION_TYPE=wayland"_s, wayland }, {}, QString(), QString(),
            ShellDoor::Kind::none, false, false },
        { "no variables at all", {}, { .atspi = true }, QString(), QString(), ShellDoor::Kind::none, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const DesktopSession session = sessionOf(c.variables);
        const DesktopChoice choice(session, fakeList(c.desktop), fakeAccessibility(c.desktop));
        const DesktopSupport& support = choice.support();
        EXPECT_EQ(support.backend, c.backend);
        EXPECT_EQ(support.seesFrontApp(), !c.backend.isEmpty());
        EXPECT_EQ(support.door, c.door);
        EXPECT_EQ(support.hides, c.hides);
        EXPECT_EQ(support.waylandSession, session.wayland);
        EXPECT_EQ(support.reach.testFlag(Reach::WaylandApps), c.seesNativeApps);
        EXPECT_EQ(choice.workspace().reach(), support.reach);
        // Behind a door, open or shut, what the backends behind it see.
        if (c.door == ShellDoor::Kind::none) {
            EXPECT_EQ(support.reachWithoutDoor, support.reach);
        } else {
            EXPECT_EQ(support.reachWithoutDoor,
                c.desktop.atspi ? Reach::X11Apps | Reach::AccessibleApps : FrontAppSource::Reaches(Reach::X11Apps));
        }
        const auto front = choice.workspace().frontmostApplication();
        EXPECT_EQ(front ? front->desktopFileId : QString(), c.front);
        EXPECT_EQ(choice.workspace().isAvailable(), !c.backend.isEmpty() || c.door != ShellDoor::Kind::none);
        if (c.backend.isEmpty()) {
            EXPECT_FALSE(support.unavailable.isEmpty());
        }
    }
}

} // namespace
} // namespace kestravin
