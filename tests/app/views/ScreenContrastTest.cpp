// Every screen of the tour, in both appearances, read back from its pixels:
// each visible text (labels, typed text, placeholders, enabled buttons, rolling
// labels) stands out from what lies behind it by the contrast a reader needs,
// and no picture has a transparent hole inside its window.
//
// Inputs and switches are read the same way: their edge or their own fill
// must stand out from the page around them.
//
// A disabled control need not reach those figures, but its words must stand
// out less than the same control's enabled, so that it looks disabled in both
// appearances.
//
// Each screen is drawn twice: as the tour draws it, for the holes, and with
// text drawn without antialiasing, so that every pixel of a glyph carries the
// text's own colour as it lands on screen (opacity included): behind a text is
// the commonest colour of its area, the text is the commonest of the others.
#include "Shot.h"
#include "TourRender.h"

#include "app/views/brand/Appearance.h"
#include "app/views/brand/RollingText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <optional>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

double luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where a text is drawn and what it must reach.
struct TextArea {
    QWidget* widget = nullptr;
    QString text;
    QRect area; // in the widget's coordinates
    QRect skip; // a part of the area that is not the text (a caret)
};

struct Reading {
    QRgb back = 0;
    std::optional<QRgb> ink;
};

Reading read(const QImage& image, const QRect& area, const QRect& skip)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!skip.contains(x, y)) {
                ++counts[image.pixel(x, y) | 0xff000000u];
            }
        }
    }
    Reading reading;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            reading.back = it.key();
        }
    }
    // Pixels barely apart from the background are the edges of its shapes.
    int inkMost = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (contrast(it.key(), reading.back) > 1.05 && it.value() > inkMost) {
            inkMost = it.value();
            reading.ink = it.key();
        }
    }
    return reading;
}

bool isLarge(const QFont& font)
{
    // 18 points, or 14 points bold, at 96 dots per inch.
    const int pixels = QFontInfo(font).pixelSize();
    return pixels >= 24 || (pixels >= 19 && font.weight() >= QFont::Bold);
}

// The button a widget's words belong to: the widget itself or a button it
// sits in.
QAbstractButton* enclosingButton(QWidget* widget)
{
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            return button;
        }
    }
    return nullptr;
}

std::optional<TextArea> textArea(QWidget* widget)
{
    // Words inside a disabled button are read against the same button
    // enabled instead (disabledProblems).
    if (QAbstractButton* button = enclosingButton(widget);
        button != nullptr && button != widget && !button->isEnabled()) {
        return std::nullopt;
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().trimmed().isEmpty() || !label->pixmap().isNull()) {
            return std::nullopt;
        }
        return TextArea { widget, label->text(), label->contentsRect(), {} };
    }
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
        if (shown.isEmpty() || field->echoMode() != QLineEdit::Normal) {
            return std::nullopt;
        }
        const QMargins margins = field->textMargins();
        const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().adjusted(-2, 0, 2, 0);
        return TextArea { widget, shown, field->rect().marginsRemoved(margins), caret };
    }
    if (auto* editor = qobject_cast<QPlainTextEdit*>(widget)) {
        const QString shown = editor->toPlainText().isEmpty() ? editor->placeholderText() : editor->toPlainText();
        if (shown.isEmpty()) {
            return std::nullopt;
        }
        const QRect viewport = editor->viewport()->geometry();
        const QRect caret = editor->cursorRect().translated(viewport.topLeft()).adjusted(-2, 0, 2, 0);
        return TextArea { widget, shown, viewport, caret };
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // A disabled control is exempt; its state is said by its look.
        if (!button->isEnabled()) {
            return std::nullopt;
        }
        if (!button->text().trimmed().isEmpty()) {
            return TextArea { widget, button->text(), button->rect().adjusted(4, 4, -4, -4), {} };
        }
        // A button that paints its own words (a link, a chevron pill) is
        // named by them; one with labels inside is read through the labels,
        // and an icon alone (a brand or tool button without text) is no text.
        if (!button->isCheckable() && !button->accessibleName().isEmpty()
            && qobject_cast<QToolButton*>(button) == nullptr && !button->inherits("kestravin::BrandButton")
            && button->findChildren<QLabel*>().isEmpty() && button->findChildren<QWidget*>().isEmpty()) {
            return TextArea { widget, button->accessibleName(), button->rect().adjusted(2, 2, -2, -2), {} };
        }
        return std::nullopt;
    }
    if (auto* rolling = qobject_cast<RollingText*>(widget)) {
        if (rolling->text().trimmed().isEmpty()) {
            return std::nullopt;
        }
        return TextArea { widget, rolling->text(), rolling->rect(), {} };
    }
    return std::nullopt;
}

