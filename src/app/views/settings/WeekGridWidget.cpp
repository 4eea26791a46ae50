/*
 * Draws and edits the week grid: an hour gutter, seven day columns in WeekSchedule::gridOrder, and
 * the focus blocks of the model's week. Mouse and key input become calls on WeekEditorModel. Each
 * paint builds a BlockLook per block from per-block Motion records, keyed by block id and preset
 * tick and advanced against now(). Blocks that leave the week are kept in m_removals and faded
 * out. A 16 ms timer repaints only while a paint reports something still moving. With no selection
 * or drag, the keyboard walks a one-hour key place that selects or creates a block and is
 * announced to accessibility as a focus change.
 */
#include "WeekGridWidget.h"

#include "WeekEditorModel.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandMotion.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/RollingText.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Durations in seconds of the active and dimmed transitions, the drop settle, the entrance glow
// and the removal fade.
constexpr double activeSeconds = 0.14;
constexpr double dimmedSeconds = 0.12;
constexpr double dropSeconds = 0.26;
constexpr double glowSeconds = 0.9;
constexpr double removalSeconds = 0.2;
// Delay per column of a preset entrance: column 3 starts 0.105 s after column 0.
constexpr double presetStagger = 0.035;
// Opacity of the whole grid while faded.
constexpr double fadedOpacity = 0.45;
const BrandSpring entranceSpring { 0.42, 0.64 };

// The fraction of `duration` elapsed, clamped to 0..1; a zero or negative duration counts as
// finished.
double progress(double elapsed, double duration)
{
    return duration <= 0 ? 1.0 : std::clamp(elapsed / duration, 0.0, 1.0);
}

double eased(const QEasingCurve& curve, double elapsed, double duration)
{
    return curve.valueForProgress(progress(elapsed, duration));
}

} // namespace

WeekGridWidget::WeekGridWidget(WeekEditorModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    installAccessibility();
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setAccessibleName(u"Semana de horários"_s);
    setAccessibleDescription(u"Arraste numa coluna para criar um bloco de foco."_s);
    // About 60 frames a second, started and stopped by ensureTicking.
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&m_model, &WeekEditorModel::changed, this, &WeekGridWidget::modelChanged);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    // Seeds m_lastBlocks with the current blocks, so a later change fades only blocks that were
    // really there.
    modelChanged();
}

void WeekGridWidget::setFirstHour(int hour)
{
    m_firstHour = std::clamp(hour, 0, 23);
    updateGeometry();
    update();
}

void WeekGridWidget::setHourHeight(double height)
{
    if (m_hourHeight == height) {
        return;
    }
    m_hourHeight = height;
    updateGeometry();
    update();
}

void WeekGridWidget::setPresetPulse(std::optional<int> tick)
{
    m_presetTick = tick;
    update();
}

void WeekGridWidget::setFaded(bool faded)
{
    if (m_faded != faded) {
        m_faded = faded;
        update();
    }
}

void WeekGridWidget::setAnimationClock(std::function<double()> clock)
{
    m_clock = std::move(clock);
}

