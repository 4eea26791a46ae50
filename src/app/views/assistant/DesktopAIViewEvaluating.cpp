// The assistant window while the request is evaluated.
#include "app/views/assistant/DesktopAIView.h"

#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/assistant/OrlaGlow.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandFonts.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;

QWidget* DesktopAIView::makeEvaluating()
{
    auto* page = new QWidget(this);
    // Read as one element: the title as its name, the request's lines as its
    // description.
    BrandAccessibility::setPaintedText(page);
    page->setAccessibleName(u"A Orla está avaliando seu pedido"_s);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addSpacing(40);
    column->addStretch(1);
    m_evaluatingGlow = new OrlaGlow(OrlaGlow::Mode::breathing, 112, page);
    // Room for the light at its widest (1.05 × 110 points of radius).
    m_evaluatingGlow->setFixedSize(240, 240);
    column->addWidget(m_evaluatingGlow, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = textLabel(
        u"A Orla está avaliando seu pedido"_s, 22, QFont::DemiBold, Tone::ink, page, BrandFonts::Design::Rounded);
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    // Both labels start empty; refreshEvaluating fills them once something has been sent.
    m_sentSummary = textLabel({}, 13, QFont::Medium, Tone::muted, page);
    m_sentSummary->setAlignment(Qt::AlignHCenter);
    texts->addWidget(m_sentSummary);
    m_sentReason = textLabel({}, 13, QFont::Normal, Tone::muted, page);
    QFont italic = m_sentReason->font();
    italic.setItalic(true);
    m_sentReason->setFont(italic);
    m_sentReason->setAlignment(Qt::AlignHCenter);
    // The reason is held to 400 wide and at most three italic lines plus 2 px, so a long reason is
    // cut off rather than growing the page.
    m_sentReason->setFixedWidth(400);
    m_sentReason->setMaximumHeight(QFontMetrics(italic).lineSpacing() * 3 + 2);
    texts->addWidget(centred(m_sentReason, page));
    column->addLayout(texts);
    column->addStretch(1);
    // The spacing and stretch mirror the top of the column, so the glow and its texts sit
    // vertically centred.
    column->addSpacing(40);
    return page;
}

void DesktopAIView::refreshEvaluating()
{
    // With nothing sent, both lines are hidden and keep their old text.
    m_sentSummary->setVisible(m_sent.has_value());
    m_sentReason->setVisible(m_sent.has_value());
    if (m_sent) {
        m_sentSummary->setText(AssistantScenes::sentSummary(m_sent->what, m_sent->minutes));
        // The reason is shown between curly quotes.
        m_sentReason->setText(u"“"_s + m_sent->reason + u"”"_s);
    }
    // The description is built from the labels' own text, quotes included, so a screen reader
    // hears what is shown; it is empty when nothing was sent.
    const QString description = m_sent ? m_sentSummary->text() + u"\n"_s + m_sentReason->text() : QString();
    // Only a real change is written, so unchanged refreshes leave the accessible description
    // alone.
    if (m_evaluatingPage->accessibleDescription() != description) {
        m_evaluatingPage->setAccessibleDescription(description);
    }
}

} // namespace kestravin
