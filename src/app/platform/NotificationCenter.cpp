/*
 * current calls the installed function on every call. When none is installed it returns a built-in
 * centre that is always denied and fails every post with an error text. install only stores the
 * function.
 */
#include "app/platform/NotificationCenter.h"

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

class NoNotifications final : public NotificationCenter {
public:
    Authorization authorizationStatus() override { return Authorization::denied; }
    void requestAuthorization(std::function<void(bool granted)> granted) override
    {
        // Callbacks may be empty, so each is checked before it is called.
        if (granted)
            granted(false);
    }
    void post(const QString&, const QString&, std::function<void(QString error)> done) override
    {
        if (done)
            done(u"No notification service installed"_s);
    }
};

std::function<NotificationCenter&()>& installedCenter()
{
    static std::function<NotificationCenter&()> make;
    return make;
}

} // namespace

NotificationCenter& NotificationCenter::current()
{
    static NoNotifications none;
    // An empty std::function means nothing was installed.
    return installedCenter() ? installedCenter()() : none;
}

void NotificationCenter::install(std::function<NotificationCenter&()> make)
{
    installedCenter() = std::move(make);
}

} // namespace kestravin
