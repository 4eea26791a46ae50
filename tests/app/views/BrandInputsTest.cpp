/*
 * Tests for the brand's input controls: the styled line edit and text editor, the scroll bar, the
 * key cap, the selection check with its tick geometry, the social label and the technical notice.
 * Most tests come from AppearanceTest, which supplies setAppearance, and each case sets the scheme
 * before the widgets are built and grabbed. A widget is rendered with grabImage, and chosen pixels
 * are checked with sameColor or contrastRatio against brand colours. Tests on pure geometry or
 * text, such as CheckMark and SocialLabel::displayText, run without the fixture and compare
 * numbers directly.
 */
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandScrollBar.h"
#include "app/views/brand/BrandTextField.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/KeyCap.h"
#include "app/views/brand/SelectionCheck.h"
#include "app/views/brand/SocialLabel.h"
#include "app/views/brand/TechnicalNotice.h"

#include "ViewsTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;

namespace {

// Adds nothing of its own; the fixture's setAppearance is what the tests use.
class BrandInputsTest : public AppearanceTest { };

// Sends a focus event straight to the widget, so a style can react to focus on a widget that was
// never shown or activated. The tab reason stands for keyboard focus.
void focus(QWidget& widget, bool in)
{
    QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&widget, &event);
}

TEST_F(BrandInputsTest, FieldBorderTurnsIntoTheFocusRingInsideItsEdge)
{
    // width is how many columns from the left edge must be border colour; surface is the colour
    // expected just past the border.
    struct Case {
        const char* name;
        ColorScheme scheme;
        bool focused;
        QColor surface;
        QColor border;
        int width;
    };
    const Case cases[] = {
        // The edge stands out at 3:1 from the paper, where the hairline would not.
        { "light", ColorScheme::Light, false, QColor(255, 254, 252), QColor(138, 131, 122), 1 },
        { "dark", ColorScheme::Dark, false, QColor(40, 38, 35), QColor(138, 130, 118), 1 },
        { "light focused", ColorScheme::Light, true, QColor(255, 254, 252), QColor(116, 96, 77), 2 },
        { "dark focused", ColorScheme::Dark, true, QColor(40, 38, 35), QColor(242, 197, 120), 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scheme is set first in every case, then the field is styled and grabbed under it.
        setAppearance(c.scheme, false);
        QLineEdit field;
        BrandTextFieldStyle* style = BrandTextFieldStyle::apply(&field);
        field.resize(200, field.sizeHint().height());
        // The size is taken before focus and compared after, so a focused border that is two
        // pixels wide has to be drawn inside the same edge rather than by growing the field.
        const QSize before = field.size();
        focus(field, c.focused);
        EXPECT_EQ(style->isFocused(), c.focused);
        EXPECT_EQ(field.size(), before);
        const QImage image = grabImage(field);
        const int middle = image.height() / 2;
        // For the focused cases width is 2, so columns 0 and 1 must be ring colour and column 2
        // must already be surface.
        for (int x = 0; x < c.width; ++x) {
            EXPECT_TRUE(sameColor(pixel(image, x, middle), c.border)) << "column " << x;
        }
        EXPECT_TRUE(sameColor(pixel(image, c.width, middle), c.surface));
        // Three pixels in from the right, clear of the right border, the inside is still plain
        // surface.
        EXPECT_TRUE(sameColor(pixel(image, image.width() - 3, middle), c.surface));
    }
}

// Typed text and placeholder follow the appearance, whatever the palette of
// the window they sit in; and the editor scrolls with the brand's thumb,
// which stands out at 3:1 on the paper of either appearance, with no arrows.
TEST_F(BrandInputsTest, InputsInkAndScrollThumbFollowTheAppearance)
{
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        setAppearance(scheme, false);
        const BrandPalette& brand = BrandPalette::of(scheme);
        QWidget window;
        // The window's text and placeholder ink are forced to black, so a brand-coloured result
        // proves the field and editor set their own ink rather than inheriting it.
        QPalette light = window.palette();
        light.setColor(QPalette::Text, Qt::black);
        light.setColor(QPalette::PlaceholderText, Qt::black);
        window.setPalette(light);
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        BrandTextFieldStyle::apply(field);
        layout->addWidget(field);
        auto* editor = new BrandTextEditor;
        layout->addWidget(editor);
        EXPECT_EQ(field->palette().color(QPalette::Text), brand.ink);
        EXPECT_EQ(editor->editor()->palette().color(QPalette::Text), brand.ink);

        // Forty lines overflow the 300 by 300 window, so the vertical bar has to appear.
        editor->setText(QString(u"linha\n"_s).repeated(40));
        window.resize(300, 300);
        window.show();
        QApplication::processEvents();
        QScrollBar* bar = editor->editor()->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        // An option built by hand from the bar's state lets the test ask the style for sub-control
        // rectangles as the bar itself would.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->value();
        option.pageStep = bar->pageStep();
        // An empty add-line rectangle means no arrow button; together with a thumb starting at 0,
        // it shows there is no arrow at either end.
        EXPECT_TRUE(
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
        const QRect thumb
            = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        ASSERT_FALSE(thumb.isEmpty());
        EXPECT_EQ(thumb.top(), 0);

        // The image is filled with paper before rendering, so anything the bar leaves unpainted
        // reads as paper.
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(brand.paper);
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The x of the thumb's centre column: the clearance, then half the thumb's breadth.
        const int thumbMiddle = BrandScrollBarStyle::clearance + BrandScrollBarStyle::thumbBreadth / 2;
        const QColor inThumb = image.pixelColor(thumbMiddle, thumb.center().y());
        const QColor belowThumb = image.pixelColor(thumbMiddle, bar->height() - 3);
        EXPECT_EQ(belowThumb, brand.paper) << "no groove is drawn";
        EXPECT_GE(contrastRatio(inThumb, brand.paper), 3.0) << inThumb.name().toStdString();
        // The thumb keeps 8 points clear of the text beside the bar.
        for (int x = 0; x < BrandScrollBarStyle::clearance; ++x) {
            EXPECT_EQ(image.pixelColor(x, thumb.center().y()), brand.paper) << x;
        }
    }
}

// The caret of an empty focused field blinks before the placeholder, not on
// its first letter: the words start a few pixels past it, in muted ink, in
// the single-line field and in the editor alike, and go once something is
// typed.
TEST_F(BrandInputsTest, PlaceholdersStartPastTheCaretInMutedInk)
{
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        setAppearance(scheme, false);
        const BrandPalette& brand = BrandPalette::of(scheme);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        BrandTextFieldStyle::apply(field);
        field->setPlaceholderText(u"Buscar um app"_s);
        layout->addWidget(field);
        auto* editor = new BrandTextEditor;
        editor->editor()->setPlaceholderText(u"Sua resposta"_s);
        layout->addWidget(editor);
        window.resize(320, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // Takes the grabbed widget, the caret rectangle in that widget's coordinates, and a
        // callback that types text into it.
        const auto check = [&](QWidget* surface, QRect caret, const std::function<void(const QString&)>& type) {
            // The window is activated and events are flushed before the grab, so the image shows
            // the focused state.
            surface->window()->activateWindow();
            QApplication::processEvents();
            QImage image = grabImage(*surface);
            // The leftmost pixel of the words on the caret's line, and the one nearest muted ink.
            const int caretX = caret.center().x();
            int leftmost = image.width();
            double nearest = 1e9;
            for (int y = caret.top(); y <= caret.bottom(); ++y) {
                // Only pixels right of the caret's centre are scanned, stopping four pixels short
                // of the right edge and the border.
                for (int x = caretX + 1; x < image.width() - 4; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Colour distance is the sum of the absolute RGB differences from muted ink.
                    // Below 90 counts as a placeholder pixel, so anti-aliased edges count too,
                    // while the closest pixel must come within 30.
                    const double distance = std::abs(c.red() - brand.mutedInk.red())
                        + std::abs(c.green() - brand.mutedInk.green()) + std::abs(c.blue() - brand.mutedInk.blue());
                    if (distance < 90) {
                        leftmost = std::min(leftmost, x);
                    }
                    nearest = std::min(nearest, distance);
                }
            }
            EXPECT_LT(nearest, 30) << "the placeholder is drawn in muted ink";
            // The first placeholder pixel must fall within placeholderInset to placeholderInset
            // plus 3 of the caret. With the caret centred at x 10 and an inset of p, that is x
            // 10+p to 13+p.
            EXPECT_GE(leftmost, caretX + placeholderInset) << "no letter under the caret";
            EXPECT_LE(leftmost, caretX + placeholderInset + 3) << "only a small step past it";
            type(u"x"_s);
            QApplication::processEvents();
            image = grabImage(*surface);
            int left = 0;
            for (int y = caret.top(); y <= caret.bottom(); ++y) {
                // The scan starts twelve pixels past the caret, skipping where the typed letter
                // sits, and counts any muted pixel that remains.
                for (int x = caretX + 12; x < image.width() - 4; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Each comparison yields a bool, which adds 0 or 1 to the count.
                    left += std::abs(c.red() - brand.mutedInk.red()) + std::abs(c.green() - brand.mutedInk.green())
                            + std::abs(c.blue() - brand.mutedInk.blue())
                        < 30;
                }
            }
            EXPECT_EQ(left, 0) << "typed text takes the placeholder's place";
        };

        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
        // The field reports its caret through the input-method query, already in the field's own
        // coordinates.
        check(field, field->inputMethodQuery(Qt::ImCursorRectangle).toRect(),
            [&](const QString& text) { field->setText(text); });
        editor->editor()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(editor->editor()->hasFocus());
        QWidget* viewport = editor->editor()->viewport();
        // The editor's cursor rectangle is in viewport coordinates. It is shifted by the
        // viewport's offset inside the wrapper because the wrapper is what gets grabbed.
        check(editor, editor->editor()->cursorRect().translated(viewport->mapTo(editor, QPoint())),
            [&](const QString& text) { editor->setText(text); });
    }
}

TEST_F(BrandInputsTest, FieldAndEditorKeepTheirMinimumHeights)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* field = new QLineEdit;
    BrandTextFieldStyle::apply(field);
    layout->addWidget(field);
    // adjustSize lets the layout give the field its size hint, which must come to 36.
    form.adjustSize();
    EXPECT_EQ(field->height(), 36);

    BrandTextEditor editor;
    editor.resize(editor.sizeHint());
    EXPECT_EQ(editor.height(), 100);
    // The size hint stays at 100 with forty lines, so the editor does not grow with its content.
    editor.setText(QString(u"linha\n"_s).repeated(40));
    EXPECT_EQ(editor.sizeHint().height(), 100);
    // The text scrolls inside; the editor shows no background of its own.
    EXPECT_EQ(editor.editor()->viewport()->palette().color(QPalette::Base).alpha(), 0);

    setAppearance(ColorScheme::Dark, false);
    editor.editor()->setFocus();
    // The editor is never shown, so the focus event is also sent by hand.
    focus(*editor.editor(), true);
    EXPECT_TRUE(editor.isFocused());
    const QImage image = grabImage(editor);
    // Column 1 lies in the two-pixel focus ring and column 5 on the surface: the same two colours
    // as the dark focused field above.
    EXPECT_TRUE(sameColor(pixel(image, 1, 50), QColor(242, 197, 120)));
    EXPECT_TRUE(sameColor(pixel(image, 5, 50), QColor(40, 38, 35)));
}

