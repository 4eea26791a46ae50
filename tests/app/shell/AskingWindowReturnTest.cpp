// The window that asked for the system's authentication comes back once it
// is over: offscreen windows and a recording double of the window states.
#include "app/shell/AskingWindowReturn.h"

#include "app/platform/WindowStates.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace kestravin {
namespace {

class RecordingStates final : public WindowStates {
public:
    QList<QWindow*> activated;
    bool keepAboveOnEveryVirtualDesktop(QWindow*) override { return true; }
    bool requestActivation(QWindow* window) override
    {
        activated.append(window);
        return true;
    }
    bool setAbove(QWindow*, bool) override { return true; }
    bool restackAbove(QWindow*, unsigned int) override { return true; }
    bool compositingManagerRunning() override { return false; }
};

void focus(QWidget& widget)
{
    widget.show();
    widget.activateWindow();
    QApplication::processEvents();
}

TEST(AskingWindowReturn, BringsBackTheLastOrdinaryWindowThatHadTheFocus)
{
    RecordingStates states;
    QWidget settings;
    QWidget wizard;
    focus(settings);
    AskingWindowReturn back(states);
    ASSERT_EQ(back.askingWindow(), &settings) << "the window in front at the start counts";

    focus(wizard);
    // A dialog of the application (the confirmation before the prompt)
    // takes the focus after the window that asked: it does not count.
    QDialog confirm;
    focus(confirm);
    ASSERT_EQ(QGuiApplication::focusWindow(), confirm.windowHandle());
    EXPECT_EQ(back.askingWindow(), &wizard);

    confirm.hide();
    wizard.showMinimized();
    QApplication::processEvents();
    back.bringBack();
    QApplication::processEvents();
    EXPECT_FALSE(wizard.isMinimized());
    EXPECT_EQ(states.activated, QList<QWindow*> { wizard.windowHandle() });
}

TEST(AskingWindowReturn, AWindowClosedOrGoneMeanwhileStaysSo)
{
    RecordingStates states;
    AskingWindowReturn back(states);
    back.bringBack();
    EXPECT_TRUE(states.activated.isEmpty()) << "nothing had the focus";

    QWidget settings;
    focus(settings);
    settings.hide();
    back.bringBack();
    EXPECT_FALSE(settings.isVisible());

    {
        QWidget wizard;
        focus(wizard);
        ASSERT_EQ(back.askingWindow(), &wizard);
    }
    back.bringBack();
    EXPECT_TRUE(states.activated.isEmpty());
}

} // namespace
} // namespace kestravin
