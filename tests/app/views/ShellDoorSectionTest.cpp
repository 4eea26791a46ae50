// The permission page's line on Kestravin's door into the desktop: what it
// says on GNOME and Plasma, and turning GNOME's extension on; and what it
// says on a real GNOME Shell without the extension.
#include "app/views/settings/ShellDoorSection.h"
#include "app/platform/DesktopSupport.h"
#include "app/platform/linux/DesktopShellDoor.h"
#include "app/platform/linux/gnome/GnomeShellExtension.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/shared/DesktopLimitsText.h"

#include "support/EventLoop.h"
#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"
#include "support/SameRunBound.h"

#include <QDBusConnection>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using State = kestravin::ShellDoor::State;
using Kind = kestravin::ShellDoor::Kind;

namespace kestravin {
namespace {

ShellDoor::Status gnome(State state, QString error = {})
{
    return { Kind::gnomeExtension, u"GNOME"_s, state, std::move(error) };
}

ShellDoor::Status plasma(bool running)
{
    return { Kind::kwinScript, u"KDE Plasma"_s, running ? State::open : State::absent, {} };
}

TEST(ShellDoorSectionTest, NamesTheDesktopWhetherAppsCanBeHiddenAndWhatToDo)
{
    struct Case {
        ShellDoor::Status status;
        QString says;
        bool button;
    };
    const Case cases[] = {
        { gnome(State::open), u"GNOME: a extensão do Kestravin está ativa. Os apps bloqueados são minimizados"_s,
            false },
        { gnome(State::absent), u"GNOME: sem a extensão do Kestravin, só os apps que rodam pelo XWayland"_s, true },
        { gnome(State::shut), u"Ative a extensão; se for pedido, saia e entre de novo na sessão."_s, true },
        { gnome(State::openFromNextLogin), u"passa a funcionar no próximo login"_s, false },
        { gnome(State::failed, u"SyntaxError"_s), u"não conseguiu carregar a extensão do Kestravin (SyntaxError)"_s,
            false },
        { plasma(true), u"KDE Plasma: o Kestravin acompanha as janelas por um script do KWin."_s, false },
        { plasma(false), u"KDE Plasma: o KWin não aceitou o script do Kestravin"_s, false },
    };
    for (const Case& c : cases) {
        ShellDoorSection section({ [&] { return c.status; }, [&] { return c.status; } });
        EXPECT_TRUE(section.sentence().contains(c.says)) << section.sentence().toStdString();
        EXPECT_EQ(!section.enableButton()->isHidden(), c.button) << c.says.toStdString();
        EXPECT_FALSE(section.isHidden());
    }
    ShellDoorSection none({ [] { return ShellDoor::Status(); }, [] { return ShellDoor::Status(); } });
    EXPECT_TRUE(none.isHidden());
}

// Which apps are seen while the door is not open follows what the backends
// behind it reach, and the door's line and the permission text of the
// desktop say it in the same words.
TEST(ShellDoorSectionTest, WhatIsSeenWithoutTheDoorFollowsTheFacts)
{
    using Reach = FrontAppSource::Reach;
    struct Case {
        FrontAppSource::Reaches reach;
        QString says;
        QString never;
    };
    const Case cases[] = {
        { Reach::X11Apps | Reach::AccessibleApps,
            u"só os apps que rodam pelo XWayland e os apps nativos que publicam acessibilidade são vistos; os nativos "
            u"são cobertos"_s,
            u"não contam para as metas"_s },
        { Reach::X11Apps,
            u"só os apps que rodam pelo XWayland são vistos: apps nativos do Wayland não são escondidos"_s,
            u"acessibilidade"_s },
        { Reach::AccessibleApps, u"só os apps nativos que publicam acessibilidade são vistos"_s, u"XWayland"_s },
        { {}, u"nenhum app é visto"_s, u"XWayland"_s },
    };
    for (const Case& c : cases) {
        const QString seen = DesktopLimitsText::seenWithoutDoor(c.reach);
        EXPECT_TRUE(seen.startsWith(c.says)) << seen.toStdString();
        EXPECT_FALSE(seen.contains(c.never)) << seen.toStdString();
        for (const ShellDoor::Status& status : { gnome(State::absent), gnome(State::shut),
                 gnome(State::openFromNextLogin), gnome(State::failed, u"SyntaxError"_s), plasma(false) }) {
            const QString sentence = ShellDoorSection::sentenceFor(status, c.reach);
            EXPECT_TRUE(sentence.contains(seen + u'.')) << sentence.toStdString();
        }
        EXPECT_FALSE(ShellDoorSection::sentenceFor(gnome(State::open), c.reach).contains(seen));

        // The desktop's text where the door was shut at start (with nothing
        // seen at all it says that instead).
        if (!c.reach) {
            continue;
        }
        DesktopSupport support;
        support.backend = u"X11"_s;
        support.reach = support.reachWithoutDoor = c.reach;
        support.waylandSession = true;
        support.door = Kind::gnomeExtension;
        const QString limits = DesktopLimitsText::of(support);
        EXPECT_TRUE(limits.startsWith(u"Sem a extensão do Kestravin ativa no GNOME, "_s + seen + u'.'))
            << limits.toStdString();
    }
}

TEST(ShellDoorSectionTest, TheButtonTurnsTheExtensionOnAndTheLineSaysWhatFollows)
{
    int enables = 0;
    ShellDoorSection section({ [] { return gnome(State::absent); },
        [&] {
            ++enables;
            return gnome(State::openFromNextLogin);
        } });
    section.enableButton()->click();
    EXPECT_EQ(enables, 1);
    EXPECT_TRUE(section.sentence().contains(u"próximo login"_s));
    EXPECT_TRUE(section.enableButton()->isHidden());
}

TEST(ShellDoorSectionTest, OnARealGnomeShellWithoutTheExtensionItSaysSo)
{
    using kestravin::test::HeadlessDesktop;
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::Gnome),
        HeadlessDesktop::packageOf(HeadlessDesktop::Shell::Gnome));
    HeadlessDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.start(HeadlessDesktop::Options {}, &error)) << error.toStdString();
    // This process is the application of that session.
    for (const QString& name :
        { u"XDG_SESSION_TYPE"_s, u"XDG_CURRENT_DESKTOP"_s, u"GSETTINGS_BACKEND"_s, u"XDG_CONFIG_HOME"_s }) {
        qputenv(name.toLocal8Bit().constData(), desktop.environment().value(name).toLocal8Bit());
    }
    const QString connection = u"door-section-test"_s;
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connection); });
    const QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), connection);
    DesktopShellDoor door(DesktopSession::detect(desktop.environment()), bus, { GnomeShellExtension::door(bus, {}) });
    const ShellDoor::Status status = door.status();
    EXPECT_EQ(status.kind, Kind::gnomeExtension);
    EXPECT_EQ(status.state, State::absent);
    ShellDoorSection section(ShellDoorSection::Services::of(door));
    EXPECT_TRUE(section.sentence().startsWith(u"GNOME: sem a extensão do Kestravin"_s))
        << section.sentence().toStdString();
    EXPECT_FALSE(section.enableButton()->isHidden());
    // Turned on now, it works from the next login: the shell read its
    // extensions at this one.
    section.enableButton()->click();
    EXPECT_TRUE(section.sentence().contains(u"próximo login"_s)) << section.sentence().toStdString();
}

