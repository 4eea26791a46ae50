#include "Shot.h"

#include "app/shell/AppServices.h"
#include "app/views/brand/Appearance.h"
#include "app/views/pickers/PickerTile.h"
#include "app/views/settings/WeekBlockPainter.h"
#include "app/views/settings/WeekEditorModel.h"
#include "app/views/settings/WeekGridWidget.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every state of the tour, in its real widgets at the size the tour draws it:
// a tile's name and caption, and a week block's hours, read whole wherever the
// widget has the room to show them (on more lines if need be), and a tile's
// accessible name is always its whole name.
TEST(TourTextTest, NoStateShortensATextItsWidgetCouldShowWhole)
{
    int tiles = 0;
    int blocks = 0;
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
            EXPECT_FALSE(lines.shortened)
                << tile->name().toStdString() << " | " << tile->caption().toStdString() << " in " << tile->width()
                << " px: " << lines.name.join(u'/').toStdString() << " / " << lines.caption.join(u'/').toStdString();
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
                EXPECT_FALSE(label.shortened)
                    << WeekGridWidget::blockName(block).toStdString() << ": " << label.lines.join(u'/').toStdString();
            }
        }
    }
    EXPECT_GT(tiles, 50) << "the pickers, the settings and the wizard show tiles";
    EXPECT_GT(blocks, 20) << "the settings and the wizard show the week";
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
