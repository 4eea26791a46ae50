/*
 * Builds the popover's folga row from three parts: an empty state, the offer with its use button
 * and count badge, and a confirmation card drawn inside the popover. The widget keeps no model.
 * refresh() receives a FolgaRowModel and whether the user is confirming, chooses the visible parts
 * from model.layout(), and writes texts only into the parts of that layout. Clicks are forwarded
 * as the row's signals without further handling. Colours and the badge's pill are refreshed on
 * every Appearance change.
 */
#include "FolgaRow.h"

#include "MenuBarPalette.h"
#include "MenuControls.h"

#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Muted lines wrap and carry the "muted" property; other lines stay on one line.
QLabel* label(const QString& text, int size, QFont::Weight weight, bool muted, QWidget* parent)
{
    auto* line = plainLabel(text, parent);
    line->setFont(BrandFonts::font(size, weight));
    line->setWordWrap(muted);
    line->setProperty("muted", muted);
    return line;
}

// The count of folgas on its pill. Painted rather than styled: a style sheet
// would cut the label off the popover's palette and draw its digits in the
// application's default ink.
class CountBadge final : public QLabel {
public:
    explicit CountBadge(QWidget* parent) : QLabel(parent) { setContentsMargins(7, 2, 7, 2); }

protected:
    // The painter lives in an inner block so it has finished before QLabel::paintEvent opens its
    // own painter on the same widget; the digits are then drawn over the pill, inside the 7-by-2
    // margins.
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(MenuBarPalette::current().badgeFill);
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

FolgaRow::FolgaRow(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_empty = new QWidget(this);
    auto* empty = new QHBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(10);
    empty->addWidget(new SymbolIcon(u"sparkles"_s, 16, m_empty));
    auto* emptyTexts = new QVBoxLayout();
    emptyTexts->setSpacing(2);
    emptyTexts->addWidget(label(FolgaRowModel::emptyTitle(), 13, QFont::DemiBold, false, m_empty));
    m_emptyDetail = label(QString(), 11, QFont::Normal, true, m_empty);
    emptyTexts->addWidget(m_emptyDetail);
    empty->addLayout(emptyTexts, 1);
    m_goals = new SummaryLink(u"Metas"_s, u"Ver as metas que rendem folgas"_s, m_empty);
    empty->addWidget(m_goals);
    layout->addWidget(m_empty);

    m_offer = new QWidget(this);
    auto* offer = new QVBoxLayout(m_offer);
    offer->setContentsMargins(0, 0, 0, 0);
    offer->setSpacing(6);
    // The title and badge let clicks through, so the whole row acts as the use button; the stretch
    // pushes the badge to the right edge.
    m_use = new RowButton(false, m_offer);
    m_use->row()->setSpacing(8);
    m_useIcon = new SymbolIcon(u"sparkles"_s, 14, m_use);
    m_useTitle = label(QString(), 13, QFont::Medium, false, m_use);
    m_useTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge = new CountBadge(m_use);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setFont(BrandFonts::font(11, QFont::DemiBold, BrandFonts::Design::Rounded));
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_use->row()->addWidget(m_useIcon);
    m_use->row()->addWidget(m_useTitle);
    m_use->row()->addStretch(1);
    m_use->row()->addWidget(m_badge);
    offer->addWidget(m_use);
    auto* detailRow = new QHBoxLayout();
    detailRow->setSpacing(8);
    m_detail = label(QString(), 11, QFont::Normal, true, m_offer);
    detailRow->addWidget(m_detail, 1);
    m_statement = new SummaryLink(u"Extrato"_s, u"Ver o extrato de folgas"_s, m_offer);
    // Top-aligned so the link stays level with the first line when the detail text wraps.
    detailRow->addWidget(m_statement, 0, Qt::AlignTop);
    offer->addLayout(detailRow);
    layout->addWidget(m_offer);

    // The card sits below the offer in the same layout and is shown or hidden only by refresh().
    m_confirm = new ConfirmationCard(this);
    m_confirm->setObjectName(u"folgaConfirmation"_s);
    m_confirm->setAccessibleName(u"Confirmar folga"_s);
    auto* confirm = new QVBoxLayout(m_confirm);
    confirm->setContentsMargins(12, 10, 12, 10);
    confirm->setSpacing(6);
    m_confirmTitle = label(QString(), 13, QFont::DemiBold, false, m_confirm);
    m_confirmMessage = label(QString(), 11, QFont::Normal, true, m_confirm);
    confirm->addWidget(m_confirmTitle);
    confirm->addWidget(m_confirmMessage);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_confirmCancel = new BrandButton(u"Continuar no foco"_s, false, m_confirm);
    m_confirmUse = new BrandButton(u"Usar folga"_s, true, m_confirm);
    // The stretch pushes both buttons to the right, with "Usar folga" last.
    buttons->addStretch(1);
    buttons->addWidget(m_confirmCancel);
    buttons->addWidget(m_confirmUse);
    confirm->addLayout(buttons);
    layout->addWidget(m_confirm);

    connect(m_use, &QAbstractButton::clicked, this, &FolgaRow::useRequested);
    connect(m_confirmUse, &QAbstractButton::clicked, this, &FolgaRow::confirmed);
    connect(m_confirmCancel, &QAbstractButton::clicked, this, &FolgaRow::cancelled);
    connect(m_goals, &QAbstractButton::clicked, this, &FolgaRow::goalsRequested);
    connect(m_statement, &QAbstractButton::clicked, this, &FolgaRow::statementRequested);
    connect(&Appearance::shared(), &Appearance::changed, this, &FolgaRow::applyColors);
    applyColors();
}

void FolgaRow::refresh(const FolgaRowModel& model, bool confirming)
{
    const auto layout = model.layout();
    // Layout none hides the whole row. The card appears only in the offer layout while confirming;
    // for example, the empty layout with confirming set keeps the card hidden.
    setVisible(layout != FolgaRowModel::Layout::none);
    m_empty->setVisible(layout == FolgaRowModel::Layout::empty);
    m_offer->setVisible(layout == FolgaRowModel::Layout::offer);
    m_confirm->setVisible(layout == FolgaRowModel::Layout::offer && confirming);
    // Only the visible layout's texts are written; the hidden parts keep their previous texts.
    if (layout == FolgaRowModel::Layout::empty) {
        m_emptyDetail->setText(model.emptyDetail());
    } else if (layout == FolgaRowModel::Layout::offer) {
        m_useTitle->setText(model.useTitle());
        m_use->setAccessibleName(model.useTitle());
        m_use->setAccessibleDescription(model.badgeAccessibleText());
        m_use->setEnabled(model.useEnabled());
        m_badge->setText(model.badgeText());
        m_badge->setAccessibleName(model.badgeAccessibleText());
        m_detail->setText(model.detailText());
        // The question is filled on every offer refresh, even when not confirming, so the card
        // already has current text when it is shown.
        const auto question = model.confirmation();
        m_confirmTitle->setText(question.title);
        m_confirmMessage->setText(question.message);
    }
}

void FolgaRow::applyColors()
{
    const auto palette = MenuBarPalette::current();
    // The badge reads its fill from the palette while painting and the card is repainted for the
    // same reason, so an update is enough for both; the icon, by contrast, needs its ink set
    // explicitly.
    m_badge->update();
    m_confirm->update();
    m_useIcon->setColor(palette.ink);
}

} // namespace kestravin
