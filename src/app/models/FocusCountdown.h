#pragma once

#include <QString>

namespace kestravin::FocusCountdown {

// A countdown's label (TimeCopy::countdown) with every numeral replaced by
// "0", so that a status area can reserve the width of the widest digits.
QString labelTemplate(const QString& label);

} // namespace kestravin::FocusCountdown
