// The browser shield's panel over a blocked page, with the focus's end and
// the offer of a break. The panel is always dark: one picture shows it, the
// folga line included.
#include "DemoWorld.h"
#include "PanelWorld.h"
#include "Shot.h"

#include "app/views/shield/BrowserShieldView.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

const ShotRegistrar shieldPanel(
    u"shield-panel"_s,
    [] {
        const QDateTime endsAt = world::focusEnd();
        installPanelFocus(endsAt);
        BrowserShieldView::Inputs inputs;
        inputs.blockedSites = world::blockedSites();
        inputs.account = &panelAccount();
        auto view = std::make_unique<BrowserShieldView>(
            u"www.reddit.com"_s, u"Esse clique pode esperar."_s, endsAt, inputs, [] {}, [] {}, [] {}, [] {});
        view->resize(720, 520);
        return view;
    },
    false, true);

} // namespace
} // namespace kestravin::tour
