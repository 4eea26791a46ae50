/*
 * Shows the account's break statement: a summary headline and explanation, a retry row after a
 * failed load, and below them a message, a busy bar or a rounded card holding one row per history
 * entry. The view follows the account service's snapshot: follow() compares a load key built from
 * the snapshot and a retry counter, and load() asks the injected loader for the history, tagging
 * each request with a rising id so only the newest reply is applied. render() rebuilds every
 * visible part from the entries, the failure flag and the snapshot, and applyColors() re-inks the
 * labels and card whenever the appearance changes. Each row works out its wrapped detail lines for
 * a width and paints symbol, title, detail and badge itself.
 */
#include "FolgaStatementView.h"

#include "AccountWidgets.h"
#include "app/models/FolgaStatement.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandScrollBar.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandSymbol.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/SummaryLink.h"
#include "contract/LocalTime.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Colours the shared palette lacks: the highlighted badge's text and fill and the card's fill.
struct StatementColors {
    QColor badgeText;
    QColor badgeFill;
    QColor card;
};

StatementColors statementColors()
{
    // Chosen on each call, so a scheme change is picked up at the next paint or applyColors.
    if (Appearance::shared().colorScheme() == ColorScheme::Dark) {
        return { QColor(250, 247, 241), QColor(58, 48, 33), QColor(28, 27, 25) };
    }
    return { QColor(44, 41, 37), QColor(255, 245, 223), QColor(251, 250, 248) };
}

// Space above and below a row's content, used both by heightForWidth and by paintEvent's inset, so
// measured and painted heights agree.
constexpr int rowPadding = 11;

} // namespace

// ---- FolgaStatementRow ----

