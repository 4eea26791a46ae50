#pragma once

// A zone for tests on the machine's real clock whose hours must hold for the
// whole test: in it, the local time at `at` lies between 11:30 and 12:30, so
// hours of a whole day ("00:00" to "23:59") hold for eleven hours on, and no
// run, however slow or late in the machine's own day, reaches their last
// minute or the next day. Every party that reads the hours (the account's
// settings, the application, the daemon's TZ) is given the same zone.

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>

namespace kestravin::test {

// The database's name of the fixed zone, "Etc/GMT-5" for five hours ahead of
// UTC (the sign of these names is inverted).
inline QByteArray zoneNearNoonId(const QDateTime& at = QDateTime::currentDateTimeUtc())
{
    const QTime utc = at.toUTC().time();
    // The UTC hour rounded to the nearest: -11 hours (from 22:30 UTC) to +12
    // (from 23:30, and before 00:30), the zones the database has.
    const int hoursAhead = 12 - (utc.hour() + (utc.minute() >= 30 ? 1 : 0)) % 24;
    if (hoursAhead == 0)
        return "Etc/GMT";
    return "Etc/GMT" + QByteArray(hoursAhead > 0 ? "-" : "+") + QByteArray::number(std::abs(hoursAhead));
}

inline QTimeZone zoneNearNoon(const QDateTime& at = QDateTime::currentDateTimeUtc())
{
    return QTimeZone(zoneNearNoonId(at));
}

} // namespace kestravin::test
