#include "app/shell/QtPlatformChoice.h"

using namespace Qt::StringLiterals;

namespace kestravin {

std::optional<QByteArray> chooseQtPlatform(const QProcessEnvironment& environment)
{
    if (!environment.value(u"QT_QPA_PLATFORM"_s).isEmpty()) {
        return std::nullopt;
    }
    if (!environment.value(u"DISPLAY"_s).isEmpty()) {
        return QByteArray("xcb");
    }
    if (!environment.value(u"WAYLAND_DISPLAY"_s).isEmpty()
        || environment.value(u"XDG_SESSION_TYPE"_s) == u"wayland"_s) {
        return QByteArray("wayland");
    }
    return std::nullopt;
}

} // namespace kestravin
