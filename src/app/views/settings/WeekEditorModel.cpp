/*
 * Holds the week editor's selection, hover, drag, entry marks, undo offer and saved mark, and
 * turns each gesture or key action into a new week. Edits build a changed copy of week() and pass
 * it, with any entry marks, to commit. commit calls ConfigurationManager::setWeek and then edited,
 * which updates the status and calls the hooks. Entry marks, the undo offer and the saved mark are
 * cleared later by Scheduler::runLater callbacks. The undo and saved callbacks check a token, so
 * only the latest one acts.
 */
#include "WeekEditorModel.h"

#include "app/services/core/BlockingService.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/core/ScheduleManager.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace kestravin {

WeekEditorModel::WeekEditorModel(ConfigurationManager& config, BlockingService& blocking, ScheduleManager* schedule,
    Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_config(config), m_blocking(blocking), m_schedule(schedule), m_scheduler(scheduler)
{
    // A configuration change from any source can alter both the blocks and the enabled flag shown
    // in the status, hence both signals.
    connect(&m_config, &ConfigurationManager::configurationChanged, this, [this] {
        Q_EMIT changed();
        Q_EMIT statusChanged();
    });
    // Blocking only feeds status(), so the grid itself need not repaint.
    connect(&m_blocking, &BlockingService::isBlockingChanged, this, &WeekEditorModel::statusChanged);
}

WeekSchedule::Week WeekEditorModel::week() const
{
    return WeekSchedule::days(m_config.configuration().schedule);
}

bool WeekEditorModel::enabled() const
{
    return m_config.configuration().enabled;
}

void WeekEditorModel::setEnabled(bool enabled)
{
    if (this->enabled() == enabled) {
        return;
    }
    Configuration configuration = m_config.configuration();
    configuration.enabled = enabled;
    m_config.setConfiguration(configuration);
    // The enabled flag is saved here before edited() reports the change like any other edit.
    m_config.saveConfiguration();
    edited();
}

void WeekEditorModel::setSelection(std::optional<BlockRef> selection)
{
    if (m_selection == selection) {
        return;
    }
    m_selection = selection;
    Q_EMIT changed();
    // noteActive follows because isActive depends on the selection.
    noteActive();
}

void WeekEditorModel::setHover(std::optional<PlacedBlock> hover)
{
    if (m_hover == hover) {
        return;
    }
    m_hover = hover;
    Q_EMIT changed();
}

void WeekEditorModel::noteActive()
{
    // activeChanged fires only on a real transition, compared against the last reported value kept
    // in m_wasActive.
    const bool active = isActive();
    if (active != m_wasActive) {
        m_wasActive = active;
        Q_EMIT activeChanged(active);
    }
}

void WeekEditorModel::begin(QPointF location, const GridLayout& layout)
{
    // The hover is dropped at a press so that a hovered block does not look active during the
    // drag.
    m_hover.reset();
    m_drags.begin(location, week(), layout);
    Q_EMIT changed();
    noteActive();
}

void WeekEditorModel::update(QPointF location, const GridLayout& layout)
{
    // The controller reports whether the drag changed; only then is a repaint asked for.
    if (m_drags.update(location, week(), layout)) {
        Q_EMIT changed();
    }
}

void WeekEditorModel::cancelDrag()
{
    if (m_drags.isDragging()) {
        m_drags.cancel();
        Q_EMIT changed();
    }
}

void WeekEditorModel::finish()
{
    if (!m_drags.isDragging()) {
        return;
    }
    // The outcome is computed against the current week. A drop on the delete badge carries
    // `removed` and goes through the same path as a key deletion, undo offer included.
    const WeekDragController::Outcome outcome = m_drags.finish(week());
    if (outcome.removed) {
        removeBlock(*outcome.removed);
    } else {
        apply(outcome);
    }
    Q_EMIT changed();
    noteActive();
}

void WeekEditorModel::apply(const WeekDragController::Outcome& outcome)
{
    using Selection = WeekDragController::Outcome::Selection;
    // A drag that changed nothing has no week, so no edit is reported; the selection may still
    // change.
    if (outcome.week) {
        commit(*outcome.week, outcome.entries);
    }
    if (outcome.selection == Selection::select) {
        setSelection(outcome.selected);
    } else if (outcome.selection == Selection::clear) {
        setSelection(std::nullopt);
    }
}

void WeekEditorModel::removeBlock(const PlacedBlock& block)
{
    WeekSchedule::Week changedWeek = week();
    // A stale block is ignored: its day must exist and its range must still be in that day.
    if (block.day >= changedWeek.size() || !changedWeek[block.day].contains(block.range)) {
        return;
    }
    changedWeek[block.day] = WeekSchedule::subtract(changedWeek[block.day], block.range);
    // The selection is keyed by day and start, so it is cleared only when it points at this block.
    if (m_selection == BlockRef { block.day, block.range.start }) {
        m_selection.reset();
    }
    commit(changedWeek, {});
    m_undo = block;
    // Each deletion bumps the token, so the expiry callback of an older deletion finds a different
    // token and leaves the newer undo alone.
    const int token = ++m_undoToken;
    m_scheduler.runLater(undoDuration, this, [this, token] {
        if (m_undoToken == token && m_undo) {
            m_undo.reset();
            Q_EMIT undoChanged();
        }
    });
    Q_EMIT undoChanged();
}

std::optional<BlockRef> WeekEditorModel::shownSelection() const
{
    const auto& drag = m_drags.drag();
    // Outside a drag, or after a cancelled one, the selection shows as it is. During a live drag
    // it shows only when the pressed block is the selected one.
    if (!drag || drag->cancelled
        || (drag->source && m_selection == BlockRef { drag->source->day, drag->source->range.start })) {
        return m_selection;
    }
    return std::nullopt;
}

std::optional<PlacedBlock> WeekEditorModel::selectedBlock() const
{
    if (!m_selection) {
        return std::nullopt;
    }
    const WeekSchedule::Week current = week();
    const BlockRef ref = *m_selection;
    // Looks the block up by day and start; a block merged away or removed since then yields
    // nothing.
    for (const MinuteRange& range : ref.day < current.size() ? current[ref.day] : QList<MinuteRange> {}) {
        if (range.start == ref.start) {
            return PlacedBlock { ref.day, range };
        }
    }
    return std::nullopt;
}

bool WeekEditorModel::deleteSelection()
{
    const std::optional<PlacedBlock> selected = selectedBlock();
    if (!selected) {
        return false;
    }
    removeBlock(*selected);
    Q_EMIT changed();
    noteActive();
    return true;
}

void WeekEditorModel::undoDelete()
{
    if (!m_undo) {
        return;
    }
    const PlacedBlock block = *m_undo;
    m_undo.reset();
    // Bumping the token voids the pending expiry of the deletion being undone.
    ++m_undoToken;
    // Re-adding merges with any block that now touches the range, so the restored block may come
    // back larger; it is selected by its resulting start.
    const auto [restored, result] = WeekDragController::adding(block.range, block.day, week());
    commit(restored, { { PlacedBlock { block.day, result }.id(), BlockEntry::fresh() } });
    setSelection(BlockRef { block.day, result.start });
    Q_EMIT undoChanged();
}

bool WeekEditorModel::moveSelection(int minutes, int days)
{
    const std::optional<PlacedBlock> selected = selectedBlock();
    if (!selected || m_drags.isDragging()) {
        return false;
    }
    const WeekSchedule::Week current = week();
    const BlockRef ref = *m_selection;
    const MinuteRange source = selected->range;
    const int length = source.end - source.start;
    // The start is clamped so the block still fits in the day's 1440 minutes. For example, a
    // 90-minute block at 22:00 (1320) moved by +60 gets 1350 (22:30), not 1380.
    const int start = std::clamp(source.start + minutes, 0, std::max(0, 1440 - length));
    // Days wrap around the week: day 0 moved by -1 lands on day 6.
    const int targetDay = (ref.day + days + 7) % 7;
    const MinuteRange next { start, start + length };
    // A move clamped back onto its own place on the same day changes nothing and reports false.
    if (targetDay == ref.day && next == source) {
        return false;
    }
    WeekSchedule::Week changedWeek = current;
    // The source is taken out first, so the moved block cannot merge with its old self.
    changedWeek[ref.day] = WeekSchedule::subtract(changedWeek[ref.day], source);
    const auto [merged, result] = WeekDragController::adding(next, targetDay, changedWeek);
    // The block lands marked as a drop from the move lift; its glow is on when merging changed the
    // landed range.
    commit(merged,
        { { PlacedBlock { targetDay, result }.id(),
            BlockEntry::dropped(WeekDragController::moveLift, result != next) } });
    setSelection(BlockRef { targetDay, result.start });
    return true;
}

void WeekEditorModel::addBlock(int day, MinuteRange range)
{
    // Days outside 0..6 and additions during a press are ignored.
    if (day < 0 || day >= 7 || m_drags.isDragging()) {
        return;
    }
    const auto [merged, result] = WeekDragController::adding(range, day, week());
    commit(merged, { { PlacedBlock { day, result }.id(), BlockEntry::fresh() } });
    setSelection(BlockRef { day, result.start });
}

void WeekEditorModel::commit(const WeekSchedule::Week& week, const QHash<QString, BlockEntry>& entries)
{
    // Entry marks go in before setWeek, so the changed signals that follow already find them. Each
    // batch is removed again after entryDuration.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        m_entries.insert(it.key(), it.value());
    }
    m_config.setWeek(week);
    edited();
    if (!entries.isEmpty()) {
        const QStringList ids = entries.keys();
        m_scheduler.runLater(entryDuration, this, [this, ids] {
            for (const QString& id : ids) {
                m_entries.remove(id);
            }
            Q_EMIT changed();
        });
    }
    Q_EMIT changed();
}

