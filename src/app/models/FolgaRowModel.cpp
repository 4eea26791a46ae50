/*
 * Holds one copy of the popover's break-row inputs, taken at `m_now` in `m_timeZone`, and works
 * out each text and flag from it when asked. layout() decides what is shown. The offer and empty
 * accessors dereference the folga without checking, so they fit only a layout other than none,
 * which requires a folga. The state, detail and confirmation all use FolgaMenuState and FolgaCopy
 * with the same FolgaFocus, so the row says what the other folga screens say.
 */
#include "FolgaRowModel.h"

#include "TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin {

FolgaRowModel::FolgaRowModel(Inputs inputs, QDateTime now, QTimeZone timeZone)
    : m_inputs(std::move(inputs)), m_now(std::move(now)), m_timeZone(std::move(timeZone))
{
}

FolgaRowModel::Layout FolgaRowModel::layout() const
{
    // Any missing input hides the whole row. Only past this check is there a folga for folga() to
    // dereference.
    if (!m_inputs.hasSession || !m_inputs.hasSnapshot || !m_inputs.folga) {
        return Layout::none;
    }
    return state().kind == FolgaMenuState::Kind::empty ? Layout::empty : Layout::offer;
}

FolgaMenuState FolgaRowModel::state() const
{
    // Without a folga, a default-constructed state is returned, so state() can be called in every
    // layout.
    return m_inputs.folga ? FolgaMenuState::make(folga(), m_inputs.focusEnabled, m_now) : FolgaMenuState {};
}

QString FolgaRowModel::emptyTitle()
{
    return u"Nenhuma folga agora"_s;
}

QString FolgaRowModel::emptyDetail() const
{
    return u"Cumpra uma meta do dia para ganhar "_s + TimeCopy::length(folga().minutes) + u'.';
}

QString FolgaRowModel::useTitle() const
{
    if (m_inputs.usingFolga) {
        return u"Começando sua folga…"_s;
    }
    return u"Usar "_s + TimeCopy::length(folga().minutes) + u" de folga"_s;
}

bool FolgaRowModel::useEnabled() const
{
    // Off while a use request is in flight, so a second click sends nothing more. The active,
    // noFocus and empty states also leave it off.
    return state().kind == FolgaMenuState::Kind::ready && !m_inputs.usingFolga;
}

QString FolgaRowModel::badgeText() const
{
    return QString::number(folga().available);
}

QString FolgaRowModel::badgeAccessibleText() const
{
    return folga().available == 1 ? u"1 disponível"_s : QString::number(folga().available) + u" disponíveis"_s;
}

QString FolgaRowModel::detailText() const
{
    if (m_inputs.folgaError) {
        return *m_inputs.folgaError;
    }
    return FolgaCopy::detail(state(), folga(), m_inputs.focus, m_now, m_timeZone);
}

FolgaCopy::Confirmation FolgaRowModel::confirmation() const
{
    return FolgaCopy::confirmation(folga(), m_inputs.focus.reachIfUsed(folga()), m_now, m_timeZone);
}

} // namespace kestravin
