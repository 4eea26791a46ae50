// Shots of the shell: the tray item in its states on a panel strip, and the
// dialogs of the move offer. The popover's content has shots of its own.
#include "Shot.h"

#include "app/services/daemon/HelperInstaller.h"
#include "app/shell/AdministratorPromptBox.h"
#include "app/shell/MoveOffer.h"
#include "app/shell/OrlaStatusIcon.h"
#include "app/shell/StatusTitleModel.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandDialog.h"
#include "app/views/brand/BrandTokens.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

// A panel strip with the item idle, blocking, and blocking with a countdown,
// drawn the way a panel shows the icon and the label.
class TrayStrip : public QWidget {
public:
    TrayStrip()
    {
        setFixedSize(360, 40);
        setAccessibleName(u"Kestravin"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const BrandPalette& palette = BrandPalette::current();
        painter.fillRect(rect(), Appearance::shared().isDark() ? QColor(0x1C, 0x1B, 0x19) : QColor(0xEF, 0xEC, 0xE6));
        const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        const QFontMetricsF metrics(font);
        StatusTitleModel title([&](const QString& text) { return metrics.horizontalAdvance(text); });
        struct Item {
            bool active;
            QString remaining;
        };
        qreal x = 16;
        for (const Item& item : { Item { false, {} }, Item { true, {} }, Item { true, u"24:59"_s } }) {
            title.update(item.remaining);
            QColor rim = palette.paper;
            rim.setAlphaF(0.85f);
            const int side = OrlaStatusIcon::largeSide;
            const QImage icon = OrlaStatusIcon::image(item.active, side, devicePixelRatioF(), palette.ink, rim);
            painter.drawImage(QPointF(x, (height() - side) / 2), icon);
            if (!title.title().isEmpty()) {
                painter.setFont(font);
                painter.setPen(palette.ink);
                painter.drawText(QRectF(x + side + 4, 0, title.reservedWidth(), height()),
                    Qt::AlignLeft | Qt::AlignVCenter, title.title());
            }
            x += title.length().value_or(side) + 48;
        }
    }
};

const ShotRegistrar trayShot(u"shell-tray"_s, [] { return std::make_unique<TrayStrip>(); });
// The move offer of a copy started from a removable place, and its failure
// (here a full disk): the application's own dialogs.
const ShotRegistrar moveOfferShot(u"shell-move-offer"_s, [] { return std::unique_ptr<QWidget>(moveOfferBox()); });
const ShotRegistrar moveFailureShot(u"shell-move-failure"_s, [] {
    return std::unique_ptr<QWidget>(
        moveFailureBox(InstallLocation::failureReason(ENOSPC, u"/home/ana/Applications"_s, { u"/home/ana"_s, {} })));
});
// The administrator prompt before pkexec where our polkit action is not
// installed: also the application's dialog.
const ShotRegistrar administratorPromptShot(u"shell-administrator-prompt"_s,
    [] { return std::unique_ptr<QWidget>(administratorPromptBox(HelperInstaller::administratorPrompt())); });

} // namespace
} // namespace kestravin::tour
