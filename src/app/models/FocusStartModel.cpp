/*
 * Runs the popover's duration picker: presets limited by the time left before the next scheduled
 * focus, a custom duration moved in steps of 5 or typed, and the minutes a start finally uses.
 * minutesUntilNext fills minutesUntilNextSchedule, which durationOptions, cap and hintText read.
 * chooseDuration, the step calls and typing change the fields, and minutesToStart commits any
 * pending typing before reading chosenMinutes. stepDirection records which way the latest change
 * moved the shown duration.
 */
#include "FocusStartModel.h"

#include "FocusDuration.h"
#include "TimeCopy.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

std::optional<int> FocusStartModel::minutesUntilNext(
    const Configuration& configuration, const QDateTime& now, const QTimeZone& timeZone)
{
    if (!configuration.enabled) {
        return std::nullopt;
    }
    const auto next = configuration.schedule.nextActivation(now, timeZone);
    if (!next) {
        return std::nullopt;
    }
    // Truncated toward zero: 90 seconds gives 1 and 59 seconds gives 0, which returns none, as
    // does a time already past.
    const qint64 minutes = now.msecsTo(*next) / 1000 / 60;
    if (minutes < 1) {
        return std::nullopt;
    }
    return static_cast<int>(std::min<qint64>(minutes, std::numeric_limits<int>::max()));
}

QList<int> FocusStartModel::durationOptions() const
{
    // Next focus within 239 minutes limits the presets: 60 leaves 25 and 50, 20 leaves none;
    // otherwise all three stay.
    const int limit = minutesUntilNextSchedule && *minutesUntilNextSchedule <= maximumMinutes - 1
        ? *minutesUntilNextSchedule
        : maximumMinutes;
    QList<int> options;
    for (const int preset : presets) {
        if (preset <= limit) {
            options << preset;
        }
    }
    return options;
}

int FocusStartModel::cap() const
{
    // The custom duration's ceiling: 240, or fewer minutes when the next focus is nearer, e.g. 30.
    return minutesUntilNextSchedule ? std::min(maximumMinutes, *minutesUntilNextSchedule) : maximumMinutes;
}

int FocusStartModel::presetMinutes() const
{
    const QList<int> options = durationOptions();
    if (options.contains(selectedMinutes)) {
        return selectedMinutes;
    }
    // The selection counts only while still offered; otherwise the largest offered preset, and
    // with none offered (next focus under 25 minutes) the stored selection as it is.
    return options.isEmpty() ? selectedMinutes : options.last();
}

int FocusStartModel::chosenMinutes() const
{
    // Clamped on read because the cap can fall after customMinutes was set.
    return showingCustomDuration ? std::min(customMinutes, cap()) : presetMinutes();
}

int FocusStartModel::durationChoice() const
{
    return showingCustomDuration ? customChoice : presetMinutes();
}

void FocusStartModel::chooseDuration(int value)
{
    const int chosen = chosenMinutes();
    // Choosing "Outro" always rolls up; a preset rolls up when it is longer than what was shown.
    stepDirection = value == customChoice || chosen < value ? 1.0 : -1.0;
    if (value != customChoice) {
        selectedMinutes = value;
    } else {
        // The custom row opens at the duration shown, raised to 5 and lowered to the cap: preset
        // 50 with a cap of 30 opens at 30.
        customMinutes = std::min(std::max(chosen, minimumCustomMinutes), cap());
    }
    showingCustomDuration = value == customChoice;
}

void FocusStartModel::stepBack()
{
    stepDirection = -1.0;
    showingCustomDuration = false;
}

void FocusStartModel::stepMinus()
{
    stepDirection = -1.0;
    // Never below 5; the cap is not applied here.
    customMinutes = std::max(minimumCustomMinutes, customMinutes - step);
}

void FocusStartModel::stepPlus()
{
    stepDirection = 1.0;
    customMinutes = std::min(customMinutes + step, cap());
}

void FocusStartModel::startTyping()
{
    // The text starts as the shown label, e.g. "1 h 30 min".
    minutesText = durationLabel(chosenMinutes());
    typingMinutes = true;
}

void FocusStartModel::commitMinutes()
{
    if (!typingMinutes) {
        return;
    }
    if (const auto parsed = FocusDuration::parse(minutesText)) {
        // Clamped in 64 bits between 5 and the cap, so a huge typed number becomes the cap;
        // direction compares with the previous custom value.
        const int value = static_cast<int>(std::min<qint64>(std::max<qint64>(*parsed, minimumCustomMinutes), cap()));
        stepDirection = value < customMinutes ? -1.0 : 1.0;
        customMinutes = value;
    }
    typingMinutes = false;
}

int FocusStartModel::minutesToStart()
{
    commitMinutes();
    return chosenMinutes();
}

std::optional<QString> FocusStartModel::hintText() const
{
    // Hint only while the next focus is at most 240 minutes away, the limit included.
    if (!minutesUntilNextSchedule || *minutesUntilNextSchedule > maximumMinutes) {
        return std::nullopt;
    }
    return u"Dá para focar "_s + durationLabel(*minutesUntilNextSchedule) + u" antes do próximo horário."_s;
}

FocusRoute FocusStartModel::route(bool hasAccountSession, bool browserSyncEnabled)
{
    // An account session wins over browser sync.
    if (hasAccountSession) {
        return FocusRoute::account;
    }
    return browserSyncEnabled ? FocusRoute::browser : FocusRoute::scheduleManager;
}

QString FocusStartModel::durationLabel(int minutes)
{
    return TimeCopy::length(minutes);
}

} // namespace kestravin