QString describe(const QString& shot, const TextArea& text)
{
    QString line = text.text.simplified();
    if (line.size() > 48) {
        line = line.left(47) + u'…';
    }
    return shot + u": "_s + QString::fromLatin1(text.widget->metaObject()->className()) + u" \""_s + line + u'"';
}

// The colours that take at least `share` of `area`'s pixels.
QList<QRgb> commonColours(const QImage& image, const QRect& area, double share)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    QList<QRgb> common;
    const double total = double(area.width()) * area.height();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() >= share * total) {
            common << it.key();
        }
    }
    return common;
}

// An input's edge or a switch's track must stand out at 3:1 from what lies
// around it: the best of its own common colours against the commonest
// colour just outside (a field) or around it inside its box (a switch).
std::optional<QString> boundaryProblem(const QString& shot, QWidget* widget, QWidget& window, const QImage& image)
{
    const bool field = qobject_cast<QLineEdit*>(widget) != nullptr || widget->inherits("kestravin::BrandTextEditor")
        || widget->inherits("kestravin::PickerSearchField");
    auto* button = qobject_cast<QAbstractButton*>(widget);
    const bool toggle = button != nullptr && button->isCheckable() && button->text().isEmpty() && button->isEnabled()
        && widget->width() <= 80;
    if ((!field && !toggle) || !widget->isEnabled()) {
        return std::nullopt;
    }
    if (field && widget->parentWidget() != nullptr
        && widget->parentWidget()->inherits("kestravin::PickerSearchField")) {
        return std::nullopt; // the search field's box draws the edge
    }
    const QRect box = QRect(widget->mapTo(&window, QPoint()), widget->size());
    if (!image.rect().contains(box.adjusted(-2, -2, 2, 2))
        || widget->visibleRegion().boundingRect() != widget->rect()) {
        return std::nullopt;
    }
    // What lies around: the strip just above the control.
    const QRect outside(box.left() + box.width() / 4, box.top() - 2, box.width() / 2, 2);
    const QList<QRgb> outsideColours = commonColours(image, outside, 0.5);
    if (outsideColours.isEmpty()) {
        return std::nullopt;
    }
    const QRgb around = outsideColours.first();
    // The control's own: a field's top edge and surface, a switch's track.
    QList<QRgb> own;
    if (field) {
        own = commonColours(image, QRect(box.left() + box.width() / 4, box.top(), box.width() / 2, 2), 0.2);
        own << commonColours(
            image, box.adjusted(box.width() / 4, box.height() / 3, -box.width() / 4, -box.height() / 3), 0.3);
    } else {
        own = commonColours(image, box, 0.03);
    }
    double best = 1.0;
    for (const QRgb colour : std::as_const(own)) {
        best = std::max(best, contrast(colour, around));
    }
    if (best >= 3.0) {
        return std::nullopt;
    }
    const QString what = QString::fromLatin1(widget->metaObject()->className());
    const QString name = widget->accessibleName().isEmpty() ? QString() : u" \""_s + widget->accessibleName() + u'"';
    return shot + u": "_s + what + name
        + u" boundary %1:1 against %2 (needs 3:1)"_s.arg(QString::number(best, 'f', 2), QColor(around).name());
}

