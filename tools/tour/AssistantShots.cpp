// The assistant window: the sign-in gate, the free gate, the form for a site,
// the form for a link with its problem line, the evaluating scene, an allowed
// answer with its countdown, a clarifying question and a refusal, each
// answer decided by the account service's own rules.
#include "DecideRules.h"
#include "DemoWorld.h"
#include "Shot.h"

#include "app/models/AssistantForm.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/platform/ScreenReader.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/views/assistant/AssistantPort.h"
#include "app/views/assistant/DesktopAIWindow.h"
#include "app/views/brand/BrandTextField.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

// The services as fixed values: each shot sets the state it pictures.
class DemoAssistantPort final : public AssistantPort {
public:
    bool busyValue = false;
    QString messageValue;
    std::optional<QString> decisionValue;
    std::optional<QDateTime> accessUntilValue;
    bool session = true;
    bool focus = true;
    QString codeValue;
    QString selected = u"youtube"_s;

    bool busy() const override { return busyValue; }
    QString message() const override { return messageValue; }
    std::optional<QString> decision() const override { return decisionValue; }
    std::optional<QDateTime> accessUntil() const override { return accessUntilValue; }
    bool applyFailed() const override { return false; }
    QString selectedPlatform() const override { return selected; }
    void setSelectedPlatform(const QString& platform) override { selected = platform; }
    std::optional<QString> prefilledURL() const override { return std::nullopt; }
    void clearPrefilledURL() override { }
    void request(const QString&, const QString&, int) override { start(); }
    void requestURL(const QString&, const QString&, int) override { start(); }
    void startOver() override { }
    bool hasSession() const override { return session; }
    bool accountFocus() const override { return focus; }
    bool connecting() const override { return !codeValue.isEmpty(); }
    QString code() const override { return codeValue; }
    // The wait beside the code is the code panel's own sentence.
    QString accountMessage() const override { return {}; }
    void connectAccount() override { }
    void cancelConnect() override { }
    bool bridgeEnabled() const override { return false; }
    bool bridgeConnected() const override { return false; }
    bool helperReady() const override { return false; }
    bool bridgeFocus() const override { return false; }
    bool isBlocking() const override { return focus; }
    QStringList blockedSites() const override { return world::blockedSites(); }

    void answer(std::optional<QString> decision, QString message, std::optional<QDateTime> until = std::nullopt)
    {
        busyValue = false;
        decisionValue = std::move(decision);
        messageValue = std::move(message);
        accessUntilValue = until;
        Q_EMIT changed();
    }

private:
    void start()
    {
        busyValue = true;
        messageValue = u"Avaliando seu pedido…"_s;
        Q_EMIT changed();
    }
};

// A window with its port and icon store, kept alive together.
class DemoWindow : public DesktopAIWindow {
public:
    DemoWindow(std::unique_ptr<DemoAssistantPort> port, std::unique_ptr<QTemporaryDir> folder,
        std::unique_ptr<SiteIconStore> icons)
        : DesktopAIWindow(services(*port, *icons)),
          m_port(std::move(port)),
          m_folder(std::move(folder)),
          m_icons(std::move(icons))
    {
    }
    DemoAssistantPort& port() const { return *m_port; }

private:
    static DesktopAIView::Services services(DemoAssistantPort& port, SiteIconStore& icons)
    {
        static FixedScreenReader reader;
        DesktopAIView::Services services;
        services.port = &port;
        services.clock = &world::clock();
        services.scheduler = &Scheduler::system();
        services.screenReader = &reader;
        services.icons = &icons;
        services.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        services.timeZone = world::zone();
        return services;
    }

    std::unique_ptr<DemoAssistantPort> m_port;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<SiteIconStore> m_icons;
};

using Script = std::function<void(DemoAssistantPort&, DesktopAIView&)>;

std::unique_ptr<QWidget> window(const Script& script, bool session = true, QString code = {})
{
    auto port = std::make_unique<DemoAssistantPort>();
    port->session = session;
    port->codeValue = std::move(code);
    auto folder = std::make_unique<QTemporaryDir>();
    auto icons = std::make_unique<SiteIconStore>(
        SiteIconStore::Options { folder->path(), [](const QString&, const QString&) { return QUrl(); }, 8000 });
    DemoAssistantPort& state = *port;
    auto shown = std::make_unique<DemoWindow>(std::move(port), std::move(folder), std::move(icons));
    script(state, *shown->view());
    return shown;
}