double WeekGridWidget::now() const
{
    // An injected clock replaces the shared monotonic timer. Both give seconds; the timer counts
    // from its first use.
    if (m_clock) {
        return m_clock();
    }
    static QElapsedTimer timer;
    if (!timer.isValid()) {
        timer.start();
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

QList<std::pair<PlacedBlock, int>> WeekGridWidget::placedBlocks() const
{
    // Blocks in column order, each with its column index; a day missing from the week adds none.
    // announceKeyPlace indexes accessible children by this same order.
    QList<std::pair<PlacedBlock, int>> blocks;
    const WeekSchedule::Week week = m_model.week();
    for (int column = 0; column < 7; ++column) {
        const int day = WeekSchedule::gridOrder[size_t(column)];
        for (const MinuteRange& range : day < week.size() ? week[day] : QList<MinuteRange> {}) {
            blocks.append({ PlacedBlock { day, range }, column });
        }
    }
    return blocks;
}

QString WeekGridWidget::blockName(const PlacedBlock& block)
{
    return WeekSchedule::dayShort().value(block.day) + u' ' + RollingTime::label(block.range.start) + u"–"_s
        + RollingTime::label(block.range.end);
}

QSize WeekGridWidget::sizeHint() const
{
    // The height covers the hours from m_firstHour to midnight, plus padding above and below. For
    // example, first hour 6 with 40 pt hours gives 18 × 40 = 720, plus twice the padding.
    return { 560, int(std::ceil((24 - m_firstHour) * m_hourHeight + 2 * verticalPadding)) };
}

QSize WeekGridWidget::minimumSizeHint() const
{
    // At least 20 pt per column beside the gutter.
    return { int(WeekGrid::gutter) + 7 * 20, sizeHint().height() };
}

GridLayout WeekGridWidget::gridLayout() const
{
    // The seven columns share the width left after the gutter and six gaps, never going below
    // zero.
    const double columns = std::max(0.0, (width() - WeekGrid::gutter - 6 * WeekGrid::gap) / 7);
    return { columns, WeekGrid::gap, m_hourHeight, m_firstHour * 60 };
}

QPointF WeekGridWidget::toGrid(QPointF position) const
{
    // Grid coordinates have their origin past the gutter and the top padding; fromGrid is the
    // inverse.
    return position - QPointF(WeekGrid::gutter, verticalPadding);
}

QPointF WeekGridWidget::fromGrid(QPointF point) const
{
    return point + QPointF(WeekGrid::gutter, verticalPadding);
}

QRectF WeekGridWidget::blockRect(int column, MinuteRange range) const
{
    const BlockGeometry g = BlockGeometry::of(gridLayout(), column, range);
    return QRectF(fromGrid({ g.left, g.top }), fromGrid({ g.right, g.bottom }));
}

void WeekGridWidget::modelChanged()
{
    // Blocks that left the week fade out where they stood.
    QHash<QString, std::pair<QRectF, MinuteRange>> blocks;
    for (const auto& [block, column] : placedBlocks()) {
        blocks.insert(block.id(), { blockRect(column, block.range), block.range });
    }
    // Every id present before but absent now starts fading from its last rectangle at this
    // instant.
    const double t = now();
    for (auto it = m_lastBlocks.cbegin(); it != m_lastBlocks.cend(); ++it) {
        if (!blocks.contains(it.key())) {
            m_removals.append({ it->first, it->second, t });
        }
    }
    m_lastBlocks = blocks;
    update();
}

BlockLook WeekGridWidget::lookOf(const QString& identity, const PlacedBlock& block, int column, double t, bool& moving)
{
    const bool reduceMotion = Appearance::shared().reduceMotion();
    const auto& drag = m_model.drags().drag();
    const bool dragging = drag.has_value();
    const bool selected = m_model.shownSelection() == BlockRef { block.day, block.range.start };
    const bool hovered = m_model.hover() == block;
    const bool dimmed = dragging && drag->moved && !drag->cancelled && drag->source == block;

    // A block seen for the first time gets a Motion. Its entrance comes from the preset pulse,
    // staggered by column, or else from the model's entry mark. Its active and dimmed values start
    // at their targets, so nothing animates merely because the block appeared.
    auto found = m_motions.find(identity);
    if (found == m_motions.end()) {
        Motion motion;
        motion.shownAt = t;
        motion.entry = m_presetTick ? BlockEntry::presetAfter(column * presetStagger)
                                    : m_model.entries().value(block.id(), BlockEntry {});
        motion.active = motion.activeTarget = (selected || hovered) && !dragging ? 1 : 0;
        motion.dimmed = motion.dimmedTarget = dimmed ? 1 : 0;
        found = m_motions.insert(identity, motion);
    }
    Motion& m = *found;
    // Marked as seen so paintEvent keeps it; motions left unmarked in a frame are erased.
    m.seen = true;

    // When the wanted target changes, the transition restarts from the current value. Under
    // reduced motion, or while `since` is still negative, the value jumps straight to the target.
    // A transition still under way sets `moving`.
    auto follow = [&](double& value, double& from, double& target, double& since, double wanted, double duration) {
        if (wanted != target) {
            from = value;
            target = wanted;
            since = t;
        }
        if (reduceMotion || since < 0) {
            value = target;
            return;
        }
        value = from + (target - from) * eased(BrandMotion::easeOutCurve(), t - since, duration);
        if (t - since < duration) {
            moving = true;
        }
    };
    // Active while selected or hovered, but never during a drag.
    follow(m.active, m.activeFrom, m.activeTarget, m.activeSince, (selected || hovered) && !dragging ? 1 : 0,
        activeSeconds);
    follow(m.dimmed, m.dimmedFrom, m.dimmedTarget, m.dimmedSince, dimmed ? 1 : 0, dimmedSeconds);

    BlockLook look;
    look.range = block.range;
    look.rect = blockRect(column, block.range);
    look.selected = selected;
    look.active = m.active;
    look.dimmed = m.dimmed;

    const double elapsed = t - m.shownAt;
    // Reduced motion drops every entrance effect and leaves only the state.
    if (reduceMotion) {
        return look;
    }
    switch (m.entry.kind) {
    case BlockEntry::Kind::none:
        break;
    case BlockEntry::Kind::fresh: {
        // The spring can overshoot, so opacity is clamped while the vertical scale grows from 0.9
        // toward 1 (a value of 1.05 gives 1.005).
        const double p = entranceSpring.value(elapsed);
        look.opacity = std::clamp(p, 0.0, 1.0);
        look.verticalScale = 0.9 + 0.1 * p;
        look.glow = 1.0 - eased(BrandMotion::easeOutCurve(), elapsed, glowSeconds);
        // The block keeps moving until the spring has settled and the glow has faded.
        moving = moving || elapsed < std::max(entranceSpring.settleSeconds(), glowSeconds);
        break;
    }
    case BlockEntry::Kind::drop: {
        const double p = eased(BrandMotion::brandCurve(), elapsed, dropSeconds);
        // Over 0.26 s the lift eases from the entry's value back to 1, while the deep shadow fades
        // out.
        look.lift = m.entry.lift + (1.0 - m.entry.lift) * p;
        look.deepShadow = 1.0 - p;
        look.glow = m.entry.glow ? 1.0 - eased(BrandMotion::easeOutCurve(), elapsed, glowSeconds) : 0.0;
        moving = moving || elapsed < (m.entry.glow ? glowSeconds : dropSeconds);
        break;
    }
    case BlockEntry::Kind::preset: {
        // Local time starts after the column's delay; until then the block is invisible and at 60%
        // height.
        const double local = elapsed - m.entry.delay;
        const double p = local <= 0 ? 0.0 : entranceSpring.value(local);
        look.opacity = std::clamp(p, 0.0, 1.0);
        // The scale grows from 0.6 to 1, anchored at the centre.
        look.verticalScale = 0.6 + 0.4 * p;
        look.scaleFromCentre = true;
        moving = moving || local < entranceSpring.settleSeconds();
        break;
    }
    }
    return look;
}

void WeekGridWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_faded ? fadedOpacity : 1.0);
    const ColorScheme scheme = Appearance::shared().colorScheme();
    const BrandPalette& palette = BrandPalette::of(scheme);
    const GridLayout layout = gridLayout();
    const double t = now();
    bool moving = false;

    // Hour gutter.
    painter.setFont(BrandFonts::font(10, QFont::Medium));
    painter.setPen(palette.mutedInk);
    for (int hour = m_firstHour; hour < 24; ++hour) {
        // Each hour label is centred on its line, in a 12 pt band right-aligned 8 pt short of the
        // gutter's end.
        const double y = verticalPadding + (hour - m_firstHour) * m_hourHeight;
        painter.drawText(QRectF(0, y - 6, WeekGrid::gutter - 8, 12), Qt::AlignRight | Qt::AlignVCenter,
            RollingTime::label(hour * 60));
    }

    const double gridHeight = (24 - m_firstHour) * m_hourHeight;
    for (int column = 0; column < 7; ++column) {
        const QRectF rect(fromGrid({ layout.columnLeft(column), 0 }), QSizeF(layout.columnWidth, gridHeight));
        // Columns come from the painter's cache, since all seven are alike.
        m_painter.paintCachedColumn(painter, rect, m_hourHeight, m_firstHour, scheme);
    }

    // Removed blocks shrink a little and fade.
    const bool reduceMotion = Appearance::shared().reduceMotion();
    for (auto it = m_removals.begin(); it != m_removals.end();) {
        // A removal is dropped once its 0.2 s fade has run; until then it keeps the frames going.
        const double p = progress(t - it->since, removalSeconds);
        if (p >= 1.0) {
            it = m_removals.erase(it);
            continue;
        }
        BlockLook look;
        look.range = it->range;
        look.rect = it->rect;
        look.opacity = 1.0 - p;
        if (!reduceMotion) {
            // The block shrinks by up to 6% around its centre as it fades.
            const double scale = 1.0 - 0.06 * p;
            look.lift = scale;
            look.verticalScale = 1.0;
            look.scaleFromCentre = true;
        }
        m_painter.paintBlock(painter, look, scheme);
        moving = true;
        ++it;
    }

    // Blocks: the selected one last, so that it and its ring lie on top.
    for (auto& motion : m_motions) {
        // Every seen flag is cleared here. lookOf sets it again for blocks still shown, and the
        // sweep below erases the rest.
        motion.seen = false;
    }
    // The preset tick is part of each motion key, so a new tick gives every block a fresh Motion
    // and replays the staggered entrance.
    const QString pulse = u"#%1"_s.arg(m_presetTick.value_or(0));
    std::optional<BlockLook> selectedLook;
    for (const auto& [block, column] : placedBlocks()) {
        const BlockLook look = lookOf(block.id() + pulse, block, column, t, moving);
        if (look.selected) {
            selectedLook = look;
        } else {
            m_painter.paintBlock(painter, look, scheme);
        }
    }
    if (selectedLook) {
        m_painter.paintBlock(painter, *selectedLook, scheme);
    }
    for (auto it = m_motions.begin(); it != m_motions.end();) {
        it = it->seen ? std::next(it) : m_motions.erase(it);
    }

    paintKeyPlace(painter);
    paintPreview(painter);
    // Starts or stops the frame timer depending on whether anything animated in this frame.
    ensureTicking(moving);
}

