// The app blocker's covering panel over a blocked app, with the focus's end
// and the offer of a break.
#include "Shot.h"

#include "app/views/blocker/AppBlockView.h"
#include "app/views/brand/BrandTokens.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

QIcon appIcon()
{
    QPixmap icon(64, 64);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x58, 0x65, 0xF2));
        painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    }
    return QIcon(icon);
}

const QDateTime endsAt()
{
    return QDateTime(QDate(2026, 3, 3), QTime(11, 30), QTimeZone::systemTimeZone());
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
