#pragma once

#include "app/models/AccountFolga.h"
#include "app/models/AccountRecords.h"
#include "app/models/Configuration.h"
#include "app/models/WeekSchedule.h"
#include "app/platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace kestravin::tour {

// The one world every picture of the tour is drawn in: one moment, one week
// of hours, one list of sites and apps, one account with its folgas and
// goals, one focus started by hand, the helper installed, the account linked,
// the browser shield working and one kind of build. A state shows a part of it and never a fact of its
// own, so no two pictures disagree (the tour's world test reads them back
// against it). A shot that shows another state on purpose says so
// (Shot::departures).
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

// What waits for later: three services of the site catalogue (YouTube,
// Instagram, Reddit, each with the domains the catalogue blocks for it) and
// two sites the person typed (their own blog and one section of a portal).
QStringList chosenServices();
QStringList ownSites();
QStringList blockedSites();
// Discord and Steam, and a game since removed from this computer.
QList<BlockedApp> blockedApps();
// The lists, the week and the hours switched on: the settings file.
Configuration configuration();

// A focus the person started by hand, from the account's menu.
struct FocusSession {
    QDateTime start;
    QDateTime end;
};
// Yesterday evening's hour (19:00–20:00, after the hours) and today's focus,
// started at 12:16 for 50 min in the states that block.
QList<FocusSession> focusSessions();
QDateTime focusStart();
QDateTime focusEnd();
// A folga lasts 15 min.
inline constexpr qint64 folgaMinutes = 15;
// The folga taken at 12:38 inside that focus.
QDateTime folgaEnd();
// Where a folga taken now would end, as the account offers it.
QDateTime folgaEndIfUsed();

// Not the world's focus: the end of one started by hand that ends before a
// folga taken now would, 12h50 (shots that show it depart from the world,
// Departures::shortFocus).
QDateTime shortFocusEnd();

// The account: two folgas of 15 min on hand, both earned yesterday (the
// steps, and the focus goal by the evening's hour of focus), one used
// yesterday, one lost with last week. Today no goal is met yet: the focus
// goal counts the 24 minutes of today's focus.
DesktopAccountSnapshot account();
QList<FolgaEntry> folgaHistory();

// The browser shield ("Tela da Orla nos navegadores") is switched on, and
// the desktop's accessibility with it: the shield works.
inline constexpr bool shieldOn = true;
inline constexpr bool accessibilityOn = true;

} // namespace world
} // namespace kestravin::tour
