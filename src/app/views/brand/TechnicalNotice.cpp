/*
 * A warm-tinted notice made of a mark, a selectable message and, when there is a detail (a path or
 * a command), a monospaced block with a copy button. For paths, an "Abrir pasta" button also shows
 * once a folder opener is set. setNotice is the one place that sets texts, visibility and
 * accessibility. The constructor and setFolderOpener both run through it. SpaceWrappedLabel breaks
 * the detail into explicit lines itself, and heightForWidth lets the layouts size the notice to
 * those lines. Colours come from noticeColors for the widget's scheme and are reapplied on
 * appearance changes and reparenting.
 */
#include "app/views/brand/TechnicalNotice.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandSymbol.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/PlainLabel.h"

#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// The inner padding of the detail block: 8 at the sides, 6 at the top and bottom.
constexpr int blockPadding = 8;

// The message is selectable, so its text control wraps it, not the style that
// balances the brand's labels: its paragraphs keep their last two words
// together here, where the two are short enough to share any line.
QString withLastWordsTogether(const QString& text)
{
    QStringList paragraphs = text.split(u'\n');
    for (QString& paragraph : paragraphs) {
        // The length counts characters, not width. For "aa bb cc", last is 5, before is 2, and 8 -
        // 2 = 6 covers " bb cc". So binding happens when the last two words and their space total
        // at most 27 characters.
        const qsizetype last = paragraph.lastIndexOf(u' ');
        const qsizetype before = last > 0 ? paragraph.lastIndexOf(u' ', last - 1) : -1;
        if (last > 0 && paragraph.size() - before <= 28) {
            paragraph[last] = QChar(0x00A0);
        }
    }
    return paragraphs.join(u'\n');
}

// The notice's colours: card fill, borders, mark, text ink, and the detail block's background.
struct NoticeColors {
    QColor fill;
    QColor border;
    QColor mark;
    QColor ink;
    QColor block;
};

// The notice's tint is the one of the lock notice and of a blocked tile: warm,
// with ink at full strength on it.
NoticeColors noticeColors(ColorScheme scheme)
{
    // The dark scheme gets its own set; every other scheme uses the light set.
    if (scheme == ColorScheme::Dark) {
        return { QColor(0x3A, 0x30, 0x21), withOpacity(QColor(0xF8, 0xBD, 0x52), 0.45), QColor(0xF8, 0xBD, 0x52),
            QColor(0xFA, 0xF7, 0xF1), QColor(0x24, 0x20, 0x1A) };
    }
    return { QColor(0xFF, 0xF5, 0xDF), withOpacity(QColor(0xB1, 0x7A, 0x20), 0.45), QColor(0x9A, 0x5B, 0x00),
        QColor(0x2C, 0x29, 0x25), QColor(0xFF, 0xFE, 0xFC) };
}

// The monospaced block's own background.
class DetailBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const NoticeColors colors = noticeColors(BrandPalette::schemeOf(this));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        // The block has its own rounded fill, radius 8, with a 1-wide border stroked inside its
        // bounds.
        painter.fillPath(BrandShapes::continuousRect(bounds, 8.0), colors.block);
        painter.strokePath(BrandShapes::strokeInside(bounds, 8.0, 1.0), QPen(colors.border, 1.0));
    }
};

} // namespace

