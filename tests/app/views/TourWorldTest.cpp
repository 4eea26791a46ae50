// Every state of the tour read back against the tour's one world: the hours,
// the next focus, the focus and the folga, the folgas on hand and the goals
// met today that a picture states must be the ones of that world at its one
// moment, so that no two pictures disagree. And a light picture is not the
// dark one again.
#include "DemoWorld.h"
#include "Shot.h"
#include "TourRender.h"

#include "app/models/FocusStartModel.h"
#include "app/models/MenuBarModel.h"
#include "app/shell/AppServices.h"
#include "app/views/account/FolgaStatementView.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/RollingText.h"
#include "app/views/settings/WeekEditorModel.h"
#include "app/views/settings/WeekGridWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using namespace tour;

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The texts a state shows: its labels, buttons and rolling labels.
QStringList shownTexts(QWidget& root)
{
    QStringList texts;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root)) {
            continue;
        }
        if (auto* row = qobject_cast<FolgaStatementRow*>(widget)) {
            texts << row->title() << row->detail() << row->badge();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* rolling = qobject_cast<RollingText*>(widget)) {
            texts << rolling->text();
        }
    }
    texts.removeAll(QString());
    return texts;
}

// What a state says that contradicts the world, one sentence each.
QStringList contradictions(QWidget& root)
{
    const QTimeZone zone = world::zone();
    const QDateTime now = world::now();
    const QStringList texts = shownTexts(root);
    const QString all = texts.join(u'\n');
    QStringList found;
    const auto expectIn = [&](const QString& what, const QRegularExpression& pattern, const QString& truth) {
        for (const QString& text : texts) {
            const QRegularExpressionMatch match = pattern.match(text);
            if (match.hasMatch() && match.captured(1) != truth) {
                found << what + u": \""_s + text + u"\", the world says "_s + truth;
            }
        }
    };

    // Free or blocking: free now is the lunch break; only the focus started
    // by hand blocks, until its end.
    const bool inHours = world::schedule().isActiveNow(now, zone);
    if (all.contains(u"Livre agora"_s) && inHours) {
        found << u"\"Livre agora\" inside the hours"_s;
    }
    if (all.contains(u"Bloqueando agora"_s) && !inHours && !all.contains(u"Foco até "_s)) {
        found << u"\"Bloqueando agora\" with neither the hours nor a focus"_s;
    }
    expectIn(u"the next focus"_s, QRegularExpression(u"^Próximo foco · (.+)$"_s),
        MenuBarModel::dayTimeText(world::nextFocus(), zone));
    expectIn(u"the time to the hours"_s, QRegularExpression(u"^Até (.+), antes do próximo horário\\.$"_s),
        FocusStartModel::durationLabel(int(now.secsTo(world::nextFocus()) / 60)));
    expectIn(u"the focus's end"_s, QRegularExpression(u"^Foco até (.+)$"_s),
        MenuBarModel::timeText(world::focusEnd(), zone));
    expectIn(u"the folga's end"_s, QRegularExpression(u"^(?:O foco volta às|Folga até) (.+)$"_s),
        MenuBarModel::timeText(world::folgaEnd(), zone));

    // The week wherever it is summed up or drawn.
    const QString week = WeekSchedule::summary(world::week());
    for (const QString& text : texts) {
        if (QRegularExpression(u"^(Seg|Ter|Qua|Qui|Sex|Sáb|Dom)( a |, | )"_s).match(text).hasMatch() && text != week) {
            found << u"the week: \""_s + text + u"\", the world's is "_s + week;
        }
    }
    for (WeekGridWidget* grid : root.findChildren<WeekGridWidget*>()) {
        if (grid->isVisibleTo(&root) && grid->model().week() != world::week()) {
            found << u"a week drawn that is not the world's"_s;
        }
    }

    // The folgas: those on hand, those earned today, and nothing earned later
    // than now.
    const AccountFolga folga = *world::account().folga;
    for (const QString& text : texts) {
        const QRegularExpressionMatch onHand = QRegularExpression(u"^(\\d+) folgas? disponíve(?:l|is)$"_s).match(text);
        if (onHand.hasMatch() && onHand.captured(1).toLongLong() != folga.available) {
            found << u"\""_s + text + u"\", the world has %1"_s.arg(folga.available);
        }
        const QRegularExpressionMatch today = QRegularExpression(u"hoje às (\\d\\d:\\d\\d)"_s).match(text);
        if (today.hasMatch() && today.captured(1) > MenuBarModel::timeText(now, zone)) {
            found << u"\""_s + text + u"\" is later than now"_s;
        }
    }
    const QList<FolgaStatementRow*> rows = root.findChildren<FolgaStatementRow*>();
    if (!rows.isEmpty()) {
        const auto count = [&](const auto& has) { return std::count_if(rows.cbegin(), rows.cend(), has); };
        if (count([](FolgaStatementRow* row) { return row->badge() == u"Disponível"_s; }) != folga.available) {
            found << u"the statement's rows on hand differ from its headline"_s;
        }
        if (count([](FolgaStatementRow* row) { return row->detail().startsWith(u"Ganha hoje"_s); })
            != folga.earnedToday.size()) {
            found << u"the statement's rows earned today differ from the goals met today"_s;
        }
    }
    const qsizetype met = texts.count(u"Folga ganha"_s);
    if (met > 0 && met != folga.earnedToday.size()) {
        found << u"%1 goals show \"Folga ganha\", the world met %2 today"_s.arg(met).arg(folga.earnedToday.size());
    }
    return found;
}

TEST(TourWorldTest, EveryStateTellsTheWorldsFacts)
{
    Appearance::shared().overrideColorScheme(ColorScheme::Light);
    QStringList problems;
    for (const Shot& shot : shots()) {
        const std::unique_ptr<QWidget> widget = shot.make();
        ASSERT_NE(widget, nullptr) << shot.name.toStdString();
        widget->show();
        settle(150);
        for (const QString& problem : contradictions(*widget)) {
            problems << shot.name + u": "_s + problem;
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// A pair whose two pictures are the same bytes is one picture drawn twice: a
// screen that ignores the appearance, unless it is drawn in one scheme on
// purpose and says so (then the tour draws it once).
TEST(TourWorldTest, NoLightPictureIsTheDarkOneAgain)
{
    QStringList same;
    for (const Shot& shot : shots()) {
        if (shot.onePicture()) {
            continue;
        }
        Appearance::shared().overrideColorScheme(ColorScheme::Light);
        const QImage light = renderShot(shot, 1.0);
        Appearance::shared().overrideColorScheme(ColorScheme::Dark);
        const QImage dark = renderShot(shot, 1.0);
        if (light == dark) {
            same << shot.name;
        }
    }
    Appearance::shared().overrideColorScheme(ColorScheme::Light);
    EXPECT_TRUE(same.isEmpty()) << "the same picture in both appearances: " << same.join(u", "_s).toStdString();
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
    kestravin::Appearance::shared().overrideReduceMotion(true);
    return RUN_ALL_TESTS();
}
