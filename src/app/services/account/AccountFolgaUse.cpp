/*
 * Asks the account to start a break through a stored call, passing on only the failure's text, and
 * drops the answer once the context object is gone.
 */
#include "app/services/account/AccountFolgaUse.h"

#include <QPointer>

namespace kestravin {

AccountFolgaUse::AccountFolgaUse(Use use) : m_use(std::move(use))
{
}

AccountFolgaUse AccountFolgaUse::of(std::function<DesktopAccountService&()> account)
{
    // account() runs at each asking, not once here.
    return AccountFolgaUse([account = std::move(account)](
                               DesktopAccountService::Finished finished) { account().useFolga(std::move(finished)); });
}

void AccountFolgaUse::operator()(
    QObject* context, std::function<void(const std::optional<QString>& failure)> done) const
{
    // QPointer becomes null when context is destroyed, so a late answer is skipped; an empty done
    // is skipped too.
    QPointer<QObject> guard(context);
    m_use([guard, done = std::move(done)](const std::optional<AccountFailure>& failure) {
        if (guard && done) {
            done(failure ? std::optional<QString>(failure->text) : std::nullopt);
        }
    });
}

} // namespace kestravin
