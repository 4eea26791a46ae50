// The account pages: the folgas page (statement with rows, goals), the
// account page not linked, linking with a code (against a loopback account
// server when the test fixtures are built) and linked.
#include "AccountWorld.h"
#include "DemoServices.h"
#include "Shot.h"

#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/services/account/MissionTracker.h"
#include "app/services/account/SessionStore.h"
#include "app/services/bridge/BrowserBridgeAccount.h"
#include "app/services/bridge/DesktopBrowserBridge.h"
#include "app/services/shield/ChromiumConsent.h"
#include "app/views/account/FolgaStatementView.h"
#include "app/views/account/FolgasView.h"
#include "app/views/account/MissionsView.h"
#include "app/views/account/OrlaAccountView.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/SettledLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#ifdef KESTRAVIN_TOUR_ACCOUNT_API
#include "AccountApiDouble.h"
#endif

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

// The shield as the world has it: switched on and working. With a consent
// on offer, it reads Chromium by its windows' titles alone and says so, as
// the desktop's shield does (DesktopBrowserShield::sayReadable).
class QuietShield final : public BrowserShieldSwitch {
public:
    bool enabled() const override { return world::shieldOn; }
    bool hasPermission() const override { return world::accessibilityOn; }
    void setEnabled(bool) override { }
    QString detail() const override
    {
        return consentService ? u"A tela da Orla vê só os títulos das janelas do Chromium."_s : QString();
    }
    ChromiumConsent* consent() const override { return consentService; }
    ChromiumConsent* consentService = nullptr;
};

// The shield reads Chromium by its titles alone: its desktop entry in a
// folder of the tour's; `given` writes the copy, as the button does.
std::unique_ptr<ChromiumConsent> chromiumConsent(QTemporaryDir& folders, bool given)
{
    const QString entry = folders.filePath(u"system/applications/chromium.desktop"_s);
    QDir().mkpath(QFileInfo(entry).path());
    QFile file(entry);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %U\n");
    }
    auto consent = std::make_unique<ChromiumConsent>(std::make_unique<DesktopEntryOverrides>(
        ChromiumConsent::argument, XdgDataFolders { folders.filePath(u"home"_s), { folders.filePath(u"system"_s) } }));
    consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
    if (given) {
        consent->give();
    }
    return consent;
}

class IdleAssistant final : public AssistantActivity {
public:
    bool busy() const override { return false; }
};

struct AccountTour {
    DemoServices& demo = demoServices();
    DesktopAccountService linked;
    DesktopAccountService signedOut;
    QSettings settings { demo.dir.filePath(u"account-defaults.ini"_s), QSettings::IniFormat };
    MissionTracker tracker { { &linked, nullptr, &world::clock(), &Scheduler::system(), &settings, world::zone(),
        [](const AccountMission&, std::function<void(std::optional<AccountFailure>)>) {} } };
    AccountServiceBridgeAccount bridgeAccount { signedOut };
    DesktopBrowserBridge bridge { DesktopBrowserBridge::Environment { demo.dir.filePath(u"browser-bridge"_s),
        &world::clock(), &Scheduler::system(), world::zone(), [] { return Configuration(); }, [] { return false; }, {},
        &bridgeAccount, [](const QDateTime&) {}, [](const QString&) {}, demo.dir.filePath(u"bridge.ini"_s) } };
    QuietShield shield;
    IdleAssistant assistant;
#ifdef KESTRAVIN_TOUR_ACCOUNT_API
    test::AccountApiDouble api;
    MemorySessionStore store;
    AccountClient client { AccountEnvironment(api.apiBase(), api.webBase()), store, Clock::system(), settings };
    DeviceLink link { client, Clock::system(), Scheduler::system(), [](const QUrl&) {}, [] { return u"tour"_s; } };
    DesktopAccountService linking;
#endif

    AccountTour()
    {
        linked.setSnapshot(world::account());
        tracker.setAppIDs({ u"org.gnome.calculator"_s, u"libreoffice-writer"_s });
        tracker.tick();
#ifdef KESTRAVIN_TOUR_ACCOUNT_API
        api.linkCode = u"KX7P-42QM"_s;
        linking.attach({ &client, &link, {}, {}, {}, {}, &Clock::system(), &Scheduler::system(), {} });
#endif
    }

    OrlaAccountView::Services pageServices(DesktopAccountService& account)
    {
        return { &account, &bridge, &shield, &assistant, [] {}, [](const QUrl&) {}, u"https://example.com"_s, false };
    }
};

std::unique_ptr<AccountTour>& heldTour()
{
    static std::unique_ptr<AccountTour> held;
    return held;
}

AccountTour& tour()
{
    std::unique_ptr<AccountTour>& held = heldTour();
    if (!held)
        held = std::make_unique<AccountTour>();
    return *held;
}

QWidget* page(FolgaPage which, FolgasView* view)
{
    AccountTour& t = tour();
    if (which == FolgaPage::statement) {
        return new FolgaStatementView(
            t.linked, [](FolgaStatementView::HistoryDone done) { done(std::nullopt, world::folgaHistory()); },
            [view] { view->setPage(FolgaPage::goals); }, nullptr, world::clock());
    }
    return new MissionsView({ &t.linked, &t.tracker, &t.demo.apps, &Scheduler::system(), {} }, false);
}