SpaceWrappedLabel::SpaceWrappedLabel(QWidget* parent) : QLabel(parent)
{
    // Word wrap is off because linesFor inserts the line breaks. The height-for-width policy lets
    // the layout ask for the height those lines take.
    setFont(BrandFonts::font(11, QFont::Normal, BrandFonts::Design::Monospaced));
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SpaceWrappedLabel::setWholeText(const QString& text)
{
    // The unbroken text is kept apart from the shown text, which carries the inserted newlines.
    // Copying, opening and the accessible name all use the unbroken text.
    m_whole = text;
    setAccessibleName(text);
    relayout();
    updateGeometry();
}

QStringList SpaceWrappedLabel::linesFor(int width) const
{
    // Words go whole onto the lines. Only a word wider than a whole line (a
    // long path in a narrow column) is broken: after one of its slashes, else
    // after a dot, dash or underscore of a long file name, else where it must.
    const QFontMetricsF metrics(font());
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    struct Piece {
        QString text;
        bool endsLine = false;
    };
    QList<Piece> pieces;
    for (const QString& word : m_whole.split(u' ')) {
        // Empty words, from doubled spaces, are kept as pieces, so joining them restores the
        // spaces.
        if (fits(word) || word.isEmpty()) {
            pieces.append({ word });
            continue;
        }
        QString rest = word;
        while (!rest.isEmpty() && !fits(rest)) {
            // The last slash that fits, else the last dot, dash or underscore.
            qsizetype cut = 0;
            // Slashes are tried first; only when no slash fits are dots, dashes and underscores
            // tried. Within a pass the last fitting mark wins. Starting at index 1 means no cut
            // falls before the first character.
            for (const QString& marks : { u"/"_s, u".-_"_s }) {
                for (qsizetype i = 1; i < rest.size(); ++i) {
                    if (marks.contains(rest.at(i)) && fits(rest.left(i + 1))) {
                        cut = i + 1;
                    }
                }
                if (cut > 0) {
                    break;
                }
            }
            // When no mark fits, as many characters as fit are taken, and at least one, so the
            // loop always moves on, even when a single character is wider than the line.
            if (cut == 0) {
                cut = 1;
                while (cut < rest.size() && fits(rest.left(cut + 1))) {
                    ++cut;
                }
            }
            pieces.append({ rest.left(cut), true });
            rest = rest.mid(cut);
        }
        // The tail that fits, or an empty rest, is added unbroken.
        pieces.append({ rest });
    }
    QStringList lines;
    QString line;
    bool open = false;
    for (const auto& [text, broken] : std::as_const(pieces)) {
        // A broken word's head ends its line: the rest of the word follows.
        const QString joined = !open ? text : line + u' ' + text;
        // A line's first piece is always taken, even when it alone does not fit.
        if (open && !fits(joined)) {
            lines.append(line);
            line = text;
        } else {
            line = joined;
        }
        open = true;
        // A broken head closes its line, so the next piece starts a fresh line.
        if (broken) {
            lines.append(line);
            line.clear();
            open = false;
        }
    }
    // Empty text still yields one empty line, so the label keeps one line of height.
    if (open || lines.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

int SpaceWrappedLabel::heightForWidth(int width) const
{
    // A label lays its lines out whole pixels apart.
    const int line = int(std::ceil(QFontMetricsF(font()).lineSpacing()));
    const auto lines = linesFor(width - contentsMargins().left() - contentsMargins().right());
    // Three lines at a spacing of 15.4 take 3 × 16 = 48, plus the top and bottom margins.
    return int(lines.size()) * line + contentsMargins().top() + contentsMargins().bottom();
}

QSize SpaceWrappedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // The narrowest width allowed is that of "/home/" plus the margins, with one line of height.
    return { metrics.horizontalAdvance(u"/home/"_s) + contentsMargins().left() + contentsMargins().right(),
        metrics.lineSpacing() };
}

void SpaceWrappedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // After a resize, the text is re-wrapped to the new contents width.
    relayout();
}

void SpaceWrappedLabel::relayout()
{
    const QString shown = linesFor(contentsRect().width()).join(u'\n');
    // The label's text is replaced only when the wrap actually changed.
    if (shown != text()) {
        setText(shown);
    }
}

TechnicalNotice::TechnicalNotice(QWidget* parent)
    : QWidget(parent),
      m_mark(new BrandSymbol(u"exclamationmark.circle"_s, 16, QColor(), this)),
      m_message(new QLabel(this)),
      m_block(new DetailBlock(this)),
      m_detail(new SpaceWrappedLabel(m_block)),
      m_copy(new BrandButton(QString(), false, this)),
      m_open(new BrandButton(u"Abrir pasta"_s, false, this)),
      m_copiedReset(new QTimer(this))
{
    setObjectName(u"technicalNotice"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The notice's name is empty; its accessible description carries the message and the detail
    // instead.
    setAccessibleName(QString());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(m_mark, 0, Qt::AlignTop);
    m_message->setWordWrap(true);
    balanceWrappedLines(m_message);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(BrandFonts::font(12));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    head->addWidget(m_message, 1);
    column->addLayout(head);

    QSizePolicy blockPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    blockPolicy.setHeightForWidth(true);
    m_block->setSizePolicy(blockPolicy);
    auto* blockLayout = new QVBoxLayout(m_block);
    blockLayout->setContentsMargins(blockPadding, blockPadding - 2, blockPadding, blockPadding - 2);
    blockLayout->addWidget(m_detail);
    column->addWidget(m_block);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(m_copy);
    m_open->setAccessibleName(m_open->text());
    // Kept hidden until setNotice sees a path detail and an opener.
    m_open->hide();
    buttons->addWidget(m_open);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        if (m_opener) {
            // Opens the folder that holds the detail: "/home/a/log.txt" gives "/home/a". A
            // relative path is resolved against the current directory.
            m_opener(QFileInfo(m_detail->wholeText()).absolutePath());
        }
    });

    m_copiedReset->setSingleShot(true);
    // "Copiado" stays for 2 seconds, then the button returns to its copy label.
    m_copiedReset->setInterval(2000);
    connect(m_copiedReset, &QTimer::timeout, this, [this] { m_copy->setText(copyText()); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        // With no clipboard nothing is copied, but the button still shows "Copiado".
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            // The unbroken detail is copied, without the wrap's newlines.
            clipboard->setText(m_detail->wholeText());
        }
        m_copy->setText(u"Copiado"_s);
        m_copiedReset->start();
    });
    connect(&Appearance::shared(), &Appearance::changed, this, &TechnicalNotice::applyColors);
    applyColors();
    // Starts empty, which hides the block, the copy button and the open button.
    setNotice(QString(), QString(), Detail::Path);
}

