#pragma once

#include "AccountFolga.h"
#include "FolgaFocus.h"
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

// The question asked before a folga is spent. `reach` is none where the
// account sent no end for a folga taken now.
Confirmation confirmation(
    const AccountFolga& folga, const std::optional<FolgaReach>& reach, const QDateTime& now, const QTimeZone& timeZone);
// Where the focus ends before the folga, that and when: "O foco termina às
// 13h06, antes do fim da folga: ela vale só até lá."; empty otherwise. Every
// screen that offers a folga says it in these words before it is spent.
QString cutShort(const FolgaReach& reach, const QDateTime& now, const QTimeZone& timeZone);
// A running folga and how far it reaches: "Folga em uso. O bloqueio volta às
// 12h55.", the focus ending first, or "Folga em uso até 12h55.".
QString running(const FolgaReach& reach, const QDateTime& now, const QTimeZone& timeZone);
// The line under the popover's folga offer; a running folga is weighed
// against `focus`.
QString detail(const FolgaMenuState& state, const AccountFolga& folga, const FolgaFocus& focus, const QDateTime& now,
    const QTimeZone& timeZone);

} // namespace kestravin::FolgaCopy