// The problems of one rendered screen, one line each.
QStringList contrastProblems(const QString& shot, QWidget& window, const QImage& image)
{
    QStringList problems;
    const QRect bounds = image.rect();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->window() != &window) {
            continue;
        }
        if (const auto boundary = boundaryProblem(shot, widget, window, image)) {
            problems << *boundary;
        }
        const auto text = textArea(widget);
        if (!text) {
            continue;
        }
        // Only what is on screen: inside the scroll areas' view and the window.
        const QRect visible = widget->visibleRegion().boundingRect() & text->area;
        const QPoint origin = widget->mapTo(&window, QPoint());
        const QRect area = visible.translated(origin) & bounds;
        if (area.width() < 4 || area.height() < 4) {
            continue;
        }
        const Reading reading = read(image, area, text->skip.translated(origin));
        const double needed = isLarge(widget->font()) ? 3.0 : 4.5;
        if (!reading.ink) {
            problems << describe(shot, *text) + u" cannot be seen at all"_s;
            continue;
        }
        const double ratio = contrast(*reading.ink, reading.back);
        if (ratio < needed) {
            problems << describe(shot, *text)
                    + u" is %1 on %2, %3:1 (needs %4:1)"_s.arg(QColor(*reading.ink).name(), QColor(reading.back).name(),
                        QString::number(ratio, 'f', 2), QString::number(needed));
        }
    }
    return problems;
}

// The words of a button: its own text, or the words of the labels inside it.
QList<TextArea> buttonWords(QAbstractButton* button)
{
    QList<TextArea> words;
    if (!button->text().trimmed().isEmpty()) {
        words << TextArea { button, button->text(), button->rect().adjusted(4, 4, -4, -4), {} };
    }
    for (QWidget* child : button->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(button)) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(child);
            label != nullptr && !label->text().trimmed().isEmpty() && label->pixmap().isNull()) {
            words << TextArea { child, label->text(), label->contentsRect(), {} };
        } else if (auto* rolling = qobject_cast<RollingText*>(child);
                   rolling != nullptr && !rolling->text().trimmed().isEmpty()) {
            words << TextArea { child, rolling->text(), rolling->rect(), {} };
        }
    }
    return words;
}

// The contrast of each of `words` in `image` of `window`; none where it
// cannot be read.
QList<std::optional<double>> wordContrasts(QWidget& window, const QImage& image, const QList<TextArea>& words)
{
    QList<std::optional<double>> ratios;
    for (const TextArea& text : words) {
        const QRect visible = text.widget->visibleRegion().boundingRect() & text.area;
        const QRect area = visible.translated(text.widget->mapTo(&window, QPoint())) & image.rect();
        const Reading reading = area.width() < 4 || area.height() < 4 ? Reading {} : read(image, area, {});
        ratios << (reading.ink ? std::optional(contrast(*reading.ink, reading.back)) : std::nullopt);
    }
    return ratios;
}

QImage drawn(QWidget& window)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A disabled button looks disabled: every one of its words, its own text or
// the labels inside it, stands out from the button less than the same words
// of the same button enabled. Words in labels of their own are coloured by
// whoever built the button, so a button that only fades its own painting
// leaves them looking live.
QStringList disabledProblems(const QString& shot, QWidget& window)
{
    QStringList problems;
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (button->isEnabled() || !button->isVisibleTo(&window) || button->window() != &window
            || !button->parentWidget()->isEnabled()) {
            continue;
        }
        const QList<TextArea> words = buttonWords(button);
        if (words.isEmpty()) {
            continue;
        }
        const auto disabled = wordContrasts(window, drawn(window), words);
        button->setEnabled(true);
        const auto enabled = wordContrasts(window, drawn(window), words);
        button->setEnabled(false);
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (!enabled[i]) {
                continue;
            }
            const double faded = disabled[i].value_or(1.0);
            if (faded > *enabled[i] * 0.7) {
                problems << describe(shot, words[i])
                        + u" in a disabled button stands out %1:1, enabled %2:1 (it looks live)"_s.arg(
                            QString::number(faded, 'f', 2), QString::number(*enabled[i], 'f', 2));
            }
        }
    }
    return problems;
}