void WeekGridWidget::paintPreview(QPainter& painter)
{
    const auto& drag = m_model.drags().drag();
    // There is no preview before the pointer moves, after a cancel, or while the delete badge is
    // pressed.
    if (!drag || !drag->moved || drag->cancelled || drag->kind == WeekDrag::Kind::deleteBadge) {
        return;
    }
    const ColorScheme scheme = Appearance::shared().colorScheme();
    const WeekDragController::Preview preview = WeekDragController::preview(*drag);
    for (int day : preview.days) {
        // Maps the preview's day back to its grid column through gridOrder.
        const int column = int(std::find(WeekSchedule::gridOrder.begin(), WeekSchedule::gridOrder.end(), day)
            - WeekSchedule::gridOrder.begin());
        BlockLook look;
        look.range = preview.range;
        look.rect = blockRect(column, preview.range);
        // A new block shows translucent; a moved or resized one shows active and half lifted.
        if (drag->kind == WeekDrag::Kind::create) {
            look.opacity = 0.7;
        } else {
            look.active = 1;
            look.deepShadow = 0.6;
        }
        m_painter.paintBlock(painter, look, scheme);
    }

    // The caption beside the pointer: the day and the span it would take.
    const QString text = (preview.days.size() == 1 ? WeekSchedule::dayShort().value(preview.days.first())
                                                   : WeekSchedule::daysLabel(preview.days))
        + u" · "_s + RollingTime::label(preview.range.start) + u"–"_s + RollingTime::label(preview.range.end);
    const BrandPalette& palette = BrandPalette::of(scheme);
    painter.save();
    painter.setFont(BrandFonts::font(11, QFont::DemiBold));
    // 8 pt of room on each side of the text, 22 pt tall.
    const QSizeF size(painter.fontMetrics().horizontalAdvance(text) + 16, 22);
    // It keeps clear of the hours, the labels of the blocks around and the
    // preview's own, and of the other blocks where it can.
    QList<QRectF> labels { QRectF(0, 0, WeekGrid::gutter, height()) };
    QList<QRectF> blocks;
    for (const auto& [block, column] : placedBlocks()) {
        const QRectF body = blockRect(column, block.range);
        labels << WeekBlockPainter::labelRect(body);
        blocks << body;
    }
    for (int day : preview.days) {
        const int column = int(std::find(WeekSchedule::gridOrder.begin(), WeekSchedule::gridOrder.end(), day)
            - WeekSchedule::gridOrder.begin());
        labels << WeekBlockPainter::labelRect(blockRect(column, preview.range));
    }
    // The caption stays 2 pt inside the widget's edges.
    const QRectF box = dragCaptionRect(
        fromGrid({ drag->current.x, drag->current.y }), size, QRectF(rect()).adjusted(2, 2, -2, -2), labels, blocks);
    painter.fillPath(BrandShapes::capsule(box), palette.ink);
    painter.setPen(palette.paper);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

QRectF WeekGridWidget::dragCaptionRect(
    QPointF pointer, QSizeF size, const QRectF& bounds, const QList<QRectF>& labels, const QList<QRectF>& blocks)
{
    // The overlap area of two rectangles; when they do not meet, the intersection is empty and the
    // area zero.
    const auto area = [](const QRectF& a, const QRectF& b) {
        const QRectF common = a.intersected(b);
        return common.width() * common.height();
    };
    // Right of and below the pointer first, clear of the cursor's own shape.
    const std::array<QPointF, 4> corners { QPointF(14, 10), QPointF(14, -10 - size.height()),
        QPointF(-14 - size.width(), 10), QPointF(-14 - size.width(), -10 - size.height()) };
    QRectF best;
    double bestCovered = -1;
    // The four corners are tried in order, each clamped into the bounds. Covering a label costs
    // four times as much as covering a block body. The first corner with no overlap wins at once;
    // otherwise the least covered wins, the earlier one on a tie.
    for (const QPointF& offset : corners) {
        QRectF box(pointer + offset, size);
        // std::max keeps the clamp range valid when the caption is wider than the bounds; it then
        // sits at the left edge.
        box.moveLeft(std::clamp(box.left(), bounds.left(), std::max(bounds.left(), bounds.right() - size.width())));
        box.moveTop(std::clamp(box.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - size.height())));
        double covered = 0;
        for (const QRectF& label : labels) {
            covered += 4 * area(box, label);
        }
        for (const QRectF& block : blocks) {
            covered += area(box, block);
        }
        if (bestCovered < 0 || covered < bestCovered) {
            best = box;
            bestCovered = covered;
        }
        if (covered == 0) {
            break;
        }
    }
    return best;
}