// The site the form offers first from the world's list, with a reason.
void askForASite(DemoAssistantPort&, DesktopAIView& view)
{
    view.setKind(u"site"_s);
    view.reasonEditor()->setText(u"Preciso responder uma dúvida no fórum da matéria."_s);
}

void sendForASite(DemoAssistantPort& port, DesktopAIView& view)
{
    askForASite(port, view);
    view.send();
}

// The form's minutes, as the person picks them.
void pickMinutes(DesktopAIView& view, int minutes)
{
    for (QAbstractButton* chip : view.findChildren<QAbstractButton*>()) {
        if (chip->text() == AssistantForm::minutesLabel(minutes)) {
            chip->click();
        }
    }
}

// The account service's answer to what the form sends, by its own rules,
// inside the world's focus; `allowedBefore`: the minutes it already allowed
// in this focus.
void answerAsTheService(DemoAssistantPort& port, DesktopAIView& view, qint64 allowedBefore)
{
    DecideRules::Input input;
    input.nowMs = world::now().toMSecsSinceEpoch();
    input.focusEndMs = world::focusEnd().toMSecsSinceEpoch();
    input.minutes = view.minutes();
    input.reasonCharacters = int(view.reason().trimmed().size());
    input.allowedMinutes = allowedBefore;
    // What the service's refusal names: the site the form sent.
    AccountRequests::Decide sent;
    sent.mode = AccountRequests::Decide::Mode::site;
    sent.site = view.target() ? view.target()->platform : QString();
    input.subject = DecideRules::subject(sent);
    const DecideRules::Decision decision = DecideRules::decide(input);
    std::optional<QDateTime> until;
    if (decision.expiresAtMs) {
        until = QDateTime::fromMSecsSinceEpoch(*decision.expiresAtMs, world::zone());
    }
    port.answer(decision.decision, decision.reason, until);
}

const ShotRegistrar gateSignIn(
    u"assistant-gate-sign-in"_s,
    [] { return window([](DemoAssistantPort&, DesktopAIView&) {}, false, u"K7Q2-M4PX"_s); },
    Departures { .signedOut = true });

const ShotRegistrar gateFree(u"assistant-gate-free"_s, [] {
    return window([](DemoAssistantPort& port, DesktopAIView&) {
        port.focus = false;
        Q_EMIT port.changed();
    });
});

const ShotRegistrar formSite(u"assistant-form-site"_s, [] { return window(askForASite); });

const ShotRegistrar formLink(u"assistant-form-link"_s, [] {
    return window([](DemoAssistantPort&, DesktopAIView& view) {
        view.setKind(u"link"_s);
        view.linkField()->setText(u"https://www.youtube.com/shorts/abc"_s);
        Q_EMIT view.linkField()->textEdited(view.linkField()->text());
        view.reasonEditor()->setText(u"Uma aula de cálculo para a prova de amanhã."_s);
    });
});

const ShotRegistrar evaluating(u"assistant-evaluating"_s, [] { return window(sendForASite); });

// The answers are the account service's (its decision rules), to the
// requests the forms send: the first request of this focus, for 5 minutes
// with its reason, is allowed; a short reason gets a question first; a
// request for 30 minutes after those 5 passes the focus's budget.
const ShotRegistrar allowed(u"assistant-answer-allowed"_s, [] {
    return window([](DemoAssistantPort& port, DesktopAIView& view) {
        sendForASite(port, view);
        answerAsTheService(port, view, 0);
    });
});

const ShotRegistrar clarify(u"assistant-answer-question"_s, [] {
    return window([](DemoAssistantPort& port, DesktopAIView& view) {
        view.setKind(u"site"_s);
        view.reasonEditor()->setText(u"Preciso ver o fórum da matéria."_s);
        view.send();
        answerAsTheService(port, view, 0);
    });
});

const ShotRegistrar denied(u"assistant-answer-denied"_s, [] {
    return window([](DemoAssistantPort& port, DesktopAIView& view) {
        askForASite(port, view);
        pickMinutes(view, 30);
        view.send();
        answerAsTheService(port, view, 5);
    });
});

} // namespace
} // namespace kestravin::tour
