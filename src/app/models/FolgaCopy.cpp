/*
 * Builds the Portuguese texts about a folga: the question before one is spent, the line while one
 * runs and the line under the popover's offer. FolgaReach's kind picks the wording: blockReturns
 * and breakEnds give the time the folga lasts until, while focusEnds and hoursEnd say through
 * cutShort that the focus ends first, so the confirmation and the running line share that
 * sentence. Times are worded by TimeCopy relative to now and timeZone.
 */
#include "FolgaCopy.h"

#include "TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin::FolgaCopy {

namespace {

QString held(const AccountFolga& folga)
{
    // Singular only for exactly one: 3 folgas of 15 minutes read "3 folgas de " followed by
    // TimeCopy::length(15).
    const QString count = folga.available == 1 ? u"1 folga de "_s : QString::number(folga.available) + u" folgas de "_s;
    return count + TimeCopy::length(folga.minutes);
}

} // namespace

QString cutShort(const FolgaReach& reach, const QDateTime& now, const QTimeZone& timeZone)
{
    // A focus that ends first takes the rest of the folga with it: said
    // before it is spent, not found out when nothing comes back.
    const QString rest = u", antes do fim da folga: ela vale só até lá."_s;
    // Only focusEnds and hoursEnd give text; the other kinds return an empty string.
    switch (reach.kind) {
    case FolgaReach::Kind::focusEnds:
        return u"O foco termina "_s + TimeCopy::atTime(reach.at, now, timeZone) + rest;
    case FolgaReach::Kind::hoursEnd:
        return u"O foco dos seus horários termina "_s + TimeCopy::atTime(reach.at, now, timeZone) + rest;
    case FolgaReach::Kind::blockReturns:
    case FolgaReach::Kind::breakEnds:
        break;
    }
    return {};
}

Confirmation confirmation(
    const AccountFolga& folga, const std::optional<FolgaReach>& reach, const QDateTime& now, const QTimeZone& timeZone)
{
    Confirmation result { u"Usar "_s + TimeCopy::length(folga.minutes) + u" de folga?"_s, {} };
    if (!reach) {
        // Without a reach the length is a plain minute count, e.g. 30 gives "por 30 minutos", not
        // TimeCopy::length's wording.
        result.message = u"Sites e apps ficam livres por "_s + QString::number(folga.minutes)
            + u" minutos. Depois, o bloqueio volta sozinho."_s;
        return result;
    }
    switch (reach->kind) {
    case FolgaReach::Kind::blockReturns:
        result.message
            = u"Sites e apps ficam livres. O bloqueio volta "_s + TimeCopy::atTime(reach->at, now, timeZone) + u'.';
        break;
    case FolgaReach::Kind::focusEnds:
    case FolgaReach::Kind::hoursEnd:
        result.message = u"Sites e apps ficam livres. "_s + cutShort(*reach, now, timeZone);
        break;
    case FolgaReach::Kind::breakEnds:
        // A break's end uses untilTime, where a returning block uses atTime.
        result.message = u"Sites e apps ficam livres até "_s + TimeCopy::untilTime(reach->at, now, timeZone) + u'.';
        break;
    }
    return result;
}

QString running(const FolgaReach& reach, const QDateTime& now, const QTimeZone& timeZone)
{
    switch (reach.kind) {
    case FolgaReach::Kind::blockReturns:
        return u"Folga em uso. O bloqueio volta "_s + TimeCopy::atTime(reach.at, now, timeZone) + u'.';
    case FolgaReach::Kind::focusEnds:
    case FolgaReach::Kind::hoursEnd:
        return u"Folga em uso. "_s + cutShort(reach, now, timeZone);
    case FolgaReach::Kind::breakEnds:
        break;
    }
    // Reached only by breakEnds, the one kind the switch leaves.
    return u"Folga em uso até "_s + TimeCopy::untilTime(reach.at, now, timeZone) + u'.';
}

QString detail(const FolgaMenuState& state, const AccountFolga& folga, const FolgaFocus& focus, const QDateTime& now,
    const QTimeZone& timeZone)
{
    switch (state.kind) {
    case FolgaMenuState::Kind::ready:
        return held(folga) + u". Cada meta cumprida no dia vale mais uma."_s;
    case FolgaMenuState::Kind::noFocus:
        return held(folga) + u", para usar durante o foco."_s;
    case FolgaMenuState::Kind::active:
        // A running folga's reach is worked out from the focus for its end time state.until.
        return running(focus.reach(state.until), now, timeZone);
    case FolgaMenuState::Kind::empty:
        break;
    }
    // The empty state lands here: no folga held, so it says how to earn one.
    return u"Cumpra uma meta do dia para ganhar "_s + TimeCopy::length(folga.minutes) + u" de folga."_s;
}

} // namespace kestravin::FolgaCopy
