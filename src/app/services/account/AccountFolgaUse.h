#pragma once

#include "app/services/account/DesktopAccountService.h"

#include <QObject>

#include <functional>

namespace kestravin {

// Spends an earned break on the account for a covering panel: the app
// blocker's and the browser shield's both call it. `done` gets the account's
// sentence for why the break did not start (the popover shows the same), or
// none when it started, and is dropped once `context` (the panel's owner) is
// gone, so that a late answer never reaches a destroyed object.
class AccountFolgaUse {
public:
    // Asks the account for the break; the answer comes later or at once.
    using Use = std::function<void(DesktopAccountService::Finished)>;

    explicit AccountFolgaUse(Use use);
    // The account service that `account` returns at the moment of asking.
    static AccountFolgaUse of(std::function<DesktopAccountService&()> account);

    void operator()(QObject* context, std::function<void(const std::optional<QString>& failure)> done) const;

private:
    Use m_use;
};

} // namespace kestravin
