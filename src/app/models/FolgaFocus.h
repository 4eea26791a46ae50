#pragma once

#include "AccountFolga.h"

#include <QDateTime>

#include <optional>

namespace kestravin {

// How far a folga reaches: the block comes back at its end, or the focus
// ends before it (a focus started by hand, or the hours in force), after
// which there is nothing left to free; or the focus is known by no end that
// the folga's could be weighed against, or ends with it.
struct FolgaReach {
    enum class Kind { blockReturns, focusEnds, hoursEnd, breakEnds };
    Kind kind = Kind::breakEnds;
    // When the block comes back, the focus ends, or the folga ends.
    QDateTime at;

    // The focus ends first: the folga buys less than its length.
    bool cutShort() const { return kind == Kind::focusEnds || kind == Kind::hoursEnd; }
    bool operator==(const FolgaReach&) const = default;
};

// The focus a folga pauses, known by its ends. Every screen that offers,
// spends or shows a folga (the popover's question and its running line, the
// covering panels' folga line) weighs the folga against one of these, so
// they all say the same of it.
struct FolgaFocus {
    // A focus started by hand, while it is still ahead.
    std::optional<QDateTime> sessionEnd;
    // The automatic hours, switched on and in force now: the end of their
    // running range.
    std::optional<QDateTime> hoursEnd;
    // A focus known only by its end: the browser's or the account's, or the
    // end of a range the daemon still holds.
    std::optional<QDateTime> otherEnd;

    // Ends this close to the folga's count as ending with it.
    static constexpr int marginSeconds = 30;

    // The hours or a focus started by hand go on past a folga ending at
    // `folgaEnd`: the block comes back then.
    bool resumesAfter(const QDateTime& folgaEnd) const;
    FolgaReach reach(const QDateTime& folgaEnd) const;
    // The same for a folga taken now, whose end the account sends
    // (`endsAtIfUsed`); none without it or when it does not parse.
    std::optional<FolgaReach> reachIfUsed(const AccountFolga& folga) const;

    bool operator==(const FolgaFocus&) const = default;
};

} // namespace kestravin
