/*
 * Builds the blocked-page shield: a near-black backdrop painted over the whole widget, with a
 * fixed-width card child that `placeCard` centres on every resize. The constructor lays out the
 * header (firefly, title, detail), the dismiss button, a row with an optional request button
 * beside the close-tab button, and the folga line. It then fixes the card's height to what its
 * layout needs at `cardWidth`. The static helpers decide the texts and whether the request button
 * exists from the host and `Inputs` alone, so they can be called without building a view.
 */
#include "app/views/shield/BrowserShieldView.h"

#include "app/models/BrowserShieldPolicy.h"
#include "app/models/SiteGrantPolicy.h"
#include "app/models/TimeCopy.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/Firefly.h"
#include "app/views/brand/PlainLabel.h"
#include "contract/LocalTime.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

constexpr int cardPadding = 24;
constexpr int cardSpacing = 20;
constexpr int headerSpacing = 14;
constexpr int textSpacing = 6;
constexpr int buttonSpacing = 10;
constexpr double cornerRadius = 28.0;
constexpr double borderOpacity = 0.45;
constexpr double backdropOpacity = 0.97;
const QColor backdrop(28, 27, 25);

// The card: its own colour in a continuous rounded rectangle with the accent
// as a thin border.
class ShieldCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the paper colour first and then strokes a 1-pixel border in the accent ring at 45%
    // opacity, so the border lies on top of the fill.
    void paintEvent(QPaintEvent*) override
    {
        const BrandPalette& palette = BrandPalette::forWidget(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        painter.fillPath(BrandShapes::continuousRect(bounds, cornerRadius), palette.paper);
        painter.setPen(QPen(withOpacity(palette.accentRing, borderOpacity), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(BrandShapes::strokeInside(bounds, cornerRadius, 1.0));
    }
};

// Word wrap lets a long message grow the label downwards, since the card's width is fixed.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// An expanding width lets the buttons in a row split it evenly, since each is added with stretch
// 1. An empty `action` is skipped, so callers may pass a null callback.
BrandButton* button(const QString& text, bool prominent, std::function<void()> action, QWidget* parent)
{
    auto* b = new BrandButton(text, prominent, parent);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(b, &QAbstractButton::clicked, b, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    return b;
}

} // namespace

// The dismiss callback is stored in `m_onDismiss` and read through `this` when clicked, while the
// other callbacks are moved into their buttons or the folga line.
BrowserShieldView::BrowserShieldView(QString host, QString message, std::optional<QDateTime> endsAt, Inputs inputs,
    std::function<void()> onFolga, std::function<void()> onRequest, std::function<void()> onCloseTab,
    std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), m_onDismiss(std::move(onDismiss))
{
    // The palette is taken from the dark scheme directly, so the label colours match the fixed
    // scheme whatever the system uses.
    BrandPalette::setFixedScheme(this, ColorScheme::Dark);
    const BrandPalette& palette = BrandPalette::of(ColorScheme::Dark);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(message);

    m_card = new ShieldCard(this);
    // `totalHeightForWidth` at 366 and 371 is asked for this same width, so the computed height
    // fits the card as drawn.
    m_card->setFixedWidth(cardWidth);
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    card->setSpacing(cardSpacing);

    auto* header = new QHBoxLayout();
    header->setSpacing(headerSpacing);
    auto* firefly = new Firefly(52, m_card);
    BrandAccessibility::setDecorative(firefly);
    header->addWidget(firefly, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(textSpacing);
    m_title = wrappingLabel(
        message, BrandFonts::font(22, QFont::DemiBold, BrandFonts::Design::Rounded), palette.ink, m_card);
    m_detail = wrappingLabel(detail(host, inputs, endsAt), BrandFonts::font(13), palette.mutedInk, m_card);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    header->addLayout(texts, 1);
    card->addLayout(header);

    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(buttonSpacing);
    m_dismiss = button(
        u"Voltar ao foco"_s, true,
        [this] {
            if (m_onDismiss) {
                m_onDismiss();
            }
        },
        m_card);
    // Return presses it (keyPressEvent): screen readers are told so.
    BrandAccessibility::setDefaultButton(m_dismiss);
    buttons->addWidget(m_dismiss);
    auto* row = new QHBoxLayout();
    row->setSpacing(buttonSpacing);
    // When `canRequest` is false, `m_request` stays nullptr (so `requestButton()` returns null)
    // and the close-tab button takes the whole row.
    if (canRequest(host, inputs)) {
        m_request = button(u"Pedir à Orla"_s, false, std::move(onRequest), m_card);
        row->addWidget(m_request, 1);
    }
    m_closeTab = button(u"Fechar aba"_s, false, std::move(onCloseTab), m_card);
    row->addWidget(m_closeTab, 1);
    buttons->addLayout(row);
    card->addLayout(buttons);

    // Inside the dark card the line draws in the card's colours.
    m_folga = inputs.account ? new FolgaLine(std::move(onFolga), *inputs.account, m_card)
                             : new FolgaLine(std::move(onFolga), m_card);
    card->addWidget(m_folga);
    // The line's text changes while the card is shown (what a folga buys
    // shrinks as the focus's end nears; a failed use says why): the card
    // keeps the height the text needs, so nothing is cut off.
    connect(m_folga, &FolgaLine::shown, this, [this, card] {
        // Re-centres the card after the height change, and `updateGeometry` makes a parent layout
        // read `minimumSizeHint` again, which is the card's new size.
        m_card->setFixedHeight(card->totalHeightForWidth(cardWidth));
        placeCard();
        updateGeometry();
    });

    m_card->setFixedHeight(card->totalHeightForWidth(cardWidth));
    resize(QSize(560, 440));
    placeCard();
}

std::optional<QString> BrowserShieldView::site(const QString& host, const QStringList& blockedSites)
{
    // A host that the policy classes as "tiktok" names itself, even when no blocked root covers
    // it.
    if (BrowserShieldPolicy::platform(host) == u"tiktok"_s) {
        return host;
    }
    return SiteGrantPolicy::site(host, blockedSites);
}

bool BrowserShieldView::canRequest(const QString& host, const Inputs& inputs)
{
    // A site covered by the blocked list always allows a request. Otherwise only "youtube" and "x"
    // hosts do, and only with the bridge enabled or a session. For example, a "youtube" host
    // outside the list with only `hasSession` true gives true.
    if (site(host, inputs.blockedSites)) {
        return true;
    }
    const auto platform = BrowserShieldPolicy::platform(host);
    return (inputs.bridgeEnabled || inputs.hasSession) && (platform == u"youtube"_s || platform == u"x"_s);
}

QString BrowserShieldView::endLine(const std::optional<QDateTime>& endsAt)
{
    // A missing or invalid end time gets the generic sentence rather than a clock time.
    if (!endsAt || !endsAt->isValid()) {
        return u"Quando seu foco terminar, o site abre normalmente."_s;
    }
    // A time of day as every screen writes it ("14h"); a running focus ends
    // within the day ahead, so the time alone names it.
    const QTime local = endsAt->toTimeZone(LocalTime::systemZone()).time();
    // The time is converted to the system zone before its time of day is taken.
    return u"Seu foco termina às "_s + TimeCopy::clock(local) + u"."_s;
}

QString BrowserShieldView::detail(const QString& host, const Inputs& inputs, const std::optional<QDateTime>& endsAt)
{
    // Falls back to the raw host when `site` finds nothing. For example, an uncovered
    // "m.example.org" reads "m.example.org fica para depois. " followed by the end line.
    return site(host, inputs.blockedSites).value_or(host) + u" fica para depois. "_s + endLine(endsAt);
}

QSize BrowserShieldView::minimumSizeHint() const
{
    // Returns the card's current size, which follows each `setFixedHeight` call.
    return m_card->size();
}

void BrowserShieldView::placeCard()
{
    // Integer centring: when the widget is smaller than the card, both offsets go negative and the
    // card overflows evenly on each side.
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void BrowserShieldView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Runs after the base handler, so `width()` and `height()` already hold the new size.
    placeCard();
}

void BrowserShieldView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Paints only the translucent backdrop; the card is a child widget and paints itself on top.
    painter.fillRect(rect(), withOpacity(backdrop, backdropOpacity));
}

void BrowserShieldView::keyPressEvent(QKeyEvent* event)
{
    // "Voltar ao foco" is the default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and keypad Enter both use `click()`, which emits `clicked` and so runs the same
        // lambda as a mouse press. Any other key goes to the QWidget handler at 438.
        m_dismiss->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestravin
