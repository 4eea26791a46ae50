// The app blocker's covering panel over a blocked app, with the focus's end
// and the offer of a folga from the world's account.
#include "DemoWorld.h"
#include "PanelWorld.h"
#include "Shot.h"

#include "app/platform/SharedInstance.h"
#include "app/services/catalog/InstalledApps.h"
#include "app/views/blocker/AppBlockView.h"
#include "app/views/brand/BrandTokens.h"

#include <QIcon>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

QIcon appIcon()
{
    // The icon the panel gets for the app: its theme icon, else its initial.
    return InstalledApps::iconFor(u"discord"_s, u"Discord"_s);
}

// The view as the app blocker builds it during a focus that ends at
// `focusEnd`: its folga line reads the application's account, here the
// world's.
std::unique_ptr<AppBlockView> panelView(const QDateTime& focusEnd, QWidget* parent = nullptr)
{
    installPanelFocus(focusEnd);
    const SharedInstance<DesktopAccountService>::ScopedInstall account(&panelAccount);
    auto view = std::make_unique<AppBlockView>(
        u"Discord"_s, appIcon(), focusEnd, [] {}, [] {}, parent);
    view->resize(view->sizeHint());
    return view;
}

const ShotRegistrar appPanel(u"blocker-app-panel"_s, [] { return panelView(world::focusEnd()); });

// A focus that ends before a folga taken now would: the line says so before
// "Usar agora" spends one.
const ShotRegistrar appPanelCutShort(
    u"blocker-app-panel-cut-short"_s, [] { return panelView(world::shortFocusEnd()); },
    Departures { .shortFocus = true });

// On a Wayland session the panel covers the whole output: the card centred
// in an opaque window in its colour (KeyPanel's covering window), drawn at
// 1280x800.
const ShotRegistrar appCover(u"blocker-app-cover-wayland"_s, [] {
    auto cover = std::make_unique<QWidget>();
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, BrandPalette::current().paper);
    cover->setPalette(palette);
    cover->resize(1280, 800);
    auto* view = panelView(world::focusEnd(), cover.get()).release();
    view->move((cover->width() - view->width()) / 2, (cover->height() - view->height()) / 2);
    return cover;
});

} // namespace
} // namespace kestravin::tour
