/*
 * Checks the dialogs that offer to move the application and the wait for other running instances
 * to end. BoxAnswer arms a timer before a blocking call such as askToMove, so that it answers the
 * modal dialog from inside that dialog's event loop. It records the dialog's texts and button
 * names, then presses the named button. The instance test claims SingleInstance objects on a
 * private session bus, one that releases when asked to quit and one that never does. The layout
 * test measures the space under each dialog's title.
 */
#include "PrivateBus.h"

#include "app/shell/MoveOffer.h"
#include "app/shell/SingleInstance.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kestravin;
using kestravin::test::PrivateBus;

namespace {

// Presses the button named `name` of the next modal box, and reports what it
// showed.
struct BoxAnswer {
    QString name;
    QStringList texts;
    QStringList buttons;

    // Must be called before the blocking call, because the timer only fires inside the modal
    // dialog's own event loop.
    void arm()
    {
        QTimer::singleShot(50, [this] { answer(); });
    }

    void answer()
    {
        auto* box = qobject_cast<BrandDialog*>(QApplication::activeModalWidget());
        // No modal BrandDialog yet: polls again 50 ms later, so it keeps waiting until one
        // appears.
        if (!box) {
            arm();
            return;
        }
        // Records what was shown before clicking, since the click closes the box.
        texts = { box->title(), box->text() };
        for (BrandButton* button : box->buttons()) {
            buttons << button->accessibleName();
        }
        for (BrandButton* button : box->buttons()) {
            if (button->accessibleName() == name) {
                button->click();
                return;
            }
        }
        // No button carries the name, so the box is rejected and the blocking call still returns.
        box->reject();
    }
};

} // namespace

TEST(MoveOffer, TheOfferShowsTheAdaptedTextsAndNamedButtons)
{
    LiveMoveServices services(QDBusConnection(u"none"_s));
    BoxAnswer quit { u"Sair"_s, {}, {} };
    quit.arm();
    EXPECT_FALSE(services.askToMove());
    EXPECT_EQ(quit.texts,
        (QStringList { u"Mova o Kestravin para a pasta ~/Applications"_s,
            u"Aberto direto do arquivo baixado, o Kestravin não consegue bloquear nem se atualizar."_s }));
    EXPECT_EQ(quit.buttons, (QStringList { u"Sair"_s, u"Mover para ~/Applications"_s }));

    BoxAnswer move { u"Mover para ~/Applications"_s, {}, {} };
    move.arm();
    EXPECT_TRUE(services.askToMove());

    // Escape quits.
    QTimer::singleShot(50, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &escape);
        }
    });
    EXPECT_FALSE(services.askToMove());

    // The failure gives its reason before what to do instead.
    BoxAnswer failure { u"OK"_s, {}, {} };
    failure.arm();
    // The expected text below shows this path under the given home written as ~/Applications.
    const QString full = InstallLocation::failureReason(ENOSPC, u"/home/ana/Applications"_s, { u"/home/ana"_s, {} });
    services.showMoveFailure(full);
    EXPECT_EQ(failure.texts,
        (QStringList { u"Não foi possível mover"_s,
            u"Não há espaço livre no disco para a cópia em ~/Applications. Libere espaço no disco e abra o Kestravin "
            u"de novo."_s }));
}

TEST(MoveOffer, RunningInstancesAreAskedToQuitAndWaitedFor)
{
    PrivateBus bus(PrivateBus::Type::session);
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
    LiveMoveServices services(bus.connect(u"mover"_s));
    // Nobody runs: nothing to wait for.
    EXPECT_TRUE(services.quitOtherInstances(std::chrono::milliseconds(300)));

    SingleInstance installed(bus.connect(u"installed"_s));
    ASSERT_TRUE(installed.claim());
    int quitRequests = 0;
    // Releasing inside the handler frees the name, so quitOtherInstances sees the instance end
    // well within 5000 ms; the counter checks that exactly one request was sent.
    QObject::connect(&installed, &SingleInstance::quitRequested, [&] {
        ++quitRequests;
        installed.release();
    });
    EXPECT_TRUE(services.quitOtherInstances(std::chrono::milliseconds(5000)));
    EXPECT_EQ(quitRequests, 1);

    // One that does not end in time is given up on.
    SingleInstance stubborn(bus.connect(u"stubborn"_s));
    ASSERT_TRUE(stubborn.claim());
    EXPECT_FALSE(services.quitOtherInstances(std::chrono::milliseconds(300)));
}

// A title on one line and a title on two stand the same distance over
// their text.
TEST(MoveOffer, EveryDialogKeepsOneGapUnderItsTitle)
{
    const auto gapUnderTitle = [](BrandDialog& box) {
        // Shown and processed first so the layout gives the labels their geometry before their
        // positions are read.
        box.show();
        QApplication::processEvents();
        QList<QLabel*> labels;
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                labels << label;
            }
        }
        // Sorted by top edge, so labels[0] is the title and labels[1] is the text under it.
        std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
        EXPECT_GE(labels.size(), 2);
        // The gap is the text's top minus the title's bottom; with fewer than two labels, -1 comes
        // back after the expectation has already failed.
        return labels.size() < 2 ? -1 : labels[1]->y() - labels[0]->geometry().bottom();
    };
    const auto offer = moveOfferBox();
    const auto failure
        = moveFailureBox(InstallLocation::failureReason(ENOSPC, u"/home/ana/Applications"_s, { u"/home/ana"_s, {} }));
    // The failure box's gap is the reference: the offer box must match it, and it must be at most
    // 10 pixels.
    const int oneLine = gapUnderTitle(*failure);
    EXPECT_EQ(oneLine, gapUnderTitle(*offer));
    EXPECT_LE(oneLine, 10);
}
