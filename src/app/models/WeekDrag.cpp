/*
 * Turns a pointer press, its moves and its release on the week grid into an edit of the week.
 * begin classifies the press by what it hit (a block's body, top or bottom edge, delete badge, or
 * empty space) and stores a WeekDrag. update follows the pointer once it has passed dragThreshold
 * and recomputes the proposed range, and finish consumes the drag, returning an Outcome with the
 * new week, entries keyed by block id and the selection to apply. cancel only marks the drag, so
 * update ignores it and finish discards it. preview and adding are pure helpers that finish builds
 * on.
 */
#include "WeekDrag.h"

#include <algorithm>
#include <cmath>

namespace kestravin {

namespace {

constexpr int gridStep = WeekGrid::step;

WeekSchedule::Week sevenDays(WeekSchedule::Week week)
{
    // Pads a short week with empty days so that indexing any of the seven days in finish and
    // adding stays in range.
    while (week.size() < 7) {
        week.append(QList<MinuteRange> {});
    }
    return week;
}

// Nearest multiple of the step, halves away from zero.
int roundedToStep(double minute)
{
    return int(std::round(minute / gridStep)) * gridStep;
}

} // namespace

void WeekDragController::begin(QPointF location, const WeekSchedule::Week& week, const GridLayout& layout)
{
    const GridPoint p = layout.point(location, gridStep);
    WeekDrag drag;
    drag.origin = p;
    drag.current = p;
    if (const std::optional<BlockHit> hit = WeekGrid::hit(location, week, layout)) {
        switch (hit->part) {
        case BlockHit::Part::body:
            drag.kind = WeekDrag::Kind::move;
            break;
        case BlockHit::Part::top:
            drag.kind = WeekDrag::Kind::resize;
            drag.top = true;
            break;
        case BlockHit::Part::bottom:
            drag.kind = WeekDrag::Kind::resize;
            break;
        case BlockHit::Part::deleteBadge:
            drag.kind = WeekDrag::Kind::deleteBadge;
            break;
        }
        drag.source = hit->block;
        // grab is how far into the block the press landed, so a move keeps that point under the
        // pointer instead of jumping the block's start to it.
        drag.grab = p.exact - hit->block.range.start;
        drag.targetDay = hit->block.day;
        drag.next = hit->block.range;
    } else {
        drag.kind = WeekDrag::Kind::create;
        drag.targetDay = p.day;
        // A press on empty space proposes a block one step long, starting at the pressed minute.
        drag.next = { p.minute, p.minute + gridStep };
    }
    m_drag = drag;
}

bool WeekDragController::update(QPointF location, const WeekSchedule::Week& week, const GridLayout& layout)
{
    if (!m_drag || m_drag->cancelled) {
        return false;
    }
    WeekDrag& drag = *m_drag;
    const GridPoint p = layout.point(location, gridStep);
    // Until the pointer has travelled dragThreshold from the press, nothing changes and moved
    // stays false, so finish still treats the gesture as a click; once crossed, the threshold no
    // longer applies.
    if (!drag.moved && std::hypot(p.x - drag.origin.x, p.y - drag.origin.y) < dragThreshold) {
        return false;
    }
    drag.moved = true;
    drag.current = p;
    // A create drag has no source; preview derives its shape from origin and current.
    if (!drag.source) {
        return true;
    }
    const MinuteRange source = drag.source->range;
    if (drag.kind == WeekDrag::Kind::move) {
        const int length = source.end - source.start;
        // The start is snapped, then clamped so that the whole block stays within the day: a
        // 90-minute block starts at 1350 at the latest.
        const int start = std::clamp(roundedToStep(p.exact - drag.grab), 0, std::max(0, 1440 - length));
        drag.next = { start, start + length };
        drag.targetDay = p.day;
    } else if (drag.kind == WeekDrag::Kind::resize) {
        const int edge = std::clamp(roundedToStep(p.exact), 0, 1440);
        // Neighbours on the source day bound a resize: the top edge cannot rise past the nearest
        // block ending at or before the start, and the bottom edge cannot pass the nearest block
        // starting at or after the end.
        const QList<MinuteRange> others = WeekSchedule::dayOf(week, drag.source->day);
        if (drag.top) {
            int limit = 0;
            for (const MinuteRange& r : others) {
                if (r != source && r.end <= source.start) {
                    limit = std::max(limit, r.end);
                }
            }
            limit = std::max(0, std::min(limit, source.end - gridStep));
            // The top is capped one step above the end, then raised to the limit: for 600–720 with
            // a neighbour ending at 540, an edge dragged to 500 stops at 540.
            drag.next = { std::max(std::min(edge, source.end - gridStep), limit), source.end };
        } else {
            int limit = 1440;
            for (const MinuteRange& r : others) {
                if (r != source && r.start >= source.end) {
                    limit = std::min(limit, r.start);
                }
            }
            limit = std::min(1440, std::max(limit, source.start + gridStep));
            drag.next = { source.start, std::min(std::max(edge, source.start + gridStep), limit) };
        }
    }
    return true;
}

void WeekDragController::cancel()
{
    if (m_drag) {
        // The drag is kept rather than reset, so later updates return false and finish clears it
        // with an empty outcome.
        m_drag->cancelled = true;
    }
}

WeekDragController::Preview WeekDragController::preview(const WeekDrag& drag)
{
    if (drag.kind != WeekDrag::Kind::create) {
        return { { drag.targetDay }, drag.next };
    }
    Preview preview;
    // A create drag covers every column between the press and the pointer, mapped to days through
    // gridOrder. It runs from the earlier to the later snapped minute plus one step, capped at
    // 1440, so origin 540 and current 480 give 480 to 540 plus a step.
    const int first = std::min(drag.origin.column, drag.current.column);
    const int last = std::max(drag.origin.column, drag.current.column);
    for (int column = first; column <= last; ++column) {
        preview.days.append(WeekSchedule::gridOrder[size_t(column)]);
    }
    preview.range = { std::min(drag.origin.minute, drag.current.minute),
        std::min(std::max(drag.origin.minute, drag.current.minute) + gridStep, 1440) };
    return preview;
}

std::pair<WeekSchedule::Week, MinuteRange> WeekDragController::adding(
    MinuteRange range, int day, WeekSchedule::Week week)
{
    week = sevenDays(std::move(week));
    QList<MinuteRange> ranges = week[day];
    ranges.append(range);
    // merge folds the new range into touching or overlapping ones; the range returned is the
    // merged block containing it, so callers key and select the block that actually exists.
    week[day] = WeekSchedule::merge(ranges);
    for (const MinuteRange& merged : week[day]) {
        if (merged.start <= range.start && range.end <= merged.end) {
            return { week, merged };
        }
    }
    // Reached when merge clamped or dropped the range, so that no block contains it.
    return { week, range };
}

WeekDragController::Outcome WeekDragController::finish(const WeekSchedule::Week& current)
{
    Outcome outcome;
    if (!m_drag) {
        return outcome;
    }
    const WeekDrag drag = *m_drag;
    // The drag is cleared before any early return, so the next press starts fresh.
    m_drag.reset();
    if (drag.cancelled) {
        return outcome;
    }

    if (drag.source) {
        const PlacedBlock source = *drag.source;
        // The week may have been replaced while the press lasted (an account
        // sync); cutting the old range out of whatever covers it now would
        // damage a block the user never touched.
        if (!WeekSchedule::dayOf(current, source.day).contains(source.range)) {
            return outcome;
        }
        // A badge deletes only when it is released without moving; a drag that starts on the badge
        // changes nothing.
        if (drag.kind == WeekDrag::Kind::deleteBadge) {
            if (!drag.moved) {
                WeekSchedule::Week week = sevenDays(current);
                week[source.day] = WeekSchedule::subtract(week[source.day], source.range);
                outcome.week = week;
                outcome.removed = source;
            }
            return outcome;
        }
        // A press on a block that never moved selects that block by its day and start.
        if (!drag.moved) {
            outcome.selection = Outcome::Selection::select;
            outcome.selected = { source.day, source.range.start };
            return outcome;
        }
        if (drag.targetDay == source.day && drag.next == source.range) {
            return outcome;
        }
        WeekSchedule::Week week = sevenDays(current);
        // The old range is cut out before the new one is added, so it cannot survive beside the
        // moved or resized block or merge with it.
        week[source.day] = WeekSchedule::subtract(week[source.day], source.range);
        const auto [merged, result] = adding(drag.next, drag.targetDay, week);
        const double lift = drag.kind == WeekDrag::Kind::move ? moveLift : resizeLift;
        outcome.week = merged;
        outcome.entries.insert(
            PlacedBlock { drag.targetDay, result }.id(), BlockEntry::dropped(lift, result != drag.next));
        outcome.selection = Outcome::Selection::select;
        outcome.selected = { drag.targetDay, result.start };
        return outcome;
    }

    Preview drawn;
    if (drag.moved) {
        drawn = preview(drag);
    } else {
        // A click on empty space draws one hour from the pressed minute, ending early at the next
        // block that starts at or after it: pressing 540 with a block at 570 draws 540–570.
        const int m = drag.origin.minute;
        int end = std::min(m + 60, 1440);
        for (const MinuteRange& r : WeekSchedule::dayOf(current, drag.origin.day)) {
            if (r.start >= m) {
                end = std::min(end, r.start);
            }
        }
        drawn = { { drag.origin.day }, { m, end } };
    }
    // A range shorter than one step, such as a click right against the following block, adds
    // nothing.
    if (drawn.range.end - drawn.range.start < gridStep) {
        return outcome;
    }
    WeekSchedule::Week week = sevenDays(current);
    MinuteRange last;
    for (int day : drawn.days) {
        const auto [merged, result] = adding(drawn.range, day, week);
        week = merged;
        last = result;
        outcome.entries.insert(PlacedBlock { day, result }.id(), BlockEntry::fresh());
    }
    outcome.week = week;
    // Only a creation on a single day selects its block; one spread over several days clears the
    // selection.
    if (drawn.days.size() == 1) {
        outcome.selection = Outcome::Selection::select;
        outcome.selected = { drawn.days.first(), last.start };
    } else {
        outcome.selection = Outcome::Selection::clear;
    }
    return outcome;
}

} // namespace kestravin