TEST_F(BrandInputsTest, KeyCapIsAtLeastSixteenSquareAndPadsWideLabels)
{
    KeyCap narrow(u"a"_s);
    EXPECT_GE(narrow.sizeHint().width(), 16);
    EXPECT_GE(narrow.sizeHint().height(), 16);
    KeyCap wide(u"Backspace"_s);
    const QFontMetricsF metrics(wide.font());
    // A wide label sets the cap's width to its text advance plus 8, rounded up.
    EXPECT_EQ(wide.sizeHint().width(), qCeil(metrics.horizontalAdvance(u"Backspace"_s) + 8));
    EXPECT_EQ(wide.font().pixelSize(), 10);

    narrow.resize(narrow.sizeHint());
    // The image is taken at the narrow cap's size hint.
    const QImage image = grabImage(narrow);
    // The lower edge: a hairline line one pixel high, inset three pixels.
    EXPECT_TRUE(sameColor(pixel(image, image.width() / 2, image.height() - 1), QColor(232, 227, 219)));
}

TEST(CheckMark, PathRunsThroughItsThreePointsAndStaysOpen)
{
    struct Case {
        QRectF rect;
        QPolygonF expected;
    };
    // The points sit at fixed fractions of the rectangle: 0.2 and 0.53, 0.42 and 0.74, 0.82 and
    // 0.27 of width and height. For the third case, 4 + 0.2 × 12 = 6.4 and 4 + 0.53 × 12 = 10.36.
    const Case cases[] = {
        { QRectF(0, 0, 100, 100), { QPointF(20, 53), QPointF(42, 74), QPointF(82, 27) } },
        { QRectF(10, 10, 100, 100), { QPointF(30, 63), QPointF(52, 84), QPointF(92, 37) } },
        // The tick of a 20-point check, inset by 4 on every side.
        { QRectF(4, 4, 12, 12), { QPointF(6.4, 10.36), QPointF(9.04, 12.88), QPointF(13.84, 7.24) } },
    };
    for (const Case& c : cases) {
        const QPolygonF points = CheckMark::points(c.rect);
        ASSERT_EQ(points.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(points[i].x(), c.expected[i].x(), 1e-9);
            EXPECT_NEAR(points[i].y(), c.expected[i].y(), 1e-9);
        }
        const QPainterPath path = CheckMark::path(c.rect);
        // Three elements are a move and two lines. A first element unlike the last shows the path
        // is not closed back to its start.
        EXPECT_EQ(path.elementCount(), 3);
        EXPECT_NE(path.elementAt(0), path.elementAt(path.elementCount() - 1));
    }
}

