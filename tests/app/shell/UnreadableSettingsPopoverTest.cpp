// The popover over the composition root's services while config.json cannot
// be read (a folder in its place): the settings refuse the automatic-hours
// switch, and the popover says so. The data folder is the test's own, set
// before the first service is built.
#include "app/services/core/ConfigurationManager.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/menubar/MenuBarPopoverView.h"
#include "app/views/menubar/MenuControls.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// The visible notices of the popover that show `text`: its sentences, and
// its command apart, whole.
int noticesShowing(const QWidget& popover, const QString& text)
{
    const ConfigurationManager::NoticeParts parts = ConfigurationManager::noticeParts(text);
    int shown = 0;
    for (const TechnicalNotice* notice : popover.findChildren<TechnicalNotice*>()) {
        shown += notice->isVisibleTo(&popover) && notice->message() == parts.message && notice->detail() == parts.detail
            ? 1
            : 0;
    }
    return shown;
}

TEST(UnreadableSettingsPopoverTest, TheRefusedSwitchShowsTheValueInForceAndWhy)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString path = data.filePath(u"Kestravin/config.json"_s);
    ASSERT_TRUE(QDir().mkpath(path));

    MenuBarPopoverView popover(MenuBarServices::shared());
    ConfigurationManager& settings = ConfigurationManager::shared();
    const QString refusal = ConfigurationManager::unreadableNotice(path, ConfigurationManager::ReadFailure::folder);
    ASSERT_EQ(settings.loadError(), refusal);
    popover.resize(popover.sizeHint());
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));

    auto* toggle = popover.findChild<MenuSwitch*>();
    ASSERT_NE(toggle, nullptr);
    // The defaults that stand in never start a block: the switch shows the
    // hours off, whatever the defaults say.
    ASSERT_TRUE(settings.configuration().enabled);
    const bool inForce = false;
    const auto checkedForAReader = [&] { return QAccessible::queryAccessibleInterface(toggle)->state().checked; };
    EXPECT_EQ(toggle->isChecked(), inForce);
    EXPECT_EQ(noticesShowing(popover, refusal), 0);
    const auto* summary = popover.findChild<QLabel*>(u"weekSummary"_s);
    ASSERT_NE(summary, nullptr);
    EXPECT_FALSE(summary->isVisibleTo(&popover)) << "no hours are listed as if they were kept";

    // Pressed twice, by the pointer and by the keyboard: each time nothing
    // changes, the switch and what a screen reader hears of it show the
    // value in force, and the settings' sentence says why under it.
    for (const bool byKeyboard : { false, true }) {
        SCOPED_TRACE(byKeyboard ? "keyboard" : "pointer");
        if (byKeyboard) {
            toggle->setFocus(Qt::TabFocusReason);
            QTest::keyClick(toggle, Qt::Key_Space);
        } else {
            QTest::mouseClick(toggle, Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(settings.configuration().enabled) << "the settings are left as they are";
        EXPECT_EQ(toggle->isChecked(), inForce);
        EXPECT_EQ(checkedForAReader(), inForce);
        EXPECT_EQ(noticesShowing(popover, refusal), 1);
    }
    EXPECT_TRUE(QFileInfo(path).isDir()) << "the person's file is left as it is";

    // The sentence answered presses made in this popover: the next opening
    // starts without it.
    popover.hide();
    popover.show();
    EXPECT_EQ(noticesShowing(popover, refusal), 0);
    EXPECT_EQ(toggle->isChecked(), inForce);
}

} // namespace
} // namespace kestravin
