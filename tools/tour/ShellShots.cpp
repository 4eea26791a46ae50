// Shots of the shell: the tray item in its states on a panel strip, and the
// dialogs of the move offer. The popover's content has shots of its own.
#include "DemoWorld.h"
#include "Shot.h"

#include "app/models/AdministratorPrompt.h"
#include "app/models/TimeCopy.h"
#include "app/shell/AdministratorPromptBox.h"
#include "app/shell/MoveOffer.h"
#include "app/shell/OrlaStatusIcon.h"
#include "app/shell/StatusTitleModel.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandDialog.h"
#include "app/views/brand/BrandTokens.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <cerrno>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

// A panel strip with the item idle, blocking, and blocking with the world's
// focus counting down, drawn the way a panel shows the icon and the label.
// The label is the text a panel writes beside the icon, so it is one here.
class TrayStrip : public QWidget {
public:
    TrayStrip()
    {
        setFixedSize(360, 40);
        setAccessibleName(u"Kestravin"_s);
        const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        const QFontMetricsF metrics(font);
        StatusTitleModel title([&](const QString& text) { return metrics.horizontalAdvance(text); });
        // The schedule manager's remaining time at the world's moment.
        const QString remaining = TimeCopy::countdown(world::now().secsTo(world::focusEnd()));
        const int side = OrlaStatusIcon::largeSide;
        qreal x = 16;
        for (const Item& item : { Item { false, {} }, Item { true, {} }, Item { true, remaining } }) {
            title.update(item.remaining);
            m_items.push_back({ item.active, x });
            if (!title.title().isEmpty()) {
                auto* label = new QLabel(title.title(), this);
                label->setFont(font);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                label->setGeometry(QRectF(x + side + 4, 0, title.reservedWidth(), height()).toAlignedRect());
                QPalette ink = label->palette();
                ink.setColor(QPalette::WindowText, BrandPalette::current().ink);
                label->setPalette(ink);
            }
            x += title.length().value_or(side) + 48;
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const BrandPalette& palette = BrandPalette::current();
        painter.fillRect(rect(), Appearance::shared().isDark() ? QColor(0x1C, 0x1B, 0x19) : QColor(0xEF, 0xEC, 0xE6));
        QColor rim = palette.paper;
        rim.setAlphaF(0.85f);
        const int side = OrlaStatusIcon::largeSide;
        for (const Placed& item : m_items) {
            const QImage icon = OrlaStatusIcon::image(item.active, side, devicePixelRatioF(), palette.ink, rim);
            painter.drawImage(QPointF(item.x, (height() - side) / 2), icon);
        }
    }

private:
    struct Item {
        bool active;
        QString remaining;
    };
    struct Placed {
        bool active;
        qreal x;
    };
    std::vector<Placed> m_items;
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
    [] { return std::unique_ptr<QWidget>(administratorPromptBox(AdministratorPrompt::install())); });
// The removal's, asked during the focus started by hand: it says what the
// Permissões page says, and staying is its default.
const ShotRegistrar removalPromptShot(u"shell-administrator-prompt-removal"_s,
    [] { return std::unique_ptr<QWidget>(administratorPromptBox(AdministratorPrompt::removal(true))); });

} // namespace
} // namespace kestravin::tour
