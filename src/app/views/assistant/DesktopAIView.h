#pragma once

#include "app/models/AssistantForm.h"
#include "app/models/AssistantScenes.h"
#include "app/views/assistant/AssistantAnswerScene.h"
#include "app/views/assistant/AssistantEvaluatingScene.h"
#include "app/views/assistant/AssistantFormScene.h"
#include "app/views/assistant/AssistantGateScene.h"
#include "contract/LocalTime.h"

#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QStackedLayout;

namespace kestravin {

class AssistantPort;
class BrandButton;
class BrandTextEditor;
class CountdownDigits;
class Firefly;
class SceneTransition;
class Clock;
class KeyDownMonitor;
class OrlaGlow;
class Scheduler;
class ScreenReader;
class SiteIconStore;
class SiteSelect;
class Timer;

// The content of the assistant window: a gate (no linked account, or no focus
// running) or one of three stages that follow the request service: the form,
// the evaluating scene and the answer with its countdown. Each is a scene of
// its own; the view stacks them, plays the transitions between them and keeps
// the request that was sent with its clarifying conversation. After
// an allowed request has been applied the window closes by itself 4 s after
// the last change of the end of access, unless a screen reader runs.
class DesktopAIView : public QWidget {
    Q_OBJECT
public:
    using Stage = AssistantScenes::Stage;

    struct Services {
        AssistantPort* port = nullptr;
        Clock* clock = nullptr;
        Scheduler* scheduler = nullptr;
        ScreenReader* screenReader = nullptr;
        SiteIconStore* icons = nullptr;
        QLocale locale;
        ZoneSource timeZone;
        std::function<void()> closeWindow;
    };

    explicit DesktopAIView(Services services, QWidget* parent = nullptr);
    ~DesktopAIView() override;

    Stage stage() const;
    bool focusActive() const;
    bool gateShown() const;
    // "Fechar" of the gate while free (no focus, nothing to ask for).
    BrandButton* gateCloseButton() const { return m_gatePage->closeButton(); }
    bool closesItself() const;
    bool canSend() const;
    bool canReply() const;
    QStringList kinds() const { return m_formPage->kinds(); }
    QString kind() const { return m_formPage->kind(); }
    void setKind(const QString& kind) { m_formPage->setKind(kind); }
    QString currentSite() const { return m_formPage->currentSite(); }

    // The form's fields (tests, the shield's hand-over).
    QString url() const { return m_formPage->url(); }
    int minutes() const { return m_formPage->minutes(); }
    QString reason() const { return m_formPage->reason(); }
    const QList<AssistantForm::Turn>& thread() const { return m_thread; }
    QString reply() const { return m_reply; }
    const std::optional<AssistantForm::Target>& target() const { return m_target; }

    void send();
    void sendReply();

    // Parts of the screen that tests drive.
    BrandButton* sendButton() const { return m_formPage->sendButton(); }
    QLineEdit* linkField() const { return m_formPage->linkField(); }
    BrandTextEditor* reasonEditor() const { return m_formPage->reasonEditor(); }
    BrandTextEditor* replyEditor() const { return m_answerPage->replyEditor(); }
    SiteSelect* siteSelect() const { return m_formPage->siteSelect(); }
    QList<BrandButton*> answerButtons() const { return m_answerPage->buttons(); }
    QWidget* currentPage() const;
    OrlaGlow* evaluatingGlow() const { return m_evaluatingPage->glow(); }
    OrlaGlow* answerGlow() const { return m_answerPage->glow(); }
    bool isCountdownTicking() const;
    CountdownDigits* countdownDigits() const { return m_answerPage->countdownDigits(); }
    SceneTransition* sceneTransition() const { return m_transition; }
    Firefly* headerMascot() const { return m_formPage->mascot(); }
    bool isClosePending() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeHeader(QWidget* parent);

    void refresh();
    void refreshAnswer();
    void refreshCountdown();
    void runAction(AssistantScenes::Action action);
    void showPage(QWidget* page);
    // The mascot's square in a scene (in this view), and hiding it while it flies.
    std::optional<QRectF> mascotRect(QWidget* page) const;
    QImage mascotPicture(QWidget* page);
    void setMascotShown(QWidget* page, bool shown);
    void stageChanged(Stage from, Stage to);
    void submit(const QString& shown);
    void clearConversation();
    void followAccessUntil();
    void followTicking();
    bool handleKey(QKeyEvent* event);
    AssistantForm::ReplyLimits replyLimits() const;
    AssistantScenes::Answer answer() const;
    void applyColors();

    Services m_services;

    // The request that was sent and its conversation.
    QList<AssistantForm::Turn> m_thread;
    QString m_reply;
    std::optional<AssistantForm::Target> m_target;
    using Sent = AssistantEvaluatingScene::Request;
    std::optional<Sent> m_sent;

    std::optional<Stage> m_shownStage;
    bool m_shownGate = false;
    std::optional<QDateTime> m_followedAccessUntil;
    bool m_accessFollowed = false;
    bool m_followedApplied = false;
    std::unique_ptr<Timer> m_closeTimer;
    std::unique_ptr<Timer> m_countdownTimer;
    bool m_refreshing = false;

    QStackedLayout* m_pages = nullptr;
    SceneTransition* m_transition = nullptr;
    AssistantGateScene* m_gatePage = nullptr;
    AssistantFormScene* m_formPage = nullptr;
    AssistantEvaluatingScene* m_evaluatingPage = nullptr;
    AssistantAnswerScene* m_answerPage = nullptr;

    KeyDownMonitor* m_keys = nullptr;
};

} // namespace kestravin
