// The app blocker's covering panel over a blocked app, with the focus's end
// and the offer of a break.
#include "Shot.h"

#include "app/services/catalog/InstalledApps.h"
#include "app/views/blocker/AppBlockView.h"

#include <QIcon>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

const ShotRegistrar appPanel(u"blocker-app-panel"_s, [] {
    const QDateTime endsAt(QDate(2026, 3, 3), QTime(11, 30), QTimeZone::systemTimeZone());
    // The icon the panel gets for the app: its theme icon, else its initial.
    const QIcon icon = InstalledApps::iconFor(u"discord"_s, u"Discord"_s);
    auto view = std::make_unique<AppBlockView>(
        u"Discord"_s, icon, endsAt, [] {}, [] {});
    view->resize(view->sizeHint());
    return view;
});

} // namespace
} // namespace kestravin::tour
