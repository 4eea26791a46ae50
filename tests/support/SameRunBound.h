#pragma once

// Time bounds that a busy machine makes a test wait for, never fail. A bound
// is either set against a baseline measured in the same run (what the same
// machine, now, took for a like step that cannot misbehave), or, where a wait
// only guards against a hang, long.

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

namespace kestravin::test {

// How long a wait may last whose only fault is never ending: something the
// machine does at its own pace (a browser titling its window, a program
// starting under a sanitizer beside other builds), where slow is not wrong.
inline constexpr int hangGuardMs = 120000;

// The scheduler's grain: what a loaded machine may add to any one step by
// running something else in its place.
inline constexpr qint64 schedulerGrainNs = 50'000'000;

// The time `step` takes at its fastest over `runs` runs, in nanoseconds: its
// own cost, without the pauses a busy machine adds to some of the runs.
template <typename Step> qint64 fastestRunNs(Step&& step, int runs = 3)
{
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        step();
        fastest = std::min(fastest, timer.nsecsElapsed());
    }
    return fastest;
}

// The bound for a step of the same kind as one that took `baselineNs` in this
// run: `factor` times it, and the scheduler's grain. A step that hangs, or
// does work of another order (opening what it should have refused), exceeds
// it; a sanitized build or a busy machine slows the baseline alike.
inline qint64 likeBaselineNs(qint64 baselineNs, int factor = 10)
{
    return factor * baselineNs + schedulerGrainNs;
}

} // namespace kestravin::test
