#include "FolgaLineModel.h"

#include "FolgaMenuState.h"
#include "TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin {

QString FolgaLineModel::buttonAccessibleName() const
{
    return u"Usar agora: %1 minutos de folga"_s.arg(usable.value_or(0));
}

std::optional<FolgaLineModel> FolgaLineModel::make(
    const std::optional<DesktopAccountSnapshot>& snapshot, const QDateTime& now, const QTimeZone& zone)
{
    if (!snapshot || !snapshot->folga) {
        return std::nullopt;
    }
    const AccountFolga& folga = *snapshot->folga;
    // The line looks at the break block only, never at the focus.
    const FolgaMenuState state = FolgaMenuState::make(folga, true, now);
    const QString length = TimeCopy::length(folga.minutes);
    switch (state.kind) {
    case FolgaMenuState::Kind::active:
        return FolgaLineModel {
            u"Folga em uso até "_s + TimeCopy::untilTime(state.until, now, zone) + u'.',
            std::nullopt,
        };
    case FolgaMenuState::Kind::ready:
    case FolgaMenuState::Kind::noFocus:
        // With more than one the count is said too, as the popover says it:
        // the minutes are those of one folga.
        if (folga.available > 1) {
            return FolgaLineModel { u"Você tem %1 folgas de %2."_s.arg(QString::number(folga.available), length),
                folga.minutes };
        }
        return FolgaLineModel { u"Você tem "_s + length + u" de folga."_s, folga.minutes };
    case FolgaMenuState::Kind::empty:
        break;
    }
    return FolgaLineModel { u"Precisa mesmo agora? Cumpra uma meta do dia e ganhe "_s + length + u" de folga."_s,
        std::nullopt };
}

} // namespace kestravin
