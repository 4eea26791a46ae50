#pragma once

#include "app/models/AccountFolga.h"
#include "app/models/AccountRecords.h"
#include "app/models/WeekSchedule.h"
#include "app/platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace kestravin::tour {

// The one world every picture of the tour is drawn in: one moment, one week
// of hours, one account with its folgas and goals, one focus started by hand.
// A state shows a part of it and never a fact of its own, so no two pictures
// disagree (the tour's world test reads them back against it).
//
// The moment is a Tuesday's lunch break: free between the morning's hours and
// the afternoon's, with a focus of 50 minutes started by hand in the states
// that block.
namespace world {

// The zone every screen formats its times in: the machine's own.
QTimeZone zone();
// Tuesday 3 March 2026, 12:40.
QDateTime now();
// The clock of the tour, fixed at now().
Clock& clock();

// Monday to Friday 9h–12h and 14h–18h, Saturday 10h–11h30.
WeekSchedule::Week week();
Schedule schedule();
// The next start of the hours after now().
QDateTime nextFocus();

// The focus started by hand at 12:16 in the states that block, for 50 min.
QDateTime focusEnd();
// The folga taken at 12:38 inside that focus, for 15 min.
QDateTime folgaEnd();

// The account: two folgas of 15 min on hand (one earned today by the focus
// goal at 10:00, one yesterday by the steps), one used yesterday, one lost
// with last week; today the focus goal is met and the others are not.
DesktopAccountSnapshot account();
QList<FolgaEntry> folgaHistory();

} // namespace world
} // namespace kestravin::tour