QStringList logged;

// A real GNOME Shell given the form of the extension it does not take (as
// after an upgrade of GNOME that nothing followed): the page and the log say
// in words that the shell refused it and why.
TEST(ShellDoorSectionTest, WhenTheShellRefusesTheExtensionThePageAndTheLogSayWhy)
{
    using kestravin::test::HeadlessDesktop;
    KESTRAVIN_REQUIRE_PROGRAM(HeadlessDesktop::programOf(HeadlessDesktop::Shell::Gnome),
        HeadlessDesktop::packageOf(HeadlessDesktop::Shell::Gnome));
    QString wrongForm = HeadlessDesktop::kestravinExtensionDir();
    const bool module = wrongForm.contains(u"/module/"_s);
    wrongForm.replace(module ? u"/module/"_s : u"/legacy/"_s, module ? u"/legacy/"_s : u"/module/"_s);
    HeadlessDesktop desktop;
    HeadlessDesktop::Options options;
    options.extensionDir = wrongForm;
    QString error;
    ASSERT_TRUE(desktop.start(options, &error)) << error.toStdString();
    for (const QString& name :
        { u"XDG_SESSION_TYPE"_s, u"XDG_CURRENT_DESKTOP"_s, u"GSETTINGS_BACKEND"_s, u"XDG_CONFIG_HOME"_s }) {
        qputenv(name.toLocal8Bit().constData(), desktop.environment().value(name).toLocal8Bit());
    }
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; });
    const QString connection = u"door-refused-test"_s;
    const auto restore = qScopeGuard([&] {
        qInstallMessageHandler(previous);
        QDBusConnection::disconnectFromBus(connection);
    });
    const QDBusConnection bus = QDBusConnection::connectToBus(desktop.sessionBusAddress(), connection);
    // The shell reads its extensions at its own pace after it starts; until
    // then it knows none, and an enabled one counts as from the next login.
    EXPECT_TRUE(kestravin::test::waitUntil(
        [&] {
            const GnomeShellExtension::State state = GnomeShellExtension(bus).state();
            return state != GnomeShellExtension::State::EnabledForNextLogin
                && state != GnomeShellExtension::State::Disabled;
        },
        kestravin::test::hangGuardMs));
    DesktopShellDoor door(DesktopSession::detect(desktop.environment()), bus, { GnomeShellExtension::door(bus, {}) });
    ShellDoorSection section(ShellDoorSection::Services::of(door));
    const QString major = QString::number(HeadlessDesktop::gnomeShellMajorVersion());
    EXPECT_TRUE(
        section.sentence().startsWith(u"GNOME: o GNOME não conseguiu carregar a extensão do Kestravin (o GNOME "_s
            + major + u" recusou esta cópia da extensão, feita para o GNOME "_s))
        << section.sentence().toStdString();
    EXPECT_TRUE(section.sentence().contains(u"Atualize o Kestravin ou o GNOME."_s));
    EXPECT_TRUE(logged.join(u'\n').contains(
        u"GNOME Shell does not run Kestravin's extension: GNOME "_s + major + u" refused it as out of date"_s))
        << logged.join(u'\n').toStdString();
}

} // namespace
} // namespace kestravin
