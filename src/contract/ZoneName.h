#pragma once

#include <QStringView>

// Time zone names that come from outside (the account's settings, a request's
// header, a snapshot). Qt reads a named zone from the file of that name under
// the zone database without refusing "..": a name is checked here before a
// QTimeZone is made of it.
namespace kestravin::ZoneName {

// Spelled as the zone database spells its names: components of ASCII letters,
// digits and "_", "-", "+", ":" joined by "/", each beginning with a letter
// ("America/Sao_Paulo", "Etc/GMT+3", "UTC"); at most 128 characters. No ".",
// "..", leading "/" or empty component gets through.
bool isWellFormed(QStringView name);

// Well formed and a zone this computer knows: the zone made of it is valid.
bool isSafeZoneName(QStringView name);

} // namespace kestravin::ZoneName