TEST(CheckMark, TrimKeepsTheFirstPartOfTheLength)
{
    // The total length is 100, so a fraction f keeps 100 × f along the polyline.
    const QPolygonF tick { QPointF(0, 0), QPointF(30, 40), QPointF(30, 90) }; // lengths 50 and 50
    EXPECT_TRUE(CheckMark::trimmed(tick, 0.0).isEmpty());
    // A quarter is 25 of the first segment's 50, halfway along it, which is (15, 20).
    EXPECT_EQ(CheckMark::trimmed(tick, 0.25), QPolygonF({ QPointF(0, 0), QPointF(15, 20) }));
    // Three quarters is the whole first segment plus 25 of the second, ending at (30, 65).
    EXPECT_EQ(CheckMark::trimmed(tick, 0.75), QPolygonF({ QPointF(0, 0), QPointF(30, 40), QPointF(30, 65) }));
    EXPECT_EQ(CheckMark::trimmed(tick, 1.0), tick);
    // Fractions above 1 return the whole tick unchanged.
    EXPECT_EQ(CheckMark::trimmed(tick, 1.5), tick);
}

TEST_F(BrandInputsTest, SelectionCheckDrawsInAfterADelayAndClearsQuickly)
{
    SelectionCheck check(false, 20);
    check.resize(20, 20);
    QElapsedTimer drawing;
    drawing.start();
    check.setOn(true);
    // Right after setOn, progress is still 0; the tick waits before it starts.
    EXPECT_EQ(check.progress(), 0.0);
    ASSERT_TRUE(waitFor([&] { return check.progress() > 0.0; }));
    EXPECT_GE(drawing.elapsed(), 55); // the short pause before the tick draws
    ASSERT_TRUE(waitFor([&] { return check.progress() == 1.0; }));
    EXPECT_GE(drawing.elapsed(), 400); // 0.06 s + 0.36 s
    const QImage on = grabImage(check);
    // Pixel (4, 10) lies in the filled circle, which must be the accent.
    EXPECT_TRUE(sameColor(pixel(on, 4, 10), BrandTokens::accent()));

    check.setOn(false);
    ASSERT_TRUE(waitFor([&] { return check.progress() == 0.0; }));

    // Selected and cleared again within the pause: ends cleared, no tick.
    check.setOn(true);
    check.setOn(false);
    // The 150 ms wait is longer than the measured pause, so a pending draw would already have
    // moved progress.
    QTest::qWait(150);
    EXPECT_EQ(check.progress(), 0.0);
    EXPECT_FALSE(check.isAnimating());
}

