#include "FolgaFocus.h"

#include "InternetDateTime.h"

namespace kestravin {

bool FolgaFocus::resumesAfter(const QDateTime& folgaEnd) const
{
    const QDateTime margin = folgaEnd.addSecs(marginSeconds);
    return (hoursEnd && *hoursEnd > margin) || (sessionEnd && *sessionEnd > margin);
}

FolgaReach FolgaFocus::reach(const QDateTime& folgaEnd) const
{
    using Kind = FolgaReach::Kind;
    if (resumesAfter(folgaEnd)) {
        return { Kind::blockReturns, folgaEnd };
    }
    // Only a focus that ends clearly before the folga cuts it short; one
    // ending with it leaves the folga its whole length.
    const QDateTime early = folgaEnd.addSecs(-marginSeconds);
    // Neither goes on past the folga: the block lasts until the later of
    // the two that run now.
    if (sessionEnd && (!hoursEnd || *sessionEnd >= *hoursEnd)) {
        return *sessionEnd < early ? FolgaReach { Kind::focusEnds, *sessionEnd }
                                   : FolgaReach { Kind::breakEnds, folgaEnd };
    }
    if (hoursEnd) {
        return *hoursEnd < early ? FolgaReach { Kind::hoursEnd, *hoursEnd } : FolgaReach { Kind::breakEnds, folgaEnd };
    }
    if (otherEnd && *otherEnd < early) {
        return { Kind::focusEnds, *otherEnd };
    }
    return { Kind::breakEnds, folgaEnd };
}

std::optional<FolgaReach> FolgaFocus::reachIfUsed(const AccountFolga& folga) const
{
    if (!folga.endsAtIfUsed) {
        return std::nullopt;
    }
    const auto end = InternetDateTime::parse(*folga.endsAtIfUsed);
    if (!end) {
        return std::nullopt;
    }
    return reach(*end);
}

} // namespace kestravin
