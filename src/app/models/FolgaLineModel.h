#pragma once

#include "AccountRecords.h"
#include "FolgaFocus.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace kestravin {

// What the folga line under a blocked screen says, from the account's folga
// block weighed against the focus it would pause: a running folga and how
// far it reaches, a folga to use now (and, where the focus ends first, that
// it is worth only that much, in the popover question's words), or how to
// earn one. Nothing without a snapshot or without a folga block.
struct FolgaLineModel {
    QString text;
    // Minutes the button would use; no button when absent.
    std::optional<qint64> usable;
    // Where the focus ends before a folga taken now would: the sentence that
    // says so (FolgaCopy::cutShort), also the button's description.
    QString cutShort;

    bool operator==(const FolgaLineModel&) const = default;

    // "Usar agora: 15 minutos de folga".
    QString buttonAccessibleName() const;

    // The end of a running folga is read with the one internet date-time
    // parser, so a folga counts as running here exactly when it does on
    // every other screen. Times are of day in `zone`, with their day when it
    // is not today (TimeCopy).
    static std::optional<FolgaLineModel> make(const std::optional<DesktopAccountSnapshot>& snapshot,
        const FolgaFocus& focus, const QDateTime& now, const QTimeZone& zone);
};

} // namespace kestravin
