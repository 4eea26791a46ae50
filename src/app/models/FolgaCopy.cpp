#include "FolgaCopy.h"

#include "TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin::FolgaCopy {

namespace {

QString held(const AccountFolga& folga)
{
    const QString count = folga.available == 1 ? u"1 folga de "_s : QString::number(folga.available) + u" folgas de "_s;
    return count + TimeCopy::length(folga.minutes);
}

} // namespace

Confirmation confirmation(
    const AccountFolga& folga, const std::optional<Reach>& reach, const QDateTime& now, const QTimeZone& timeZone)
{
    Confirmation result { u"Usar "_s + TimeCopy::length(folga.minutes) + u" de folga?"_s, {} };
    if (!reach) {
        result.message = u"Sites e apps ficam livres por "_s + QString::number(folga.minutes)
            + u" minutos. Depois, o bloqueio volta sozinho."_s;
        return result;
    }
    const QString free = u"Sites e apps ficam livres. "_s;
    // A focus that ends first takes the rest of the break with it: said
    // before it is spent, not found out when nothing comes back.
    const QString cutShort = u", antes do fim da folga: ela vale só até lá."_s;
    switch (reach->kind) {
    case Reach::Kind::blockReturns:
        result.message = free + u"O bloqueio volta "_s + TimeCopy::atTime(reach->at, now, timeZone) + u'.';
        break;
    case Reach::Kind::focusEnds:
        result.message = free + u"O foco termina "_s + TimeCopy::atTime(reach->at, now, timeZone) + cutShort;
        break;
    case Reach::Kind::hoursEnd:
        result.message
            = free + u"O foco dos seus horários termina "_s + TimeCopy::atTime(reach->at, now, timeZone) + cutShort;
        break;
    case Reach::Kind::breakEnds:
        result.message = u"Sites e apps ficam livres até "_s + TimeCopy::untilTime(reach->at, now, timeZone) + u'.';
        break;
    }
    return result;
}

QString detail(const FolgaMenuState& state, const AccountFolga& folga, const QDateTime& now, const QTimeZone& timeZone)
{
    switch (state.kind) {
    case FolgaMenuState::Kind::ready:
        return held(folga) + u". Cada meta cumprida no dia vale mais uma."_s;
    case FolgaMenuState::Kind::noFocus:
        return held(folga) + u", para usar durante o foco."_s;
    case FolgaMenuState::Kind::active:
        return u"Folga em uso. O bloqueio volta "_s + TimeCopy::atTime(state.until, now, timeZone) + u"."_s;
    case FolgaMenuState::Kind::empty:
        break;
    }
    return u"Cumpra uma meta do dia para ganhar "_s + TimeCopy::length(folga.minutes) + u" de folga."_s;
}

} // namespace kestravin::FolgaCopy
