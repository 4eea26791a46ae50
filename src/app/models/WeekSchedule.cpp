/*
 * Converts the grid's week (seven lists of minute ranges, Sunday at 0 to Saturday at 6) to and
 * from the stored Schedule and the browser's slot list, and writes the week's labels. merge is the
 * normal form these conversions rely on: ranges clamped to the day, sorted, with overlapping or
 * touching ones joined. The stored and slot forms cannot write 24:00, so a range reaching midnight
 * leaves as 23:59, and days turns a stored 23:59 end back into 1440. subtract and the labels are
 * plain list and text work, used by the drag code and by summary.
 */
#include "WeekSchedule.h"

#include "TimeCopy.h"

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace kestravin::WeekSchedule {

namespace {

constexpr int dayEnd = 1440;
// What the stored form writes for a range that reaches midnight.
constexpr int cappedEnd = 1439;

QString clock(int minute)
{
    // Two-digit HH:MM for the stored and slot forms, unlike the "14h" labels below.
    return QString::asprintf("%02d:%02d", minute / 60, minute % 60);
}

int clampedMinute(qint64 minute)
{
    return static_cast<int>(std::clamp<qint64>(minute, 0, dayEnd));
}

} // namespace

QList<MinuteRange> dayOf(const Week& week, int index)
{
    // Out-of-range indexes read as empty, so a short week needs no padding here.
    return index >= 0 && index < week.size() ? week.at(index) : QList<MinuteRange> {};
}

const QStringList& dayShort()
{
    static const QStringList names { u"Dom"_s, u"Seg"_s, u"Ter"_s, u"Qua"_s, u"Qui"_s, u"Sex"_s, u"Sáb"_s };
    return names;
}

const QStringList& dayLong()
{
    static const QStringList names { u"domingo"_s, u"segunda"_s, u"terça"_s, u"quarta"_s, u"quinta"_s, u"sexta"_s,
        u"sábado"_s };
    return names;
}

QList<MinuteRange> merge(const QList<MinuteRange>& ranges)
{
    QList<MinuteRange> clamped;
    for (const MinuteRange& range : ranges) {
        // Parts outside 0–1440 are cut off, and empty or reversed ranges are dropped.
        const MinuteRange c { std::max(range.start, 0), std::min(range.end, dayEnd) };
        if (c.start < c.end)
            clamped.append(c);
    }
    std::stable_sort(clamped.begin(), clamped.end(), [](const MinuteRange& a, const MinuteRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    QList<MinuteRange> merged;
    for (const MinuteRange& range : clamped) {
        // ">=" joins touching ranges as well: 540–600 and 600–660 become 540–660.
        if (!merged.isEmpty() && merged.last().end >= range.start)
            merged.last().end = std::max(merged.last().end, range.end);
        else
            merged.append(range);
    }
    return merged;
}

Schedule schedule(const Week& week)
{
    QMap<DayOfWeek, DaySchedule> days;
    for (const DayOfWeek day : DayOfWeek::allCases) {
        QList<TimeRange> ranges;
        for (const MinuteRange& range : merge(dayOf(week, day.index()))) {
            // A range ending at 1440 is stored as ending at 23:59; a range starting at 1439 or
            // later then becomes empty and is dropped.
            const int end = std::min(range.end, cappedEnd);
            if (range.start < end)
                ranges.append(TimeRange(range.start / 60, range.start % 60, end / 60, end % 60));
        }
        // A day without ranges is stored as disabled, not as enabled and empty.
        days.insert(day, ranges.isEmpty() ? DaySchedule::disabled() : DaySchedule(true, ranges));
    }
    return Schedule(days);
}

Week days(const Schedule& schedule)
{
    Week week;
    for (const DayOfWeek day : DayOfWeek::allCases) {
        const DaySchedule& daySchedule = schedule.daySchedule(day);
        QList<MinuteRange> ranges;
        if (daySchedule.enabled) {
            for (const TimeRange& range : daySchedule.timeRanges) {
                const qint64 start = range.startMinutes();
                qint64 end = range.endMinutes();
                if (start >= end)
                    continue;
                // A stored 23:59 end means midnight, so a round trip keeps 1440; a range that
                // truly ended at 23:59 also comes back as 1440.
                if (end == cappedEnd)
                    end = dayEnd;
                ranges.append(MinuteRange { clampedMinute(start), clampedMinute(end) });
            }
        }
        week.append(merge(ranges));
    }
    return week;
}

QList<BrowserScheduleSlot> slots(const Week& week)
{
    struct Group {
        MinuteRange range;
        QList<int> days;
    };
    QList<Group> groups;
    // Days sharing an identical range become one slot listing all of them; the slots are then
    // ordered by start, then end.
    for (int day = 0; day < 7; ++day) {
        for (const MinuteRange& range : merge(dayOf(week, day))) {
            const auto it = std::find_if(
                groups.begin(), groups.end(), [&range](const Group& group) { return group.range == range; });
            if (it != groups.end())
                it->days.append(day);
            else
                groups.append(Group { range, { day } });
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.range.start != b.range.start ? a.range.start < b.range.start : a.range.end < b.range.end;
    });
    QList<BrowserScheduleSlot> result;
    for (const Group& group : groups) {
        result.append(BrowserScheduleSlot {
            group.days,
            group.range.start >= dayEnd ? u"23:59"_s : clock(group.range.start),
            group.range.end >= dayEnd ? u"23:59"_s : clock(group.range.end),
        });
    }
    return result;
}

QList<MinuteRange> subtract(const QList<MinuteRange>& ranges, MinuteRange cut)
{
    QList<MinuteRange> result;
    for (const MinuteRange& range : ranges) {
        // Ranges clear of the cut pass through unchanged, and overlapping ones keep what lies
        // before and after it: cutting 600–660 from 540–720 leaves 540–600 and 660–720.
        if (range.start >= cut.end || range.end <= cut.start) {
            result.append(range);
            continue;
        }
        if (range.start < cut.start)
            result.append(MinuteRange { range.start, cut.start });
        if (cut.end < range.end)
            result.append(MinuteRange { cut.end, range.end });
    }
    return result;
}

QString timeLabel(int minute)
{
    return TimeCopy::clock(minute);
}

QString rangesLabel(const QList<MinuteRange>& ranges)
{
    QStringList parts;
    for (const MinuteRange& range : ranges)
        parts.append(timeLabel(range.start) + u'\u2013' + timeLabel(range.end));
    return parts.join(u", "_s);
}

QString daysLabel(const QList<int>& days)
{
    std::set<int> chosen;
    for (const int day : days) {
        if (day >= 0 && day <= 6)
            chosen.insert(day);
    }
    if (chosen.size() == 7)
        return u"Todos os dias"_s;
    // Common sets get fixed names before any runs are built.
    if (chosen == std::set<int> { 1, 2, 3, 4, 5 })
        return u"Seg a Sex"_s;
    if (chosen == std::set<int> { 0, 6 })
        return u"Sáb e Dom"_s;
    if (chosen.empty())
        return u"Nenhum dia"_s;

    // Runs of neighbours in display order: Sunday follows Saturday but never
    // precedes Monday.
    QList<QList<int>> runs;
    // A run grows while consecutive days in displayOrder are chosen, and an unchosen day ends it.
    bool previousChosen = false;
    for (const int day : displayOrder) {
        const bool isChosen = chosen.count(day) != 0;
        if (isChosen) {
            if (previousChosen)
                runs.last().append(day);
            else
                runs.append(QList<int> { day });
        }
        previousChosen = isChosen;
    }
    QStringList items;
    for (const QList<int>& run : runs) {
        // Three or more neighbours collapse to "X a Y", while two stay separate: Monday to
        // Wednesday plus Friday reads "Seg a Qua e Sex", and Monday, Tuesday and Thursday read
        // "Seg, Ter e Qui".
        if (run.size() >= 3) {
            items.append(dayShort().at(run.first()) + u" a "_s + dayShort().at(run.last()));
        } else {
            for (const int day : run)
                items.append(dayShort().at(day));
        }
    }
    if (items.size() == 1)
        return items.first();
    const QString last = items.takeLast();
    return items.join(u", "_s) + u" e "_s + last;
}

QString summary(const Week& week)
{
    struct Group {
        QList<MinuteRange> ranges;
        QList<int> days;
    };
    QList<Group> groups;
    // Days with equal range lists share one group, ordered by their first day in display order;
    // the lists are compared as stored, without merge.
    for (const int day : displayOrder) {
        const QList<MinuteRange> ranges = dayOf(week, day);
        if (ranges.isEmpty())
            continue;
        const auto it = std::find_if(
            groups.begin(), groups.end(), [&ranges](const Group& group) { return group.ranges == ranges; });
        if (it != groups.end())
            it->days.append(day);
        else
            groups.append(Group { ranges, { day } });
    }
    if (groups.isEmpty())
        return u"Nenhum horário de foco ainda"_s;
    QStringList parts;
    for (const Group& group : groups)
        parts.append(daysLabel(group.days) + u' ' + rangesLabel(group.ranges));
    // For example "Seg a Sex 9h–12h · Sáb e Dom 10h–11h".
    return parts.join(u" \u00b7 "_s);
}

} // namespace kestravin::WeekSchedule
