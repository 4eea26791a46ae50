/*
 * Builds the text that tells the person what this desktop session stops Kestravin from doing, or
 * an empty string when nothing is missing. The one-argument `of` tests the cases in a fixed order
 * and returns the first match. The two-argument `of` first looks at the shell door's current
 * status and otherwise falls back to the one-argument form. For a shut door, both forms use the
 * same text: the two lower-case helpers joined by ", ", followed by a pointer to the settings.
 */
#include "app/views/shared/DesktopLimitsText.h"

#include "app/platform/DesktopSupport.h"

using namespace Qt::StringLiterals;

namespace kestravin::DesktopLimitsText {

namespace {

// Returns an empty string for Kind::none, so callers only use it after checking that
// `support.door` is not none.
QString withoutDoor(ShellDoor::Kind door)
{
    switch (door) {
    case ShellDoor::Kind::gnomeExtension:
        return u"Sem a extensão do Kestravin ativa no GNOME"_s;
    case ShellDoor::Kind::kwinScript:
        return u"Sem o script do Kestravin no KWin"_s;
    case ShellDoor::Kind::none:
        break;
    }
    return {};
}

} // namespace

// Four cases, tested from widest to narrowest. For example, reach holding only X11Apps skips the
// first two tests and gets the XWayland-only sentence. An empty reach gets the "nenhum app"
// sentence.
QString seenWithoutDoor(FrontAppSource::Reaches reach)
{
    const bool x11 = reach.testFlag(FrontAppSource::Reach::X11Apps);
    const bool accessible = reach.testFlag(FrontAppSource::Reach::AccessibleApps);
    if (x11 && accessible) {
        return u"só os apps que rodam pelo XWayland e os apps nativos que publicam acessibilidade são vistos; os "
               u"nativos são cobertos pela tela do Kestravin, não escondidos"_s;
    }
    if (accessible) {
        return u"só os apps nativos que publicam acessibilidade são vistos, e são cobertos pela tela do Kestravin, "
               u"não escondidos"_s;
    }
    if (x11) {
        return u"só os apps que rodam pelo XWayland são vistos: apps nativos do Wayland não são escondidos nem "
               u"contam para as metas"_s;
    }
    return u"nenhum app é visto: os apps da sua lista não são escondidos nem cobertos, e o tempo dos apps das "
           u"metas não é contado"_s;
}

QString of(const DesktopSupport& support)
{
    // This case comes first because, without any front-app source, no later distinction applies.
    // It is also the only message saying that sites stay blocked.
    if (!support.seesFrontApp()) {
        return u"Esta área de trabalho não diz ao Kestravin qual app está em uso: durante o foco, os apps da sua "
               u"lista não são escondidos nem cobertos, e o tempo dos apps das metas não é contado. Os sites "
               u"continuam bloqueados. Numa sessão X11 ou no sway, os apps também são bloqueados."_s;
    }
    // A door exists but does not reach Wayland apps. The second half of the message is built from
    // `reachWithoutDoor`, not from `reach`.
    if (support.door != ShellDoor::Kind::none && !support.reach.testFlag(FrontAppSource::Reach::WaylandApps)) {
        return withoutDoor(support.door) + u", "_s + seenWithoutDoor(support.reachWithoutDoor)
            + u". Veja o que fazer em Configurações, Permissões."_s;
    }
    // This test must come before the one at 65, which it also satisfies. Otherwise a session that
    // also sees accessible apps would get the XWayland-only message.
    if (support.waylandSession && !support.reach.testFlag(FrontAppSource::Reach::WaylandApps)
        && support.reach.testFlag(FrontAppSource::Reach::AccessibleApps)) {
        return u"Nesta sessão Wayland, o Kestravin vê os apps que rodam pelo XWayland e os apps nativos que "
               u"publicam acessibilidade (GTK, Qt, Firefox); apps como Discord, Slack ou Spotify não são vistos. "
               u"Os apps nativos são cobertos pela tela do Kestravin, não escondidos. Para bloquear todos, entre "
               u"numa sessão X11 (na tela de entrada, escolha a sessão \"Xorg\")."_s;
    }
    if (support.waylandSession && !support.reach.testFlag(FrontAppSource::Reach::WaylandApps)) {
        return u"Nesta sessão Wayland, o Kestravin só vê os apps que rodam pelo XWayland: apps nativos do Wayland "
               u"não são bloqueados nem contam para as metas. Para bloquear todos, entre numa sessão X11 (na tela "
               u"de entrada, escolha a sessão \"Xorg\")."_s;
    }
    // Reached only when the front app is seen well enough. The remaining gap is that apps cannot
    // be hidden, only covered.
    if (!support.hides) {
        return u"Esta área de trabalho não deixa esconder apps: durante o foco, a tela do Kestravin cobre a tela "
               u"inteira sempre que um app da lista vem para a frente."_s;
    }
    return {};
}

QString of(const DesktopSupport& support, const std::optional<ShellDoor::Status>& doorNow)
{
    // Falls back to the startup text when the status is unknown, when there is no door, or when
    // the status belongs to a different kind of door.
    if (!doorNow || support.door == ShellDoor::Kind::none || doorNow->kind != support.door) {
        return of(support);
    }
    // An open door gives an empty string, whatever `support.hides` or `support.reach` say.
    if (doorNow->state == ShellDoor::State::open) {
        return {};
    }
    // With no front-app source at all, the general message wins over the door message.
    if (!support.seesFrontApp()) {
        return of(support);
    }
    // Unlike the test at 54, this does not require that `reach` lacks WaylandApps: a door known to
    // be shut now overrides what was reported at start.
    return withoutDoor(support.door) + u", "_s + seenWithoutDoor(support.reachWithoutDoor)
        + u". Veja o que fazer em Configurações, Permissões."_s;
}

} // namespace kestravin::DesktopLimitsText
