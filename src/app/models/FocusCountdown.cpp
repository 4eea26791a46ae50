#include "FocusCountdown.h"

#include <QList>

namespace kestravin::FocusCountdown {

QString labelTemplate(const QString& label)
{
    // Walk code points, so that a numeral outside the basic plane becomes one "0".
    QString result;
    result.reserve(label.size());
    for (const char32_t codePoint : label.toUcs4()) {
        if (QChar::isNumber(codePoint))
            result.append(u'0');
        else
            result.append(QString::fromUcs4(&codePoint, 1));
    }
    return result;
}

} // namespace kestravin::FocusCountdown
