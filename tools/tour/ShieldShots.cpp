// The browser shield's panel over a blocked page, with the focus's end and
// the offer of a break. The panel is always dark: both pictures show it the
// same, the folga line included.
#include "Shot.h"

#include "app/services/account/DesktopAccountService.h"
#include "app/views/shield/BrowserShieldView.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

DesktopAccountService& folgaAccount()
{
    static DesktopAccountService* account = [] {
        auto* service = new DesktopAccountService;
        AccountFolga folga;
        folga.available = 2;
        folga.minutes = 15;
        DesktopAccountSnapshot snapshot({}, folga);
        snapshot.user.id = u"u1"_s;
        service->setSnapshot(snapshot);
        return service;
    }();
    return *account;
}

const ShotRegistrar shieldPanel(u"shield-panel"_s, [] {
    const QDateTime endsAt(QDate(2026, 3, 3), QTime(11, 30), QTimeZone::systemTimeZone());
    BrowserShieldView::Inputs inputs;
    inputs.blockedSites = { u"reddit.com"_s };
    inputs.account = &folgaAccount();
    auto view = std::make_unique<BrowserShieldView>(
        u"www.reddit.com"_s, u"Esse clique pode esperar."_s, endsAt, inputs, [] {}, [] {}, [] {}, [] {});
    view->resize(720, 520);
    return view;
});

} // namespace
} // namespace kestravin::tour