void WeekGridWidget::ensureTicking(bool moving)
{
    if (moving && !m_frames.isActive()) {
        m_frames.start();
    } else if (!moving && m_frames.isActive()) {
        m_frames.stop();
    }
}

void WeekGridWidget::updateCursor(QPointF position)
{
    // During a drag the cursor set at the press stays, and the hover is left unchanged.
    if (m_model.drags().isDragging()) {
        return;
    }
    const std::optional<BlockHit> hit = WeekGrid::hit(toGrid(position), m_model.week(), gridLayout());
    // The hovered block goes to the model, which lights it up through lookOf.
    m_model.setHover(hit ? std::optional<PlacedBlock>(hit->block) : std::nullopt);
    if (!hit) {
        setCursor(Qt::CrossCursor);
        return;
    }
    switch (hit->part) {
    case BlockHit::Part::body:
        setCursor(Qt::OpenHandCursor);
        break;
    case BlockHit::Part::top:
    case BlockHit::Part::bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case BlockHit::Part::deleteBadge:
        setCursor(Qt::PointingHandCursor);
        break;
    }
}

void WeekGridWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Takes focus so that the keys that follow act on this grid.
    setFocus(Qt::MouseFocusReason);
    // The model decides from the pressed point which kind of drag starts.
    m_model.begin(toGrid(event->position()), gridLayout());
    if (m_model.drags().drag() && m_model.drags().drag()->kind == WeekDrag::Kind::move) {
        setCursor(Qt::ClosedHandCursor);
    }
}

void WeekGridWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_model.drags().isDragging()) {
        m_model.update(toGrid(event->position()), gridLayout());
        return;
    }
    updateCursor(event->position());
}

void WeekGridWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // After the drop, the cursor and hover follow whatever now lies under the pointer.
    m_model.finish();
    updateCursor(event->position());
}

void WeekGridWidget::leaveEvent(QEvent* event)
{
    // Leaving clears the hover; during a drag the grabbing cursor stays.
    m_model.setHover(std::nullopt);
    if (!m_model.drags().isDragging()) {
        setCursor(Qt::ArrowCursor);
    }
    QWidget::leaveEvent(event);
}

void WeekGridWidget::keyPressEvent(QKeyEvent* event)
{
    // With nothing selected and no press, undo is checked first, then the arrows and Enter steer
    // the key place; any other key goes to QWidget.
    if (!m_model.isActive()) {
        if (event->matches(QKeySequence::Undo) && m_model.undoable()) {
            m_model.undoDelete();
            return;
        }
        if (handleKeyPlace(event)) {
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    bool handled = true;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_model.drags().isDragging()) {
            m_model.cancelDrag();
        } else {
            m_model.setSelection(std::nullopt);
        }
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        handled = m_model.deleteSelection();
        break;
    case Qt::Key_Up:
        // With a selection, Up and Down move the block by WeekGrid::step minutes, and Left and
        // Right move it to the neighbouring day.
        handled = m_model.moveSelection(-WeekGrid::step, 0);
        break;
    case Qt::Key_Down:
        handled = m_model.moveSelection(WeekGrid::step, 0);
        break;
    case Qt::Key_Left:
        handled = m_model.moveSelection(0, -1);
        break;
    case Qt::Key_Right:
        handled = m_model.moveSelection(0, 1);
        break;
    default:
        handled = event->matches(QKeySequence::Undo) && m_model.undoable();
        if (handled) {
            m_model.undoDelete();
        }
        break;
    }
    // Keys the model refused, such as a move that changed nothing, go on to QWidget.
    if (!handled) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The keyboard's place follows the block it moved, so that it is still
    // there once the selection ends.
    if (const auto block = m_model.selectedBlock()) {
        // The key place snaps down to the hour of the block's start, but not above the first hour:
        // a block at 9:45 (585) puts it at 540.
        m_keyPlace = KeyPlace { block->day, std::max(m_firstHour * 60, block->range.start / 60 * 60) };
    }
    update();
}

