/*
 * Shows a platform's logo, when BrandAssets has one, followed by a name. The name is the given
 * title, else the platform's name from the table, else the platform key itself. sizeHint and
 * paintEvent use the same geometry: the logo side (widened by the well's padding when tiled), the
 * spacing, then the text. Glyph logos are tinted with the text colour; the others are drawn fitted
 * in their own colours. The label repaints when the appearance changes.
 */
#include "app/views/brand/SocialLabel.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// The gap between the logo (or its well) and the text.
constexpr double spacing = 7.0;
// Room round a logo on its well.
constexpr double socialWellPadding = 6.0;

// The names of the platforms whose logos we carry, as the site catalogue
// shows them.
const QHash<QString, QString>& platformNames()
{
    // Keys are platform keys; two keys map to the same name.
    static const QHash<QString, QString> names {
        { u"youtube"_s, u"YouTube"_s },
        { u"instagram"_s, u"Instagram"_s },
        { u"x"_s, u"X"_s },
        { u"tiktok"_s, u"TikTok"_s },
        { u"reddit"_s, u"Reddit"_s },
        { u"facebook"_s, u"Facebook"_s },
        { u"linkedin"_s, u"LinkedIn"_s },
        { u"netflix"_s, u"Netflix"_s },
        { u"twitch"_s, u"Twitch"_s },
        { u"prime"_s, u"Prime Video"_s },
        { u"primevideo"_s, u"Prime Video"_s },
        { u"g1"_s, u"g1"_s },
        { u"uol"_s, u"UOL"_s },
        { u"mercadolivre"_s, u"Mercado Livre"_s },
        { u"amazon"_s, u"Amazon"_s },
        { u"shopee"_s, u"Shopee"_s },
        { u"steam"_s, u"Steam"_s },
        { u"roblox"_s, u"Roblox"_s },
    };
    return names;
}

} // namespace

SocialLabel::SocialLabel(const QString& platform, std::optional<QString> title, double size, QWidget* parent)
    : QWidget(parent), m_platform(platform), m_text(displayText(platform, title)), m_size(size)
{
    setAccessibleName(m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

const QSet<QString>& SocialLabel::glyphLogos()
{
    static const QSet<QString> glyphs { u"x"_s, u"tiktok"_s, u"steam"_s, u"roblox"_s };
    return glyphs;
}

QString SocialLabel::displayText(const QString& platform, const std::optional<QString>& title)
{
    if (title) {
        // A title is returned as given, so an empty title shows no text.
        return *title;
    }
    // An unknown key shows as itself: "twitch" gives "Twitch", while a key missing from the table
    // reads as that key.
    return platformNames().value(platform, platform);
}

void SocialLabel::setTiled(bool tiled)
{
    // Tiling changes the logo's footprint, so the size hint must be recomputed.
    m_tiled = tiled;
    updateGeometry();
    update();
}

bool SocialLabel::hasLogo() const
{
    return BrandAssets::image(m_platform) != nullptr;
}

QSize SocialLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    double width = 0.0;
    // A tiled logo takes m_size + 12: a size of 20 becomes 32.
    const double logoSide = m_tiled ? m_size + 2 * socialWellPadding : m_size;
    if (hasLogo()) {
        width += logoSide;
    }
    if (!m_text.isEmpty()) {
        // The spacing is added only after a logo. A 20 logo and 50 of text give 20 + 7 + 50 = 77.
        width += (width > 0.0 ? spacing : 0.0) + metrics.horizontalAdvance(m_text);
    }
    // The height is the larger of the logo side (when there is a logo) and one line.
    return QSize(qCeil(width), qCeil(std::max(hasLogo() ? logoSide : 0.0, metrics.height())));
}

void SocialLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    double x = 0.0;
    if (const BrandImage* logo = BrandAssets::image(m_platform)) {
        const double pad = m_tiled ? socialWellPadding : 0.0;
        if (m_tiled) {
            const double side = m_size + 2 * pad;
            // The well is a square of the tiled side, centred vertically, with radius 8, filled
            // with the sunk colour of the current scheme.
            painter.fillPath(BrandShapes::continuousRect(QRectF(0, (height() - side) / 2.0, side, side), 8.0),
                BrandTokens::sunk(Appearance::shared().colorScheme()));
        }
        // The logo sits pad in from the well's edge, centred vertically.
        const QRectF box(pad, (height() - m_size) / 2.0, m_size, m_size);
        if (glyphLogos().contains(m_platform)) {
            logo->renderTinted(painter, box, ink);
        } else {
            logo->renderFitted(painter, box);
        }
        // The text starts after the logo, its padding and the spacing, matching the width counted
        // in sizeHint.
        x = m_size + 2 * pad + spacing;
    }
    if (!m_text.isEmpty()) {
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
}

} // namespace kestravin
