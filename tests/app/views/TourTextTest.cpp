#include "Shot.h"

#include "app/shell/AppServices.h"
#include "app/views/account/FolgaStatementView.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/pickers/PickerTile.h"
#include "app/views/settings/WeekBlockPainter.h"
#include "app/views/settings/WeekEditorModel.h"
#include "app/views/settings/WeekGridWidget.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QLabel>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The lines `text` takes in `font` at `width`, laid out as a wrapped label
// lays them out, one list per paragraph.
QList<QStringList> laidOut(const QString& text, const QFont& font, double width)
{
    QList<QStringList> paragraphs;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        paragraphs << lines;
    }
    return paragraphs;
}

// A paragraph that ends on one word alone where its last two words would fit
// a line together, as "… a extensão / bloqueados".
std::optional<QString> avoidableOrphan(const QString& drawn, const QFont& font, double width)
{
    const QFontMetricsF metrics(font);
    for (const QStringList& lines : laidOut(drawn, font, width)) {
        if (lines.size() < 2 || lines.last().contains(u' ') || lines.last().contains(QChar(0x00A0))) {
            continue;
        }
        const QStringList before = lines.at(lines.size() - 2).split(u' ', Qt::SkipEmptyParts);
        if (!before.isEmpty() && metrics.horizontalAdvance(before.last() + u' ' + lines.last()) <= width) {
            return lines.join(u" / "_s);
        }
    }
    return std::nullopt;
}

// Every state of the tour, in its real widgets at the size the tour draws it,
// read as a person reads it:
// - a tile's name (a domain, an app's name) and its caption read whole, on
//   two lines at most, never broken inside a word or a domain's label, and
//   the accessible name carries the name;
// - a week block's hours are one line, never broken at their dash;
// - no wrapped label or button ends a paragraph on one word alone where the
//   last two words fit a line together.
TEST(TourTextTest, NamesAndHoursNeverBreakAndNoParagraphEndsOnAnOrphan)
{
    int tiles = 0;
    int blocks = 0;
    int paragraphs = 0;
    QStringList orphans;
    for (const tour::Shot& shot : tour::shots()) {
        SCOPED_TRACE(shot.name.toStdString());
        const std::unique_ptr<QWidget> widget = shot.make();
        ASSERT_NE(widget, nullptr);
        widget->show();
        settle(150);
        for (PickerTile* tile : widget->findChildren<PickerTile*>()) {
            if (!tile->isVisibleTo(widget.get())) {
                continue;
            }
            ++tiles;
            const PickerTile::TextLines lines = tile->textLines(tile->textWidth());
            // Every name and caption of the tour reads whole, on two lines
            // at most, broken between words or after a domain's dots only.
            EXPECT_LE(lines.name.size(), 2) << tile->name().toStdString();
            EXPECT_FALSE(lines.shortened)
                << lines.name.join(u" / "_s).toStdString() << " · " << lines.caption.join(u" / "_s).toStdString();
            for (const QString& line : lines.name + lines.caption) {
                EXPECT_FALSE(line.contains(u'…')) << line.toStdString();
            }
            EXPECT_GE(tile->height(), tile->heightForWidth(tile->width())) << tile->name().toStdString();
            EXPECT_EQ(QAccessible::queryAccessibleInterface(tile)->text(QAccessible::Name), tile->name());
        }
        for (WeekGridWidget* grid : widget->findChildren<WeekGridWidget*>()) {
            if (!grid->isVisibleTo(widget.get())) {
                continue;
            }
            const std::optional<PlacedBlock> selected = grid->model().selectedBlock();
            for (const auto& [block, column] : grid->placedBlocks()) {
                ++blocks;
                const WeekBlockPainter::BlockLabel label = WeekBlockPainter::labelLines(
                    block.range, grid->blockRect(column, block.range), selected == block);
                EXPECT_LE(label.lines.size(), 1) << label.lines.join(u'/').toStdString();
                EXPECT_FALSE(label.shortened)
                    << WeekGridWidget::blockName(block).toStdString() << ": " << label.lines.join(u'/').toStdString();
            }
        }
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(widget.get()) || !label->wordWrap() || label->textFormat() == Qt::RichText
                || qobject_cast<FolgaStatementRow*>(label) || qobject_cast<SpaceWrappedLabel*>(label)) {
                continue;
            }
            ++paragraphs;
            const double width = label->contentsRect().width() - 2 * label->margin();
            const QString drawn = balancesWrappedLines(label)
                ? balancedText(label->text(), QFontMetricsF(label->font()), width)
                : label->text();
            if (const auto orphan = avoidableOrphan(drawn, label->font(), width)) {
                orphans << shot.name + u": "_s + *orphan;
            }
        }
        for (BrandButton* button : widget->findChildren<BrandButton*>()) {
            if (!button->isVisibleTo(widget.get()) || !button->wordWrap()) {
                continue;
            }
            const double width = button->textRect().width();
            const QString drawn = balancedText(button->text(), QFontMetricsF(button->font()), width);
            if (const auto orphan = avoidableOrphan(drawn, button->font(), width)) {
                orphans << shot.name + u": "_s + *orphan;
            }
        }
    }
    EXPECT_TRUE(orphans.isEmpty()) << orphans.join(u'\n').toStdString();
    EXPECT_GT(tiles, 50) << "the pickers, the settings and the wizard show tiles";
    EXPECT_GT(blocks, 20) << "the settings and the wizard show the week";
    EXPECT_GT(paragraphs, 100) << "every screen has wrapped text";
}

// The rule itself on a small case: the orphan is avoided, no line is added,
// and text that fits or one word alone is left as it is.
TEST(TourTextTest, ABalancedParagraphKeepsItsLastTwoWordsTogether)
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const QString text = u"Mostrar a tela da Orla nos sites bloqueados"_s;
    const double width = metrics.horizontalAdvance(u"Mostrar a tela da Orla nos sites"_s) + 2;
    ASSERT_TRUE(avoidableOrphan(text, font, width).has_value());
    const QString balanced = balancedText(text, metrics, width);
    EXPECT_FALSE(avoidableOrphan(balanced, font, width).has_value());
    EXPECT_EQ(laidOut(balanced, font, width).first().size(), laidOut(text, font, width).first().size());
    EXPECT_EQ(balancedText(text, metrics, 1000), text);
    EXPECT_EQ(balancedText(u"Indisponível"_s, metrics, 10), u"Indisponível"_s);
}

} // namespace
} // namespace kestravin

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    kestravin::installAppServices();
    kestravin::Appearance::shared().overrideColorScheme(kestravin::ColorScheme::Light);
    kestravin::Appearance::shared().overrideReduceMotion(true);
    return RUN_ALL_TESTS();
}