std::optional<PlacedBlock> WeekGridWidget::keyBlock() const
{
    if (!m_keyPlace) {
        return std::nullopt;
    }
    for (const auto& [block, column] : placedBlocks()) {
        // Finds the first block on the key place's day that overlaps its hour, with both ends
        // open. A place at 540 matches a block from 9:30 to 10:00 but not one from 8:00 to 9:00.
        if (block.day == m_keyPlace->day && block.range.start < m_keyPlace->minute + 60
            && block.range.end > m_keyPlace->minute) {
            return block;
        }
    }
    return std::nullopt;
}

std::optional<WeekGridWidget::KeyPlace> WeekGridWidget::emptyKeyPlace() const
{
    // An empty hour exists only while the grid is focused, nothing is selected or pressed, and no
    // block overlaps the place.
    if (!m_keyPlace || !hasFocus() || m_model.isActive() || keyBlock()) {
        return std::nullopt;
    }
    return m_keyPlace;
}

QString WeekGridWidget::emptyHourName(KeyPlace place)
{
    return WeekSchedule::dayShort().value(place.day) + u' ' + RollingTime::label(place.minute) + u"–"_s
        + RollingTime::label(place.minute + 60) + u", vazio"_s;
}

bool WeekGridWidget::handleKeyPlace(QKeyEvent* event)
{
    // Only unmodified keys steer, keypad keys included; modified arrows pass on.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        moveKeyPlace(-60, 0);
        return true;
    case Qt::Key_Down:
        moveKeyPlace(60, 0);
        return true;
    case Qt::Key_Left:
        moveKeyPlace(0, -1);
        return true;
    case Qt::Key_Right:
        moveKeyPlace(0, 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        // Confirming before any key place exists uses a default-constructed one and keeps it.
        const KeyPlace place = m_keyPlace.value_or(KeyPlace {});
        m_keyPlace = place;
        if (const auto block = keyBlock()) {
            m_model.setSelection(BlockRef { block->day, block->range.start });
        } else {
            // An empty hour becomes a one-hour block, which addBlock selects.
            m_model.addBlock(place.day, MinuteRange { place.minute, place.minute + 60 });
        }
        update();
        return true;
    }
    default:
        return false;
    }
}

