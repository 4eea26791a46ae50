/*
 * Turns what the current desktop lets Kestravin see and do into one Portuguese sentence on how the
 * app blocker is limited there, or an empty string when nothing limits it. The checks run from the
 * widest limit to the narrowest, and the first that holds decides the text. The permissions page
 * hides its limits line when the text is empty.
 */
#include "app/views/settings/DesktopLimitsText.h"

#include "app/platform/DesktopSupport.h"

using namespace Qt::StringLiterals;

namespace kestravin::DesktopLimitsText {

QString of(const DesktopSupport& support)
{
    if (!support.seesFrontApp()) {
        return u"Esta área de trabalho não diz ao Kestravin qual app está em uso: durante o foco, os apps da sua "
               u"lista não são escondidos nem cobertos, e o tempo dos apps das metas não é contado. Os sites "
               u"continuam bloqueados. Numa sessão X11 ou no sway, os apps também são bloqueados."_s;
    }
    // A desktop with a shell door (GNOME or KWin) but no reach into native Wayland apps is told
    // what to install or enable, before the generic Wayland case below can advise switching to
    // X11. Any door name without "GNOME" gets the KWin wording.
    if (!support.shellDoor.isEmpty() && !support.reach.testFlag(FrontAppSource::Reach::WaylandApps)) {
        const QString without = support.shellDoor.contains(u"GNOME"_s) ? u"Sem a extensão do Kestravin ativa no GNOME"_s
                                                                       : u"Sem o script do Kestravin no KWin"_s;
        return without
            + u", o Kestravin só vê os apps que rodam pelo XWayland: apps nativos do Wayland não são escondidos nem "
              u"contam para as metas. Veja o que fazer em Configurações, Permissões."_s;
    }
    if (support.waylandSession && !support.reach.testFlag(FrontAppSource::Reach::WaylandApps)) {
        return u"Nesta sessão Wayland, o Kestravin só vê os apps que rodam pelo XWayland: apps nativos do Wayland "
               u"não são bloqueados nem contam para as metas. Para bloquear todos, entre numa sessão X11 (na tela "
               u"de entrada, escolha a sessão \"Xorg\")."_s;
    }
    if (!support.hides) {
        return u"Esta área de trabalho não deixa esconder apps: durante o foco, a tela do Kestravin cobre a tela "
               u"inteira sempre que um app da lista vem para a frente."_s;
    }
    // Every limit is lifted: no sentence.
    return {};
}

} // namespace kestravin::DesktopLimitsText