// An empty circle is a control: its ring stands out from the card at 3:1 in
// both appearances.
TEST_F(BrandInputsTest, AnEmptySelectionCircleStandsOutFromItsCard)
{
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        setAppearance(scheme, true);
        const BrandPalette& palette = BrandPalette::current();
        QWidget card;
        // The card paints its paper behind the check, so the grab includes the colour the ring
        // must stand out from.
        card.setAutoFillBackground(true);
        QPalette colors = card.palette();
        colors.setColor(QPalette::Window, palette.paper);
        card.setPalette(colors);
        card.resize(24, 24);
        auto* check = new SelectionCheck(false, 20, &card);
        check->setGeometry(2, 2, 20, 20);
        const QImage image = grabImage(card);
        // The ring's left edge, half way down.
        double strongest = 0.0;
        // Columns 2 to 4 cover the check's left edge inside the card. The strongest contrast is
        // kept because anti-aliasing may put the ring's full colour on any of them.
        for (int x = 2; x <= 4; ++x) {
            strongest = std::max(strongest, contrastRatio(pixel(image, x, 12), palette.paper));
        }
        EXPECT_GE(strongest, 3.0) << (scheme == ColorScheme::Dark ? "dark" : "light");
    }
}

TEST_F(BrandInputsTest, SelectionCheckChangesAtOnceUnderReduceMotion)
{
    setAppearance(ColorScheme::Dark, true);
    SelectionCheck check(false, 24);
    check.setOn(true);
    // With the reduce-motion appearance, progress jumps on the same call without any wait.
    EXPECT_EQ(check.progress(), 1.0);
    check.setOn(false);
    EXPECT_EQ(check.progress(), 0.0);
}