void WeekGridWidget::moveKeyPlace(int minutes, int days)
{
    KeyPlace place = m_keyPlace.value_or(KeyPlace {});
    // The minute stays between the first hour and 23:00, so the whole hour fits in the day; the
    // day wraps around the week.
    place.minute = std::clamp(place.minute + minutes, m_firstHour * 60, 23 * 60);
    place.day = (place.day + days + 7) % 7;
    m_keyPlace = place;
    update();
    announceKeyPlace();
}

void WeekGridWidget::announceKeyPlace()
{
    if (!hasFocus()) {
        return;
    }
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(this);
    if (!grid) {
        return;
    }
    // The block there, else the empty hour (the grid's last child then).
    const auto block = keyBlock();
    const auto blocks = placedBlocks();
    // The index is the block's position in placedBlocks order, or one past the last for the empty
    // hour. It is -1 when there is neither, and then no event is sent.
    int index = emptyKeyPlace() ? int(blocks.size()) : -1;
    for (int i = 0; block && i < blocks.size(); ++i) {
        if (blocks[i].first == *block) {
            index = i;
            break;
        }
    }
    if (QAccessibleInterface* child = index >= 0 ? grid->child(index) : nullptr) {
        QAccessibleEvent focused(child, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

void WeekGridWidget::focusInEvent(QFocusEvent* event)
{
    if (!m_keyPlace) {
        // The first block of the week, else Monday morning.
        const auto blocks = placedBlocks();
        // The hour of the week's first block in grid order. With no blocks, day 1 at 9:00, or at
        // the first hour if that is later.
        m_keyPlace = blocks.isEmpty() ? KeyPlace { 1, std::max(m_firstHour * 60, 9 * 60) }
                                      : KeyPlace { blocks.first().first.day,
                                            std::max(m_firstHour * 60, blocks.first().first.range.start / 60 * 60) };
    }
    QWidget::focusInEvent(event);
    update();
    announceKeyPlace();
}

void WeekGridWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void WeekGridWidget::paintKeyPlace(QPainter& painter)
{
    // The ring shows only while the grid is focused with nothing selected or pressed.
    if (!hasFocus() || !m_keyPlace || m_model.isActive()) {
        return;
    }
    const auto block = keyBlock();
    // The ring goes around the block at the place, or else around the empty hour.
    const MinuteRange range = block ? block->range : MinuteRange { m_keyPlace->minute, m_keyPlace->minute + 60 };
    const QRectF rect = blockRect(m_keyPlace->day, range);
    painter.save();
    // Full opacity keeps the ring strong while the grid is faded.
    painter.setOpacity(1.0);
    painter.strokePath(BrandShapes::strokeInside(rect, 10, 2.0),
        QPen(BrandPalette::of(Appearance::shared().colorScheme()).focusRing, 2.0));
    painter.restore();
}

} // namespace kestravin