// A window may round its corners; nothing inside them may let the desktop
// through.
std::optional<QPoint> transparentInside(const QImage& image)
{
    constexpr int corner = 40;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inCorner
                = (x < corner || x >= image.width() - corner) && (y < corner || y >= image.height() - corner);
            if (!inCorner && qAlpha(image.pixel(x, y)) < 255) {
                return QPoint(x, y);
            }
        }
    }
    return std::nullopt;
}

// Problems that this test knows and leaves, each with its reason. An entry
// matches a problem line that starts with its prefix.
struct KnownProblem {
    QString prefix;
    const char* reason;
};
const KnownProblem knownProblems[] = {
    // The shield's panel lays a translucent veil over the browser's page.
    { u"shield-panel: transparent"_s, "the veil over the page is translucent by design" },
    // One frame in the middle of the dawn: the night still covers the day.
    { u"onboarding-dawn-light:"_s, "a frame mid-transition" },
    { u"onboarding-dawn-dark:"_s, "a frame mid-transition" },
};

std::optional<const char*> knownReason(const QString& problem)
{
    for (const KnownProblem& known : knownProblems) {
        if (problem.startsWith(known.prefix)) {
            return known.reason;
        }
    }
    return std::nullopt;
}

class ScreenContrastTest : public testing::TestWithParam<ColorScheme> { };

TEST_P(ScreenContrastTest, EveryTextOfEveryScreenIsLegibleAndNoPictureHasAHole)
{
    Appearance::shared().overrideColorScheme(GetParam());
    const QString suffix = GetParam() == ColorScheme::Dark ? u"-dark"_s : u"-light"_s;
    const QFont smoothFont = QApplication::font();
    QFont solidFont = smoothFont;
    solidFont.setStyleStrategy(QFont::NoAntialias);
    QStringList problems;
    int screens = 0;
    for (const tour::Shot& shot : tour::shots()) {
        if (shot.onePicture() && GetParam() == ColorScheme::Dark) {
            continue;
        }
        const QString name = shot.name + (shot.onePicture() ? QString() : suffix);
        QApplication::setFont(smoothFont);
        const QImage image = tour::renderShot(shot, 1.0);
        ASSERT_FALSE(image.isNull()) << qPrintable(name);
        ++screens;
        if (const auto hole = transparentInside(image)) {
            problems << name + u": transparent at %1,%2"_s.arg(hole->x()).arg(hole->y());
        }
        QApplication::setFont(solidFont);
        tour::renderShot(shot, 1.0, [&](QWidget& window, const QImage& pixels) {
            problems << contrastProblems(name, window, pixels);
            problems << disabledProblems(name, window);
        });
    }
    QApplication::setFont(smoothFont);
    EXPECT_GT(screens, 40);
    QStringList unexpected;
    QStringList known;
    for (const QString& problem : std::as_const(problems)) {
        if (const auto reason = knownReason(problem)) {
            known << problem + u" [known: "_s + QString::fromUtf8(*reason) + u']';
        } else {
            unexpected << problem;
        }
    }
    EXPECT_TRUE(unexpected.isEmpty()) << qPrintable(unexpected.join(u'\n'));
    if (!known.isEmpty()) {
        std::cout << known.size() << " known problems:\n" << qPrintable(known.join(u'\n')) << '\n';
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, ScreenContrastTest, testing::Values(ColorScheme::Light, ColorScheme::Dark),
    [](const testing::TestParamInfo<ColorScheme>& scheme) {
        return scheme.param == ColorScheme::Dark ? std::string("Dark") : std::string("Light");
    });

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir screens;
    tour::useLaptopScreen(screens);
    QApplication app(argc, argv);
    Appearance::shared().overrideReduceMotion(true);
    return RUN_ALL_TESTS();
}