FolgaStatementRow::FolgaStatementRow(const FolgaEntry& entry, const QDateTime& now, QWidget* parent)
    : QLabel(parent),
      m_title(FolgaStatement::title(entry.mission)),
      m_detail(FolgaStatement::detail(entry, now, LocalTime::systemZone())),
      m_badge(FolgaStatement::badge(entry)),
      m_symbol(FolgaStatement::symbol(entry.mission)),
      m_highlighted(FolgaStatement::highlighted(entry))
{
    // The row has no child widgets, so its accessible name joins title, detail and badge into one
    // sentence.
    setAccessibleName(m_title + u". "_s + m_detail + u". "_s + m_badge);
    // Expanding fills the card's width; height-for-width lets the wrapped detail decide the
    // height.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize FolgaStatementRow::sizeHint() const
{
    // Before the row is laid out its width is 0, so heights are then measured at 400 px.
    return { 400, heightForWidth(width() > 0 ? width() : 400) };
}

double FolgaStatementRow::textWidth(int width) const
{
    const QFontMetrics badgeMetrics(BrandFonts::font(11, QFont::DemiBold));
    // The badge is its text's advance plus 16 px of padding, the same formula paintEvent uses.
    const double badgeWidth = badgeMetrics.horizontalAdvance(m_badge) + 16;
    // Worked example: a 400 px row with a 60 px badge leaves 400 - 60 - 8 gap - 32 (20 px symbol
    // and 12 px gap) = 300; the text never gets less than 40 px.
    return std::max(40.0, width - badgeWidth - 8 - (20 + 12));
}

QStringList FolgaStatementRow::detailLines(int width) const
{
    QTextLayout layout(m_detail, BrandFonts::font(12));
    QTextOption option;
    // Long words with no break point still break, so a detail line never runs under the badge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth(width));
        // Each line is cut from m_detail by its text range and trimmed, dropping the spaces where
        // it broke.
        lines << m_detail.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int FolgaStatementRow::heightForWidth(int width) const
{
    const QFontMetrics title(BrandFonts::font(13, QFont::DemiBold));
    const QFontMetrics detail(BrandFonts::font(12));
    // At least one detail line is always counted, even for an empty detail.
    const auto count = std::max<qsizetype>(1, detailLines(width).size());
    return rowPadding * 2 + title.height() + 3 + detail.height() + int((count - 1) * detail.lineSpacing());
}

void FolgaStatementRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandPalette& palette = BrandPalette::current();
    const StatementColors colors = statementColors();
    // Everything is placed inside the row less rowPadding at top and bottom.
    const QRectF area = QRectF(rect()).adjusted(0, rowPadding, 0, -rowPadding);

    // A symbol with no image is skipped, but the text still starts after its 20 px slot.
    if (const BrandImage* image = BrandAssets::symbol(m_symbol)) {
        const QRectF box(area.left(), area.center().y() - 9, 20, 18);
        image->renderTinted(painter, box, m_highlighted ? BrandTokens::accent() : palette.mutedInk);
    }

    const QFont badgeFont = BrandFonts::font(11, QFont::DemiBold);
    const QFontMetrics badgeMetrics(badgeFont);
    const double badgeWidth = badgeMetrics.horizontalAdvance(m_badge) + 16;
    const double badgeHeight = badgeMetrics.height() + 6;
    // The badge sits at the right edge, centred vertically, its width matching the one textWidth
    // subtracts.
    const QRectF badge(area.right() - badgeWidth, area.center().y() - badgeHeight / 2, badgeWidth, badgeHeight);
    painter.fillPath(BrandShapes::capsule(badge),
        m_highlighted ? colors.badgeFill : BrandTokens::sunk(Appearance::shared().colorScheme()));
    painter.setFont(badgeFont);
    painter.setPen(m_highlighted ? colors.badgeText : palette.mutedInk);
    painter.drawText(badge, Qt::AlignCenter, m_badge);

    const double textLeft = area.left() + 20 + 12;
    // The text runs from after the symbol slot to 8 px before the badge, the same span textWidth
    // computes.
    const double textSpan = badge.left() - 8 - textLeft;
    const QFont titleFont = BrandFonts::font(13, QFont::DemiBold);
    const QFont detailFont = BrandFonts::font(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(detailFont);
    painter.setFont(titleFont);
    painter.setPen(palette.ink);
    painter.drawText(QRectF(textLeft, area.top(), textSpan, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(m_title, Qt::ElideRight, int(textSpan)));
    painter.setFont(detailFont);
    painter.setPen(palette.mutedInk);
    double y = area.top() + titleMetrics.height() + 3;
    // Lines come from detailLines at the current width, so painting breaks where heightForWidth
    // measured.
    for (const QString& line : detailLines(width())) {
        painter.drawText(QRectF(textLeft, y, textSpan, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += detailMetrics.lineSpacing();
    }
}

// ---- FolgaStatementView ----

FolgaStatementView::FolgaStatementView(std::function<void()> onGoals, QWidget* parent)
    : FolgaStatementView(
        DesktopAccountService::shared(),
        [](HistoryDone done) { DesktopAccountService::shared().folgaHistory(std::move(done)); }, std::move(onGoals),
        parent)
{
}

// The other constructor delegates here with the shared service and its folgaHistory; m_clock is
// held by reference, so the clock must outlive the view.
FolgaStatementView::FolgaStatementView(DesktopAccountService& account, HistoryLoader load,
    std::function<void()> onGoals, QWidget* parent, const Clock& clock)
    : QScrollArea(parent),
      m_account(account),
      m_loadHistory(std::move(load)),
      m_clock(clock),
      m_onGoals(std::move(onGoals))
{
    setAccessibleName(u"Extrato"_s);
    // Resizing the content with the viewport lets rows wrap their detail to the visible width,
    // with horizontal scrolling turned off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    BrandScrollBarStyle::apply(this);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(18);

    // The summary.
    auto* summary = new QHBoxLayout;
    summary->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_headline = AccountWidgets::text({}, 24, QFont::DemiBold, content);
    m_explanation = AccountWidgets::text({}, 13, QFont::Normal, content);
    texts->addWidget(m_headline);
    texts->addWidget(m_explanation);
    summary->addLayout(texts, 1);
    m_goals = new BrandButton(u"Ver metas"_s, false, content);
    m_goals->setAccessibleName(u"Ver metas"_s);
    m_goals->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_onGoals may be empty, so the click is guarded.
    connect(m_goals, &QAbstractButton::clicked, this, [this] {
        if (m_onGoals) {
            m_onGoals();
        }
    });
    summary->addWidget(m_goals, 0, Qt::AlignVCenter);
    column->addLayout(summary);

    // The failure row.
    m_failureRow = new QWidget(content);
    auto* failure = new QHBoxLayout(m_failureRow);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(10);
    m_failureText = AccountWidgets::text({}, 13, QFont::Normal, m_failureRow);
    failure->addWidget(m_failureText, 1);
    m_retry = new SummaryLink(u"Tentar de novo"_s, u"Tentar carregar o extrato de novo"_s, m_failureRow);
    connect(m_retry, &QAbstractButton::clicked, this, &FolgaStatementView::retry);
    failure->addWidget(m_retry);
    column->addWidget(m_failureRow);

    // The content.
    m_message = AccountWidgets::text({}, 13, QFont::Normal, content);
    column->addWidget(m_message);
    m_spinner = new QProgressBar(content);
    // A 0..0 range makes the bar indeterminate, serving as the busy indicator.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(80, 6);
    m_spinner->setAccessibleName(u"Carregando o extrato"_s);
    column->addWidget(m_spinner);
    m_card = new RoundedPanel(16, content);
    m_cardRows = new QVBoxLayout(m_card);
    // Rows carry their own vertical padding, so the card adds only side margins and no spacing.
    m_cardRows->setContentsMargins(14, 0, 14, 0);
    m_cardRows->setSpacing(0);
    column->addWidget(m_card);
    // The stretch keeps the content at the top when the page is taller than it.
    column->addStretch();
    setWidget(content);

    // Every snapshot change goes through follow(), which chooses between a new load and a plain
    // re-render.
    connect(&m_account, &DesktopAccountService::snapshotChanged, this, &FolgaStatementView::follow);
    connect(&Appearance::shared(), &Appearance::changed, this, &FolgaStatementView::applyColors);
    applyColors();
    // m_loadId is still 0 here, so this first follow() always starts a load.
    follow();
}

void FolgaStatementView::follow()
{
    const QString key = FolgaStatement::loadKey(m_account.snapshot(), m_reload);
    // A zero m_loadId means no load has run yet, so the first call loads whatever the key.
    if (key != m_key || m_loadId == 0) {
        m_key = key;
        load();
    } else {
        // Same key: the loaded history still stands, and only the summary and rows are redrawn
        // from the current snapshot.
        render();
    }
}

void FolgaStatementView::load()
{
    const quint64 id = ++m_loadId; // any earlier load is now superseded
    const auto& snapshot = m_account.snapshot();
    const std::optional<QString> owner = snapshot ? std::optional<QString>(snapshot->user.id) : std::nullopt;
    // A different user, or signing out, drops the previous user's entries and failure so they
    // never show under another account; the same user keeps its rows while the new load runs.
    if (owner != m_owner) {
        m_entries.reset();
        m_failed = false;
        m_owner = owner;
    }
    // Rendered before the request so the page shows the busy bar or the kept rows at once.
    render();
    // With no snapshot there is no user to load for; render() has already shown the connect
    // message.
    if (!owner) {
        return;
    }
    // The QPointer lets the reply see that the view was deleted before it arrived.
    QPointer<FolgaStatementView> self(this);
    m_loadHistory([self, id, owner](std::optional<AccountFailure> failure, QList<FolgaEntry> entries) {
        if (!self || id != self->m_loadId) {
            // The page went away or a newer load replaced this one: an older
            // list must not land over a newer one.
            return;
        }
        // A failure leaves m_entries untouched, so rows already shown stay, with the failure row
        // above them.
        if (failure) {
            self->m_failed = true;
        } else {
            const auto& now = self->m_account.snapshot();
            // A successful reply arriving after the signed-in user changed is dropped without
            // rendering.
            if (!now || now->user.id != *owner) {
                return;
            }
            self->m_entries = std::move(entries);
            self->m_failed = false;
        }
        self->render();
    });
}

void FolgaStatementView::retry()
{
    // Clearing the flag hides the failure row; m_reload feeds FolgaStatement::loadKey, so follow()
    // compares a key built with the new count.
    m_failed = false;
    ++m_reload;
    follow();
}

FolgaStatementView::Content FolgaStatementView::content() const
{
    // Order matters: no snapshot wins; loaded entries win over a failure, so a failed reload keeps
    // the old rows; with no entries, a failure shows nothing below the retry row, otherwise the
    // busy bar.
    if (!m_account.snapshot()) {
        return Content::connect;
    }
    if (m_entries) {
        return m_entries->isEmpty() ? Content::empty : Content::rows;
    }
    return m_failed ? Content::nothing : Content::loading;
}

QString FolgaStatementView::headline() const
{
    return m_headline->text();
}

QString FolgaStatementView::failureText() const
{
    // The label keeps its text while hidden, so the text is reported only while the load has
    // failed.
    return m_failed ? m_failureText->text() : QString();
}

QList<FolgaStatementRow*> FolgaStatementView::rows() const
{
    // Only direct children of the card of this type, so the hairlines between them are left out.
    return m_card->findChildren<FolgaStatementRow*>(Qt::FindDirectChildrenOnly);
}

void FolgaStatementView::render()
{
    const auto& snapshot = m_account.snapshot();
    m_headline->setText(FolgaStatement::headline(snapshot));
    m_explanation->setText(FolgaStatement::explanation(snapshot));

    m_failureRow->setVisible(m_failed);
    // The failure wording is chosen by whether a list is already shown.
    m_failureText->setText(FolgaStatement::failure(m_entries.has_value()));

    const Content shown = content();
    // One label serves both the connect and the empty message.
    m_message->setVisible(shown == Content::connect || shown == Content::empty);
    m_message->setText(
        shown == Content::connect ? u"Conecte sua conta para ver o extrato."_s : u"Nenhuma folga ainda."_s);
    m_spinner->setVisible(shown == Content::loading);
    m_card->setVisible(shown == Content::rows);

    // Each render deletes the old rows and dividers and builds new ones, so rows reflect the
    // current entries and time; takeAt returns null once the layout is empty.
    while (QLayoutItem* item = m_cardRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (shown == Content::rows) {
        // One time for every row, so all details are worked out against the same moment.
        const QDateTime now = m_clock.now();
        bool first = true;
        for (const FolgaEntry& entry : *m_entries) {
            // A hairline goes between rows only, never before the first.
            if (!first) {
                auto* divider = new BrandHairline(m_card);
                divider->setColor(BrandPalette::current().hairline);
                m_cardRows->addWidget(divider);
                // Widgets added to a parent that is already visible stay hidden until shown.
                divider->show();
            }
            first = false;
            auto* row = new FolgaStatementRow(entry, now, m_card);
            m_cardRows->addWidget(row);
            row->show();
        }
    }
}

void FolgaStatementView::applyColors()
{
    const BrandPalette& palette = BrandPalette::current();
    // The secondary texts take the muted ink, the headline the main ink.
    for (QLabel* muted : { m_explanation, m_failureText, m_message }) {
        AccountWidgets::setInk(muted, palette.mutedInk);
    }
    AccountWidgets::setInk(m_headline, palette.ink);
    m_card->setColors(statementColors().card, palette.hairline);
    QPalette own = this->palette();
    // A transparent window colour and no viewport fill let the background behind the scroll area
    // show through.
    own.setColor(QPalette::Window, Qt::transparent);
    setPalette(own);
    viewport()->setAutoFillBackground(false);
    // Dividers take their colour when created, so rebuilding through render() gives them the new
    // scheme.
    render();
}

} // namespace kestravin
