#include "FolgaLineModel.h"

#include "FolgaCopy.h"
#include "FolgaMenuState.h"
#include "TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin {

QString FolgaLineModel::buttonAccessibleName() const
{
    return u"Usar agora: %1 minutos de folga"_s.arg(usable.value_or(0));
}

std::optional<FolgaLineModel> FolgaLineModel::make(const std::optional<DesktopAccountSnapshot>& snapshot,
    const FolgaFocus& focus, const QDateTime& now, const QTimeZone& zone)
{
    if (!snapshot || !snapshot->folga) {
        return std::nullopt;
    }
    const AccountFolga& folga = *snapshot->folga;
    // The offer follows the folga block alone, never the account's focus
    // switch; what a folga buys is weighed against the focus.
    const FolgaMenuState state = FolgaMenuState::make(folga, true, now);
    const QString length = TimeCopy::length(folga.minutes);
    switch (state.kind) {
    case FolgaMenuState::Kind::active:
        return FolgaLineModel { FolgaCopy::running(focus.reach(state.until), now, zone), std::nullopt, {} };
    case FolgaMenuState::Kind::ready:
    case FolgaMenuState::Kind::noFocus: {
        // With more than one the count is said too, as the popover says it:
        // the minutes are those of one folga.
        FolgaLineModel line { folga.available > 1
                ? u"Você tem %1 folgas de %2."_s.arg(QString::number(folga.available), length)
                : u"Você tem "_s + length + u" de folga."_s,
            folga.minutes, {} };
        // Said before the click that spends it, as the popover's question
        // says it.
        if (const auto reach = focus.reachIfUsed(folga); reach && reach->cutShort()) {
            line.cutShort = FolgaCopy::cutShort(*reach, now, zone);
            line.text += u' ' + line.cutShort;
        }
        return line;
    }
    case FolgaMenuState::Kind::empty:
        break;
    }
    return FolgaLineModel { u"Precisa mesmo agora? Cumpra uma meta do dia e ganhe "_s + length + u" de folga."_s,
        std::nullopt, {} };
}

} // namespace kestravin