void WeekEditorModel::edited()
{
    // While blocking, the change is flagged as pending on the schedule, and the status shows it as
    // deferred.
    if (m_blocking.isBlocking()) {
        if (m_schedule) {
            m_schedule->setHasPendingScheduleChanges(true);
        }
        m_deferredByFocus = true;
    }
    if (onLocalEdit) {
        onLocalEdit();
    }
    // Without a linked account the editor flashes its own saved mark; onboarded accounts flash it
    // through setAccount instead.
    if (!m_account.onboarded) {
        flashSaved();
    }
    if (onEdit) {
        onEdit();
    }
    Q_EMIT statusChanged();
}

void WeekEditorModel::flashSaved()
{
    // The token wraps to 0 at its maximum, so the increment never overflows.
    if (m_savedToken == std::numeric_limits<int>::max()) {
        m_savedToken = 0;
    }
    const int token = ++m_savedToken;
    m_savedVisible = true;
    // Only the latest flash hides the mark; an earlier timer finds a newer token and does nothing.
    m_scheduler.runLater(savedMarkDuration, this, [this, token] {
        if (m_savedToken == token) {
            m_savedVisible = false;
            Q_EMIT statusChanged();
        }
    });
    Q_EMIT statusChanged();
}

void WeekEditorModel::setAccount(const Account& account)
{
    // Flashes only on the transition into saved, not on every account update while the state stays
    // saved.
    const bool nowSaved = account.saveState == WeekEditorStatus::SaveState::saved
        && m_account.saveState != WeekEditorStatus::SaveState::saved;
    m_account = account;
    if (nowSaved) {
        flashSaved();
    }
    Q_EMIT statusChanged();
}

WeekEditorStatus WeekEditorModel::status() const
{
    WeekEditorStatus status;
    status.accountOnboarded = m_account.onboarded;
    status.saveState = m_account.saveState;
    status.failure = m_account.failure;
    status.savedVisible = m_savedVisible;
    status.deferredByFocus = m_deferredByFocus;
    status.isBlocking = m_blocking.isBlocking();
    status.enabled = enabled();
    return status;
}

} // namespace kestravin