TEST(SocialLabel, TextComesFromTitleOrThePlatformsOwnName)
{
    struct Case {
        const char* platform;
        std::optional<QString> title;
        QString expected;
    };
    // A given title wins even when empty, as the "x" case with an empty title shows. With no title
    // the platform's own name is used, and an unknown key such as "site:example.com" is shown as
    // it is.
    const Case cases[] = {
        { "youtube", std::nullopt, u"YouTube"_s },
        { "x", std::nullopt, u"X"_s },
        { "tiktok", std::nullopt, u"TikTok"_s },
        // Not every other platform is TikTok: each gets its own name.
        { "instagram", std::nullopt, u"Instagram"_s },
        { "prime", std::nullopt, u"Prime Video"_s },
        { "site:example.com", std::nullopt, u"site:example.com"_s },
        { "x", u""_s, u""_s },
        { "youtube", u"Aulas"_s, u"Aulas"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        EXPECT_EQ(SocialLabel::displayText(QString::fromLatin1(c.platform), c.title), c.expected);
    }
}

TEST(SocialLabel, GlyphLogoFollowsTheTextColour)
{
    SocialLabel glyphOnly(u"x"_s, u""_s, 18);
    ASSERT_TRUE(glyphOnly.hasLogo());
    // With an empty title only the glyph is shown, so the width equals the 18 passed in.
    EXPECT_EQ(glyphOnly.sizeHint().width(), 18);
    QPalette palette = glyphOnly.palette();
    // A distinctive blue set as text colour, then found within 3 in some pixel, proves the glyph
    // is painted in the palette's colour.
    palette.setColor(QPalette::WindowText, QColor(0, 120, 200));
    glyphOnly.setPalette(palette);
    glyphOnly.resize(glyphOnly.sizeHint());
    const QImage image = grabImage(glyphOnly);
    bool tinted = false;
    for (int y = 0; y < image.height() && !tinted; ++y) {
        for (int x = 0; x < image.width() && !tinted; ++x) {
            tinted = sameColor(pixel(image, x, y), QColor(0, 120, 200), 3);
        }
    }
    EXPECT_TRUE(tinted);

    SocialLabel textOnly(u"nologo"_s, u"Meu site"_s, 18);
    EXPECT_FALSE(textOnly.hasLogo());
    // Without a logo, the width is just the title's text advance, rounded up.
    EXPECT_EQ(textOnly.sizeHint().width(), qCeil(QFontMetricsF(textOnly.font()).horizontalAdvance(u"Meu site"_s)));
}

// A tiled logo stands on the neutral well of the appearance, so a dark mark
// (Netflix) keeps its edge on a dark page; the name moves past the well.
TEST_F(BrandInputsTest, ATiledLogoStandsOnTheNeutralWell)
{
    setAppearance(ColorScheme::Dark, false);
    SocialLabel plain(u"netflix"_s, u""_s, 18);
    SocialLabel tiled(u"netflix"_s, u""_s, 18);
    tiled.setTiled(true);
    // Tiling adds 12 to the width for the well around the logo.
    EXPECT_EQ(tiled.sizeHint().width(), plain.sizeHint().width() + 12);
    tiled.resize(tiled.sizeHint());
    const QImage image = grabImage(tiled);
    // Two pixels in from the left, halfway down, must be the dark scheme's sunk colour.
    EXPECT_TRUE(sameColor(pixel(image, 2, image.height() / 2), BrandTokens::sunk(ColorScheme::Dark), 3));
    SocialLabel named(u"netflix"_s, std::nullopt, 18);
    named.setTiled(true);
    EXPECT_EQ(
        named.sizeHint().width(), qCeil(18 + 12 + 7 + QFontMetricsF(named.font()).horizontalAdvance(u"Netflix"_s)));
}

// A command or a path in a column narrower than itself breaks at its spaces
// only; a single path wider than the whole line breaks after a slash, never
// inside a folder's name. The button copies it whole, as one line.
TEST_F(BrandInputsTest, TechnicalNoticeBreaksCommandsAtSpacesAndCopiesThemWhole)
{
    const QString path = u"/home/ana/.local/share/Kestravin/config.json"_s;
    // The path appears twice in the command, each time as a quoted token.
    const QString command = u"sudo chown \"$USER\" \"%1\" && chmod u+rw \"%1\""_s.arg(path);
    TechnicalNotice notice;
    notice.setNotice(u"Não deu para ler o arquivo de ajustes."_s, command, TechnicalNotice::Detail::Command);
    SpaceWrappedLabel* detail = notice.detailLabel();
    const QFontMetricsF metrics(detail->font());
    // Splitting on spaces gives the tokens that must stay whole while the column is wide enough
    // for them.
    const QStringList tokens = command.split(u' ');
    struct Case {
        const char* name;
        QString widest; // the widest text the column holds
        bool tokensWhole;
    };
    // The three widths are the whole command, exactly the quoted path, and only the path's first
    // folders, where the path itself has to break.
    for (const Case& c : { Case { "wide", command, true }, Case { "as wide as the path", u'"' + path + u'"', true },
             Case { "narrower than the path", u"\"/home/ana/.local/share/"_s, false } }) {
        SCOPED_TRACE(c.name);
        // One pixel of slack lets a line exactly as wide as the text fit despite rounding.
        const double width = metrics.horizontalAdvance(c.widest) + 1;
        const QStringList lines = detail->linesFor(int(width));
        // Once spaces are removed, the joined lines must equal the command, so no character is
        // dropped or repeated.
        EXPECT_EQ(lines.join(QString()).remove(u' '), QString(command).remove(u' ')) << "nothing is lost";
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
            for (const QString& piece : line.split(u' ')) {
                const bool whole = tokens.contains(piece);
                // In the narrow case a piece that is not a whole token still passes if it ends
                // with a slash (the head of a cut) or is the tail of some token (the part after
                // the cut).
                const bool cutAfterSlash = piece.endsWith(u'/')
                    || std::any_of(tokens.begin(), tokens.end(), [&](const QString& t) { return t.endsWith(piece); });
                EXPECT_TRUE(c.tokensWhole ? whole : whole || cutAfterSlash) << piece.toStdString();
            }
        }
    }
    // At the command's own width, the notice gives back a single line equal to the command.
    EXPECT_EQ(detail->linesFor(int(metrics.horizontalAdvance(command) + 1)), QStringList { command });

    // The notice is sized by its own height for 260, so the detail's lines get their room.
    notice.resize(260, notice.heightForWidth(260));
    notice.show();
    QApplication::processEvents();
    EXPECT_EQ(notice.copyButton()->text(), u"Copiar comando"_s);
    EXPECT_EQ(detail->accessibleName(), command);
    notice.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
    // After copying, the button's label changes to confirm it.
    EXPECT_EQ(notice.copyButton()->text(), u"Copiado"_s);
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width())) << "every line has its room";
}

} // namespace
