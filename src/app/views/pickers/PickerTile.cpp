#include "app/views/pickers/PickerTile.h"

#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/SelectionCheck.h"
#include "app/views/pickers/PickerColors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

constexpr double wellSide = 32.0;
constexpr double checkSide = 20.0;
constexpr int hopMs = 160;
constexpr int changeMs = 180;

// Reads a tile as a check box named by its site or app, with "Fica para depois"
// or "Liberado" as its value and the checked and selected states while blocked.
// Its action is the click a pointer makes, so the picker saves the change.
class PickerTileAccessible : public QAccessibleWidget {
public:
    explicit PickerTileAccessible(PickerTile* tile) : QAccessibleWidget(tile, QAccessible::CheckBox) { }
    QString text(QAccessible::Text t) const override
    {
        const auto* tile = static_cast<const PickerTile*>(widget());
        switch (t) {
        case QAccessible::Name:
            return tile->name();
        case QAccessible::Value:
            return tile->isBlocked() ? u"Fica para depois"_s : u"Liberado"_s;
        case QAccessible::Description:
            return tile->caption();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const bool blocked = static_cast<const PickerTile*>(widget())->isBlocked();
        s.checkable = true;
        s.checked = blocked;
        s.selectable = true;
        s.selected = blocked;
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            if (widget()->isEnabled()) {
                static_cast<PickerTile*>(widget())->click();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* tileAccessible(const QString&, QObject* object)
{
    if (auto* tile = qobject_cast<PickerTile*>(object)) {
        return new PickerTileAccessible(tile);
    }
    return nullptr;
}

bool reduceMotion()
{
    return Appearance::shared().reduceMotion();
}

} // namespace

PickerTile::PickerTile(QString id, QWidget* parent)
    : QAbstractButton(parent), m_id(std::move(id)), m_check(new SelectionCheck(false, checkSide, this))
{
    static const bool installed = [] {
        QAccessible::installFactory(tileAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    m_check->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (BrandTween* tween : { &m_hover, &m_block, &m_press, &m_hopLift }) {
        connect(tween, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    }
    m_press.jumpTo(1.0);
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (!reduceMotion()) {
            m_press.animateTo(0.97, BrandMotion::easeOutCurve(), 100);
        }
    });
    connect(this, &QAbstractButton::released, this, [this] {
        if (reduceMotion()) {
            m_press.jumpTo(1.0);
        } else {
            m_press.animateTo(1.0, BrandMotion::easeOutCurve(), 100);
        }
    });
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void PickerTile::setTexts(const QString& name, const QString& caption)
{
    m_name = name;
    m_caption = caption;
    updateToolTip();
    setAccessibleName(name);
    setAccessibleDescription(caption);
    update();
}

void PickerTile::setBlocked(bool blocked)
{
    if (blocked == m_blocked) {
        return;
    }
    m_blocked = blocked;
    m_check->setOn(blocked);
    if (reduceMotion()) {
        m_block.jumpTo(blocked ? 1.0 : 0.0);
    } else {
        m_block.animateTo(blocked ? 1.0 : 0.0, BrandMotion::easeOutCurve(), changeMs);
    }
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void PickerTile::setHopTick(int tick)
{
    if (tick == m_hopTick) {
        return;
    }
    m_hopTick = tick;
    if (tick >= 1) {
        hop();
    }
}

void PickerTile::hop()
{
    if (reduceMotion()) {
        return;
    }
    setHopping(true);
    m_hopLift.animateTo(1.0, BrandMotion::brandCurve(), hopMs);
    // Each hop schedules its own return; an earlier one may end a later hop's
    // raised phase early.
    QTimer::singleShot(hopMs, this, [this] {
        setHopping(false);
        m_hopLift.springTo(0.0, BrandSpring { 0.3, 0.62 });
    });
}

void PickerTile::setHopping(bool hopping)
{
    m_hopping = hopping;
}

void PickerTile::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    reduceMotion() ? m_hover.jumpTo(1.0) : m_hover.animateTo(1.0, BrandMotion::easeOutCurve(), changeMs);
    QAbstractButton::enterEvent(event);
}

void PickerTile::leaveEvent(QEvent* event)
{
    m_hovered = false;
    reduceMotion() ? m_hover.jumpTo(0.0) : m_hover.animateTo(0.0, BrandMotion::easeOutCurve(), changeMs);
    QAbstractButton::leaveEvent(event);
}

void PickerTile::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    const QSize size = m_check->sizeHint();
    m_check->setGeometry(width() - 10 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
    updateToolTip();
}

void PickerTile::hideEvent(QHideEvent* event)
{
    // A hidden tile keeps no animation running: each look stands where it
    // was going.
    for (BrandTween* tween : { &m_hover, &m_block, &m_press }) {
        if (tween->isAnimating()) {
            tween->jumpTo(tween->target());
        }
    }
    m_hopLift.jumpTo(0.0);
    setHopping(false);
    QAbstractButton::hideEvent(event);
}

QPoint PickerTile::checkCentre() const
{
    return m_check->geometry().center();
}

QColor PickerTile::background() const
{
    const PickerColors& c = PickerColors::current();
    if (m_blocked) {
        return c.selectedFill;
    }
    return m_hovered ? BrandTokens::sunk(Appearance::shared().colorScheme()) : c.surface;
}

QColor PickerTile::border() const
{
    const PickerColors& c = PickerColors::current();
    if (m_blocked) {
        return withOpacity(c.accentLine, 0.45);
    }
    return m_hovered ? c.hairline : withOpacity(c.hairline, 0.7);
}

QColor PickerTile::captionColor() const
{
    return PickerColors::current().muted;
}

QSize PickerTile::sizeHint() const
{
    return { 220, 60 };
}

QSize PickerTile::minimumSizeHint() const
{
    return { 150, 60 };
}

int PickerTile::heightForWidth(int width) const
{
    const TextLines texts = textLines(textWidth(width));
    const QFontMetricsF nameMetrics(nameFont());
    double total = nameMetrics.lineSpacing() * double(texts.name.size() - 1) + nameMetrics.height();
    if (!texts.caption.isEmpty()) {
        const QFontMetricsF captionMetrics(captionFont());
        total += 1.0 + captionMetrics.lineSpacing() * double(texts.caption.size() - 1) + captionMetrics.height();
    }
    constexpr double textMargin = 8.0;
    return std::max(60, int(std::ceil(total + 2.0 * textMargin)));
}

void PickerTile::paintWell(QPainter&, const QRectF&)
{
}

void PickerTile::paintEvent(QPaintEvent*)
{
    const PickerColors& c = PickerColors::current();
    const ColorScheme scheme = Appearance::shared().colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF bounds = QRectF(rect());
    const double scale = m_press.value();
    painter.translate(bounds.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());

    // Colours glide between the resting, hovered and blocked looks.
    const QColor resting = blend(c.surface, BrandTokens::sunk(scheme), m_hover.value());
    const QColor restingBorder = blend(withOpacity(c.hairline, 0.7), c.hairline, m_hover.value());
    const QColor fill = blend(resting, c.selectedFill, m_block.value());
    const QColor line = blend(restingBorder, withOpacity(c.accentLine, 0.45), m_block.value());
    painter.fillPath(BrandShapes::continuousRect(bounds, 12.0), fill);
    painter.strokePath(BrandShapes::strokeInside(bounds, 12.0, 1.0), QPen(line, 1.0));
    if (hasFocus()) {
        painter.strokePath(BrandShapes::strokeInside(bounds, 12.0, 2.0), QPen(BrandPalette::of(scheme).focusRing, 2.0));
    }

    const QRectF well(12.0, (bounds.height() - wellSide) / 2.0, wellSide, wellSide);
    {
        painter.save();
        const double lift = m_hopLift.value();
        painter.translate(well.center() + QPointF(0.0, -4.0 * lift));
        painter.rotate(-7.0 * lift);
        painter.scale(1.0 + 0.06 * lift, 1.0 + 0.06 * lift);
        painter.translate(-well.center());
        paintWell(painter, well);
        paintIcon(painter, well);
        painter.restore();
    }

    const TextLines texts = textLines(textWidth());
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF captionMetrics(captionFont());
    const double nameHeight = nameMetrics.lineSpacing() * double(texts.name.size() - 1) + nameMetrics.height();
    const bool withCaption = !texts.caption.isEmpty();
    const double captionHeight = captionMetrics.lineSpacing() * double(std::max<qsizetype>(1, texts.caption.size()) - 1)
        + captionMetrics.height();
    const double total = nameHeight + (withCaption ? 1.0 + captionHeight : 0.0);
    double y = (bounds.height() - total) / 2.0;
    const double left = textLeft();
    painter.setFont(nameFont());
    painter.setPen(c.ink);
    for (const QString& text : texts.name) {
        painter.drawText(QRectF(left, y, textWidth(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += nameMetrics.lineSpacing();
    }
    if (withCaption) {
        y += nameMetrics.height() - nameMetrics.lineSpacing() + 1.0;
        painter.setFont(captionFont());
        painter.setPen(captionColor());
        for (const QString& text : texts.caption) {
            painter.drawText(
                QRectF(left, y, textWidth(), captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += captionMetrics.lineSpacing();
        }
    }
}

QFont PickerTile::nameFont()
{
    return BrandFonts::font(13, QFont::DemiBold);
}

QFont PickerTile::captionFont()
{
    return BrandFonts::font(11);
}

double PickerTile::textLeft() const
{
    return 12.0 + wellSide + 12.0;
}

double PickerTile::textWidth(double tileWidth) const
{
    return std::max(0.0, tileWidth - 36.0 - textLeft());
}

namespace {

// The pieces a line may end after: each word with its space, or each label
// of a domain with its dot, but never the dot before a domain's last label
// ("br" alone on a line reads as nothing).
QStringList breakPieces(const QString& text, bool domain)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        piece += c;
        if (c == (domain ? u'.' : u' ')) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty()) {
        pieces.append(piece);
    }
    if (domain && pieces.size() > 1) {
        const QString last = pieces.takeLast();
        pieces.last() += last;
    }
    return pieces;
}

// A domain's pieces with the site's own domain whole ("uol.com.br",
// "example.org"), so that a line breaks before it, where it names the site.
// Without the list of public suffixes, a country's two letters after a
// label of at most three ("com.br", "co.uk") count as the suffix.
QStringList registrablePieces(const QString& text)
{
    QStringList pieces = breakPieces(text, true);
    const QStringList labels = text.split(u'.');
    const bool countrySuffix
        = labels.size() >= 3 && labels.constLast().size() == 2 && labels.at(labels.size() - 2).size() <= 3;
    if (countrySuffix && pieces.size() > 1) {
        const QString suffix = pieces.takeLast();
        pieces.last() += suffix;
    }
    return pieces;
}

// Pieces joined as a line shows them: no space at its ends.
QString joined(const QStringList& pieces)
{
    return pieces.join(QString()).trimmed();
}

// Fills lines front to back, each with as many pieces as fit.
QStringList fillForward(const QStringList& pieces, const QFontMetricsF& metrics, double width)
{
    QStringList lines;
    QStringList line;
    for (const QString& piece : pieces) {
        if (!line.isEmpty() && metrics.horizontalAdvance(joined(line + QStringList { piece })) > width) {
            lines.append(joined(line));
            line.clear();
        }
        line.append(piece);
    }
    if (!line.isEmpty()) {
        lines.append(joined(line));
    }
    return lines;
}

} // namespace

QStringList PickerTile::breakLines(const QString& text, const QFontMetricsF& metrics, double width, qsizetype lineLimit)
{
    const QString whole = text.simplified();
    if (whole.isEmpty() || lineLimit < 1) {
        return {};
    }
    const bool domain = !whole.contains(u' ') && whole.contains(u'.');
    const auto fitted = [&](const QStringList& lines) {
        return lines.size() <= lineLimit && std::all_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return metrics.horizontalAdvance(line) <= width;
        });
    };
    // A domain breaks before the site's own domain where that fits, else
    // between any of its labels but the last.
    if (domain) {
        if (const QStringList lines = fillForward(registrablePieces(whole), metrics, width); fitted(lines)) {
            return lines;
        }
    }
    const QStringList pieces = breakPieces(whole, domain);
    const QStringList lines = fillForward(pieces, metrics, width);
    if (fitted(lines)) {
        return lines;
    }
    if (!domain) {
        // Words keep their beginning: the first lines as filled, the last one
        // takes the rest and is shortened at its end.
        QStringList shown = lines.mid(0, lineLimit);
        if (lines.size() > lineLimit) {
            shown.last() = lines.mid(lineLimit - 1).join(u' ');
        }
        for (QString& line : shown) {
            line = metrics.elidedText(line, Qt::ElideRight, width);
        }
        return shown;
    }
    // A domain keeps its end, where its site's name is: the last lines take
    // as many whole labels from the end as fit, the first takes the rest and
    // is shortened at its beginning.
    QStringList shown;
    qsizetype end = pieces.size();
    while (shown.size() + 1 < lineLimit && end > 1) {
        qsizetype start = end - 1;
        while (start > 1 && metrics.horizontalAdvance(joined(pieces.mid(start - 1, end - start + 1))) <= width) {
            --start;
        }
        if (metrics.horizontalAdvance(joined(pieces.mid(start, end - start))) > width) {
            break;
        }
        shown.prepend(joined(pieces.mid(start, end - start)));
        end = start;
    }
    shown.prepend(metrics.elidedText(joined(pieces.mid(0, end)), Qt::ElideLeft, width));
    return shown;
}

PickerTile::TextLines PickerTile::textLines(double width) const
{
    // The tooltip and the accessible name carry whatever a narrow tile
    // still shortens.
    TextLines lines;
    lines.name = breakLines(m_name, QFontMetricsF(nameFont()), width, maxLines);
    if (lines.name.isEmpty()) {
        lines.name = QStringList { QString() };
    }
    lines.caption = breakLines(m_caption, QFontMetricsF(captionFont()), width, maxLines);
    // Lines break after spaces and dots only, so the texts without their
    // spaces compare whole.
    const auto bare = [](QString text) { return text.remove(u' '); };
    lines.shortened
        = bare(lines.name.join(QString())) != bare(m_name) || bare(lines.caption.join(QString())) != bare(m_caption);
    return lines;
}

void PickerTile::updateToolTip()
{
    if (!textLines(textWidth()).shortened) {
        setToolTip(m_name);
    } else {
        setToolTip(m_caption.isEmpty() ? m_name : m_name + u'\n' + m_caption);
    }
}

} // namespace kestravin
