/*
 * Shows the waiting screen: a breathing light, a fixed title, and the sent request as a summary
 * line and a quoted reason. The scene is read as one painted element named by the title.
 * setRequest fills the labels and copies their text into the element's description, or hides them
 * and clears the description when there is no request.
 */
#include "app/views/assistant/AssistantEvaluatingScene.h"

#include "app/models/AssistantScenes.h"
#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/assistant/OrlaGlow.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandFonts.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;

AssistantEvaluatingScene::AssistantEvaluatingScene(QWidget* parent) : QWidget(parent)
{
    BrandAccessibility::setPaintedText(this);
    setAccessibleName(u"A Orla está avaliando seu pedido"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    // Fixed space and stretch at both ends centre the block vertically, with at least 40 points
    // above and below.
    column->addSpacing(40);
    column->addStretch(1);
    m_glow = new OrlaGlow(OrlaGlow::Mode::breathing, 112, this);
    // Room for the light at its widest (1.05 × 110 points of radius).
    m_glow->setFixedSize(240, 240);
    column->addWidget(m_glow, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = textLabel(
        u"A Orla está avaliando seu pedido"_s, 22, QFont::DemiBold, Tone::ink, this, BrandFonts::Design::Rounded);
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    m_summary = textLabel({}, 13, QFont::Medium, Tone::muted, this);
    m_summary->setAlignment(Qt::AlignHCenter);
    texts->addWidget(m_summary);
    m_reason = textLabel({}, 13, QFont::Normal, Tone::muted, this);
    QFont italic = m_reason->font();
    italic.setItalic(true);
    m_reason->setFont(italic);
    m_reason->setAlignment(Qt::AlignHCenter);
    m_reason->setFixedWidth(400);
    // The reason shows at most three italic lines. With a line spacing of 16 that is 50 pixels.
    m_reason->setMaximumHeight(QFontMetrics(italic).lineSpacing() * 3 + 2);
    texts->addWidget(centred(m_reason, this));
    column->addLayout(texts);
    column->addStretch(1);
    column->addSpacing(40);
}

void AssistantEvaluatingScene::setRequest(const std::optional<Request>& sent)
{
    m_summary->setVisible(sent.has_value());
    m_reason->setVisible(sent.has_value());
    if (sent) {
        m_summary->setText(AssistantScenes::sentSummary(sent->what, sent->minutes));
        m_reason->setText(u"“"_s + sent->reason + u"”"_s);
    }
    // Read back from the labels, so the description is exactly what is on screen, one line each.
    // With no request, the hidden labels keep their old text but the description is empty.
    const QString description = sent ? m_summary->text() + u"\n"_s + m_reason->text() : QString();
    // Set only on change, so repeated calls with the same request leave it alone.
    if (accessibleDescription() != description) {
        setAccessibleDescription(description);
    }
}

} // namespace kestravin
