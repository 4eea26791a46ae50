/*
 * Shows a small floating card, pinned near the primary screen's top-right corner, telling the user
 * to enable the app in the system authentication prompt. ApprovalGuide holds at most one card:
 * `show` builds it the first time and only re-shows it afterwards, and `hide` destroys it, so the
 * next `show` starts again at the corner. `follow` ties `show` and `hide` to a HelperInstaller's
 * approval-guide signals. The card never takes focus or activates when shown, and its colours and
 * window shape are reapplied on every Appearance change.
 */
#include "app/views/blocker/ApprovalGuide.h"

#include "app/platform/WindowStates.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/views/blocker/FloatingPanel.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/Firefly.h"
#include "app/views/brand/PlainLabel.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

constexpr int padding = 16;
constexpr int columnSpacing = 12;
constexpr int lineSpacing = 6;
constexpr double guideFireflySide = 44.0;
constexpr double guideCornerRadius = 18.0;
constexpr double guideBorderOpacity = 0.45;
constexpr double noteOpacity = 0.8;

// The card itself: the mascot beside three lines, on a rounded card with a
// thin accent border. A floating window of its own that the user may drag.
class ApprovalGuideCard : public QWidget {
public:
    // A frameless tool window kept above others that accepts no focus; with
    // WA_ShowWithoutActivating, showing it leaves the active window as it was.
    explicit ApprovalGuideCard(const QString& appName)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Must run before the first show: it decides translucency from whether a compositing
        // manager is running.
        FloatingPanel::prepare(this);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(ApprovalGuide::cardSize);

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(padding, padding, padding, padding);
        row->setSpacing(columnSpacing);
        row->addWidget(new Firefly(guideFireflySide, this), 0, Qt::AlignTop);

        auto* lines = new QVBoxLayout();
        lines->setSpacing(lineSpacing);
        m_heading = label(u"Quase lá"_s, BrandFonts::font(13, QFont::DemiBold), Qt::PlainText);
        // Rich text because `instruction` returns bold markup; the plain-text lines show their
        // strings literally.
        m_instruction = label(ApprovalGuide::instruction(appName), BrandFonts::font(12), Qt::RichText);
        m_note = label(u"Eu sigo sozinha assim que você ligar."_s, BrandFonts::font(11), Qt::PlainText);
        for (QLabel* line : { m_heading, m_instruction, m_note }) {
            lines->addWidget(line);
        }
        // Top-aligned: whatever height is left stays below the text.
        lines->addStretch(1);
        row->addLayout(lines, 1);

        applyColors();
        connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyColors(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const BrandPalette& palette = BrandPalette::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        painter.fillPath(BrandShapes::continuousRect(bounds, guideCornerRadius), palette.paper);
        painter.setPen(QPen(withOpacity(palette.accentRing, guideBorderOpacity), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(BrandShapes::strokeInside(bounds, guideCornerRadius, 1.0));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // The handle is null until the window exists; a left press hands the move to the window
        // system, so the card can be dragged from anywhere.
        if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
            windowHandle()->startSystemMove();
        }
    }

private:
    QLabel* label(const QString& text, const QFont& font, Qt::TextFormat format)
    {
        auto* line = new QLabel(text, this);
        balanceWrappedLines(line);
        line->setTextFormat(format);
        line->setWordWrap(true);
        line->setFont(font);
        // The lines cannot be selected or clicked as text.
        line->setTextInteractionFlags(Qt::NoTextInteraction);
        return line;
    }

    void applyColors()
    {
        const BrandPalette& palette = BrandPalette::current();
        const std::pair<QLabel*, QColor> colors[] = {
            { m_heading, palette.ink },
            { m_instruction, palette.mutedInk },
            { m_note, withOpacity(palette.mutedInk, noteOpacity) },
        };
        for (const auto& [line, color] : colors) {
            QPalette p = line->palette();
            p.setColor(QPalette::WindowText, color);
            line->setPalette(p);
        }
        // Redone on each appearance change: without translucency the window's opaque background
        // takes the current card colour, and the mask follows the card's rounded outline.
        FloatingPanel::shape(this, ApprovalGuide::cardSize, guideCornerRadius);
        update();
    }

    QLabel* m_heading = nullptr;
    QLabel* m_instruction = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace

ApprovalGuide::ApprovalGuide(QString displayName, QObject* parent)
    : QObject(parent), m_appName(displayName.replace(u".app"_s, QString()))
{
}

ApprovalGuide::~ApprovalGuide() = default;

ApprovalGuide& ApprovalGuide::shared()
{
    // Built on first call with no parent and never deleted, so it lives for the rest of the
    // process.
    static auto* guide = new ApprovalGuide(QGuiApplication::applicationDisplayName());
    return *guide;
}

QString ApprovalGuide::instruction(const QString& appName)
{
    // The name is escaped because it lands inside rich text; a name containing "<" or "&" shows
    // literally instead of being read as markup.
    return u"Na <b>autenticação do sistema</b>, ligue o <b>"_s + appName.toHtmlEscaped() + u"</b> com a sua senha."_s;
}

void ApprovalGuide::show()
{
    if (m_panel) {
        // Where it is: a card the user dragged away stays there.
        m_panel->show();
        m_panel->raise();
        return;
    }
    // The card is created with the name captured at construction; later changes to the display
    // name do not reach it.
    m_panel = std::make_unique<ApprovalGuideCard>(m_appName);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Top-right of the available area, inset `cornerInset` from both edges: x = right edge −
        // card width − inset.
        m_panel->move(area.x() + area.width() - cardSize.width() - cornerInset, area.y() + cornerInset);
    }
    m_panel->show();
    m_panel->raise();
    // Called after `show`, once the window handle exists.
    WindowStates::current().keepAboveOnEveryVirtualDesktop(m_panel->windowHandle());
}

void ApprovalGuide::hide()
{
    if (m_panel) {
        m_panel->hide();
        // Destroying the card drops any position the user dragged it to.
        m_panel.reset();
    }
}

void ApprovalGuide::follow(HelperInstaller& installer)
{
    // Both signals may fire repeatedly; `show` and `hide` handle a card that already exists or is
    // already gone.
    connect(&installer, &HelperInstaller::approvalGuideRequested, this, &ApprovalGuide::show);
    connect(&installer, &HelperInstaller::approvalGuideDismissed, this, &ApprovalGuide::hide);
}

} // namespace kestravin