void TechnicalNotice::setNotice(const QString& message, const QString& detail, Detail kind)
{
    m_kind = kind;
    // The shown message has its last words bound together. The accessible name keeps the text as
    // given, and message() reads it back from there.
    m_message->setText(withLastWordsTogether(message));
    m_message->setAccessibleName(message);
    m_detail->setWholeText(detail);
    m_block->setVisible(!detail.isEmpty());
    m_copy->setVisible(!detail.isEmpty());
    // The open button needs a non-empty detail, the Path kind and a set opener.
    m_open->setVisible(!detail.isEmpty() && kind == Detail::Path && m_opener);
    // A new notice cancels any pending reset of a "Copiado" still showing.
    m_copiedReset->stop();
    m_copy->setText(copyText());
    m_copy->setAccessibleName(copyText());
    m_copy->setAccessibleDescription(detail);
    setAccessibleDescription(detail.isEmpty() ? message : message + u' ' + detail);
    updateGeometry();
}

void TechnicalNotice::setFolderOpener(std::function<void(const QString& folder)> opener)
{
    m_opener = std::move(opener);
    // Re-applying the current notice lets the open button's visibility follow the new opener.
    setNotice(message(), detail(), m_kind);
}

void TechnicalNotice::setCompact(bool compact)
{
    m_message->setFont(BrandFonts::font(compact ? 11 : 12));
    m_detail->setFont(BrandFonts::font(compact ? 10 : 11, QFont::Normal, BrandFonts::Design::Monospaced));
    layout()->setContentsMargins(compact ? QMargins(10, 8, 10, 10) : QMargins(12, 10, 12, 12));
    layout()->setSpacing(compact ? 6 : 8);
    // Setting the same text again re-wraps the detail for its new font.
    m_detail->setWholeText(m_detail->wholeText());
    updateGeometry();
}

QString TechnicalNotice::message() const
{
    // Read from the accessible name because the label's own text holds no-break spaces.
    return m_message->accessibleName();
}

QString TechnicalNotice::detail() const
{
    return m_detail->wholeText();
}

QString TechnicalNotice::copyText() const
{
    return m_kind == Detail::Command ? u"Copiar comando"_s : u"Copiar caminho"_s;
}

int TechnicalNotice::heightForWidth(int width) const
{
    // The height comes from the layout at this width, or -1 when there is no layout.
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void TechnicalNotice::applyColors()
{
    const NoticeColors colors = noticeColors(BrandPalette::schemeOf(this));
    m_mark->setColor(colors.mark);
    // The cast gives the initializer list one element type.
    for (QLabel* label : { m_message, static_cast<QLabel*>(m_detail) }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colors.ink);
        // Both ink roles are set, so the labels use the notice's ink for either role.
        palette.setColor(QPalette::Text, colors.ink);
        label->setPalette(palette);
    }
    update();
}

void TechnicalNotice::changeEvent(QEvent* event)
{
    // Colours are read through schemeOf(this), so they are recomputed when the widget gets a new
    // parent.
    if (event->type() == QEvent::ParentChange) {
        applyColors();
    }
    QWidget::changeEvent(event);
}

void TechnicalNotice::paintEvent(QPaintEvent*)
{
    const NoticeColors colors = noticeColors(BrandPalette::schemeOf(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // The card is filled with radius 12 and given a 1-wide border stroked inside its bounds.
    painter.fillPath(BrandShapes::continuousRect(bounds, 12.0), colors.fill);
    painter.strokePath(BrandShapes::strokeInside(bounds, 12.0, 1.0), QPen(colors.border, 1.0));
}

} // namespace kestravin