// Fits a framed page to the height its content needs at its width, at most
// `most` (the settings window's page area): the page's scroll areas would
// otherwise show blank room below short content. It fits when shown and once
// more a moment later, after rows that come in with the first showing.
class FitToContent : public QObject {
public:
    FitToContent(QWidget* frame, QSize most) : QObject(frame), m_frame(frame), m_most(most)
    {
        frame->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_frame && event->type() == QEvent::Show) {
            fit();
            QTimer::singleShot(100, this, [this] { fit(); });
        }
        return false;
    }

private:
    void fit()
    {
        m_frame->resize(m_most);
        settleLayouts(m_frame);
        int extra = 0;
        for (QScrollArea* scroll : m_frame->findChildren<QScrollArea*>()) {
            QWidget* inner = scroll->widget();
            bool nested = false;
            for (QWidget* up = scroll->parentWidget(); up && up != m_frame; up = up->parentWidget()) {
                nested = nested || qobject_cast<QScrollArea*>(up) != nullptr;
            }
            if (!inner || nested || !scroll->isVisibleTo(m_frame)) {
                continue;
            }
            const int width = scroll->viewport()->width();
            const int needed = inner->hasHeightForWidth() ? inner->heightForWidth(width) : inner->sizeHint().height();
            extra += needed - scroll->viewport()->height();
        }
        m_frame->resize(m_most.width(), std::clamp(m_most.height() + extra, 1, m_most.height()));
        // What a scroll bar still has to scroll is what the estimate missed,
        // or a page's own minimum height: no picture shows a scroll bar that
        // the page area would not.
        for (int round = 0; round < 3; ++round) {
            settleLayouts(m_frame);
            int left = 0;
            for (QScrollArea* scroll : m_frame->findChildren<QScrollArea*>()) {
                if (scroll->isVisibleTo(m_frame)) {
                    left = std::max(left, scroll->verticalScrollBar()->maximum());
                }
            }
            const int height = std::min(m_frame->height() + left, m_most.height());
            if (left == 0 || height == m_frame->height()) {
                break;
            }
            m_frame->resize(m_most.width(), height);
        }
    }

    QWidget* m_frame;
    QSize m_most;
};

std::unique_ptr<QWidget> framed(QWidget* content, QSize size)
{
    auto frame = std::make_unique<QWidget>();
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, BrandPalette::current().paper);
    palette.setColor(QPalette::WindowText, BrandPalette::current().ink);
    palette.setColor(QPalette::Base, BrandPalette::current().paper);
    palette.setColor(QPalette::Text, BrandPalette::current().ink);
    frame->setPalette(palette);
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(28, 28, 24, 20);
    content->setParent(frame.get());
    layout->addWidget(content);
    frame->resize(size);
    new FitToContent(frame.get(), size);
    return frame;
}

std::unique_ptr<QWidget> folgas(FolgaPage which)
{
    auto* view = new FolgasView(&page, which);
    return framed(view, QSize(600, 640));
}

std::unique_ptr<QWidget> account(DesktopAccountService& service)
{
    return framed(new OrlaAccountView(tour().pageServices(service)), QSize(600, 640));
}

// The linked page with the consent to read Chromium on offer, or given while
// the Chromium open from before still shows titles only.
std::unique_ptr<QWidget> consent(bool given)
{
    static QTemporaryDir offered;
    static QTemporaryDir restart;
    static std::unique_ptr<ChromiumConsent> consents[2];
    std::unique_ptr<ChromiumConsent>& held = consents[given ? 1 : 0];
    if (!held) {
        held = chromiumConsent(given ? restart : offered, given);
    }
    static QuietShield shields[2];
    QuietShield& shield = shields[given ? 1 : 0];
    shield.consentService = held.get();
    OrlaAccountView::Services services = tour().pageServices(tour().linked);
    services.shield = &shield;
    return framed(new OrlaAccountView(services), QSize(600, 760));
}

#ifdef KESTRAVIN_TOUR_ACCOUNT_API
std::unique_ptr<QWidget> linking()
{
    AccountTour& t = tour();
    if (t.linking.code().isEmpty()) {
        t.linking.connect();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!t.linking.code().isEmpty()) {
                loop.quit();
            }
        });
        poll.start(20);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return account(t.linking);
}
#endif

const ShotRegistrar shots[] = {
    { u"account-folgas-statement"_s, [] { return folgas(FolgaPage::statement); } },
    { u"account-folgas-goals"_s, [] { return folgas(FolgaPage::goals); } },
    { u"account-not-linked"_s, [] { return account(tour().signedOut); }, Departures { .signedOut = true } },
#ifdef KESTRAVIN_TOUR_ACCOUNT_API
    { u"account-linking"_s, [] { return linking(); }, Departures { .signedOut = true } },
#endif
    { u"account-linked"_s, [] { return account(tour().linked); } },
    { u"account-chromium-consent"_s, [] { return consent(false); } },
    { u"account-chromium-consent-given"_s, [] { return consent(true); } },
};

} // namespace

void endAccountTour()
{
    std::unique_ptr<AccountTour>& held = heldTour();
    if (!held)
        return;
#ifdef KESTRAVIN_TOUR_ACCOUNT_API
    // The link's wait polls the loopback service on this thread: the poll
    // under way is answered before the network goes.
    held->linking.cancelConnect();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
#endif
    held.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QWidget* linkedFolgasPage()
{
    return new FolgasView(&page, FolgaPage::statement);
}

QWidget* linkedAccountPage()
{
    return new OrlaAccountView(tour().pageServices(tour().linked));
}

QWidget* signedOutAccountPage()
{
    return new OrlaAccountView(tour().pageServices(tour().signedOut));
}

} // namespace kestravin::tour
