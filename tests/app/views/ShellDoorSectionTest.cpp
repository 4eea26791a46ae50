// The permission page's line on Kestravin's door into the desktop: what it
// says on GNOME and Plasma, and turning GNOME's extension on; and what it
// says on a real GNOME Shell without the extension.
#include "app/views/settings/ShellDoorSection.h"
#include "app/platform/linux/DesktopShellDoor.h"
#include "app/platform/linux/gnome/GnomeShellExtension.h"
#include "app/views/brand/BrandButton.h"

#include "support/HeadlessDesktop.h"
#include "support/RequiredProgram.h"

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
        { gnome(State::absent),
            u"GNOME: sem a extensão do Kestravin, só os apps que rodam pelo XWayland e os apps nativos"_s, true },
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
    ASSERT_TRUE(desktop.start({}, &error)) << error.toStdString();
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
