#include "app/services/core/FocusEnd.h"

#include "FakeTime.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Monday 2 March 2026, 10:00 UTC: inside a Monday range of 09:00 to 12:00.
const QDateTime monday10 = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());

Schedule mondayMorning()
{
    return Schedule({ { DayOfWeek::monday, DaySchedule(true, { TimeRange(9, 0, 12, 0) }) } });
}

// Every answer is measured from the injected clock, never the machine's:
// a clock months away from the wall clock still gets its own day's end.
TEST(FocusEnd, ReadsNowFromTheInjectedClock)
{
    struct Case {
        const char* name;
        QDateTime now;
        QDateTime sessionEnd;
        std::optional<Schedule> schedule;
        std::optional<QDateTime> expected;
    };
    const QDateTime noon = monday10.addSecs(2 * 3600);
    const std::vector<Case> cases {
        { "a session ahead wins over the schedule", monday10, monday10.addSecs(1800), mondayMorning(),
            monday10.addSecs(1800) },
        { "a session ahead without a schedule", monday10, monday10.addSecs(60), std::nullopt, monday10.addSecs(60) },
        { "a session that has ended gives way to the schedule", monday10, monday10.addSecs(-1), mondayMorning(), noon },
        { "a session ending right now has ended", monday10, monday10, mondayMorning(), noon },
        { "no session: the range in force ends at noon", monday10, QDateTime(), mondayMorning(), noon },
        { "outside the range nothing is known", monday10.addSecs(3 * 3600), QDateTime(), mondayMorning(),
            std::nullopt },
        { "a day without hours", monday10.addDays(1), QDateTime(), mondayMorning(), std::nullopt },
        { "neither a session nor a schedule", monday10, QDateTime(), std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeTime time(c.now);
        FocusEnd::Inputs inputs;
        inputs.sessionEnd = [&c] { return c.sessionEnd; };
        if (c.schedule) {
            inputs.schedule = [&c] { return *c.schedule; };
        }
        inputs.timeZone = QTimeZone::utc();
        const FocusEnd focusEnd(time, std::move(inputs));
        EXPECT_EQ(focusEnd(), c.expected);
    }
}

// The schedule's hours are the wall clock of the zone given, not UTC's.
TEST(FocusEnd, ScheduleHoursAreReadInTheGivenZone)
{
    // 10:00 UTC is 07:00 in São Paulo: before the range; 13:00 UTC is 10:00.
    const QTimeZone saoPaulo("America/Sao_Paulo");
    ASSERT_TRUE(saoPaulo.isValid());
    test::FakeTime time(monday10);
    const FocusEnd focusEnd(time, { {}, [] { return mondayMorning(); }, saoPaulo });
    EXPECT_EQ(focusEnd(), std::nullopt);
    time.setNow(monday10.addSecs(3 * 3600));
    EXPECT_EQ(focusEnd(), QDateTime(QDate(2026, 3, 2), QTime(12, 0), saoPaulo));
}

} // namespace
} // namespace kestravin
