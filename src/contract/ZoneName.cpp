#include "contract/ZoneName.h"

#include <QTimeZone>

namespace kestravin::ZoneName {

bool isWellFormed(QStringView name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    bool componentStart = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        if (u == u'/') {
            if (componentStart)
                return false;
            componentStart = true;
            continue;
        }
        if (componentStart && !letter)
            return false;
        const bool other = (u >= u'0' && u <= u'9') || u == u'_' || u == u'-' || u == u'+' || u == u':';
        if (!letter && !other)
            return false;
        componentStart = false;
    }
    return !componentStart;
}

bool isSafeZoneName(QStringView name)
{
    // Well formed, the name can only reach a file of the zone database (or
    // be read as a rule such as "EST5EDT"), so making the zone is safe; the
    // list Qt answers isTimeZoneIdAvailable() from misses links such as
    // "Etc/UTC", which the system's own zone may be.
    return isWellFormed(name) && QTimeZone(name.toLatin1()).isValid();
}

} // namespace kestravin::ZoneName
