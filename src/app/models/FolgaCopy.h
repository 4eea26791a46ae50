#pragma once

#include "AccountFolga.h"
#include "FolgaMenuState.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace kestravin::FolgaCopy {

struct Confirmation {
    QString title;
    QString message;
    bool operator==(const Confirmation&) const = default;
};

// How far a break taken now reaches: the block comes back at its end, or
// the focus ends before it (a focus started by hand, or the hours in force),
// after which there is nothing left to free; or the focus is known by no end
// that the break's could be weighed against.
struct Reach {
    enum class Kind { blockReturns, focusEnds, hoursEnd, breakEnds };
    Kind kind = Kind::breakEnds;
    // When the block comes back, the focus ends, or the break ends.
    QDateTime at;
    bool operator==(const Reach&) const = default;
};

// The question asked before a break is spent. `reach` is none where the
// account sent no end for a break taken now.
Confirmation confirmation(
    const AccountFolga& folga, const std::optional<Reach>& reach, const QDateTime& now, const QTimeZone& timeZone);
// The line under the break offer.
QString detail(const FolgaMenuState& state, const AccountFolga& folga, const QDateTime& now, const QTimeZone& timeZone);

} // namespace kestravin::FolgaCopy
