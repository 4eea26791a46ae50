// The app blocker's covering panel over a blocked app, with the focus's end
// and the offer of a break.
#include "DemoWorld.h"
#include "Shot.h"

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

const QDateTime endsAt()
{
    return world::focusEnd();
}

const ShotRegistrar appPanel(u"blocker-app-panel"_s, [] {
    auto view = std::make_unique<AppBlockView>(
        u"Discord"_s, appIcon(), endsAt(), [] {}, [] {});
    view->resize(view->sizeHint());
    return view;
});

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
    auto* view = new AppBlockView(
        u"Discord"_s, appIcon(), endsAt(), [] {}, [] {}, cover.get());
    view->resize(view->sizeHint());
    view->move((cover->width() - view->width()) / 2, (cover->height() - view->height()) / 2);
    return cover;
});

} // namespace
} // namespace kestravin::tour
