#pragma once

#include "app/models/AssistantScenes.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace kestravin {

class BrandButton;
class BrandTextEditor;
class CountdownDigits;
class OrlaGlow;
class Scheduler;

// The assistant window's answer: Orla's light, the verdict (a headline, or
// the countdown of an allowed request), the detail, the reply field of a
// clarifying question and the answer's buttons. What it shows comes from
// the view; what the person does goes back as signals.
class AssistantAnswerScene : public QWidget {
    Q_OBJECT
public:
    // What the answer is shown with besides the answer itself.
    struct Context {
        // The request's reason, for the detail.
        QString reason;
        // The reply being written, for the field's height.
        QString reply;
        std::optional<QString> replyWarning;
        // A conversation runs (a reply was sent before).
        bool hasThread = false;
        bool canReply = false;
    };

    AssistantAnswerScene(Scheduler& scheduler, QWidget* parent);

    void showAnswer(const AssistantScenes::Answer& shown, const Context& context);
    void showCountdown(const AssistantScenes::Countdown& countdown);
    // Clicks the answer's prominent button, if one is enabled.
    void pressProminent();

    OrlaGlow* glow() const { return m_glow; }
    BrandTextEditor* replyEditor() const { return m_replyEditor; }
    QList<BrandButton*> buttons() const { return m_buttons; }
    CountdownDigits* countdownDigits() const { return m_countdownTime; }

Q_SIGNALS:
    void replyEdited(const QString& text);
    void actionChosen(AssistantScenes::Action action);

private:
    void rebuildButtons(const AssistantScenes::Answer& shown, const Context& context);

    Scheduler& m_scheduler;
    OrlaGlow* m_glow = nullptr;
    QLabel* m_eyebrow = nullptr;
    QLabel* m_headline = nullptr;
    QWidget* m_countdown = nullptr;
    CountdownDigits* m_countdownTime = nullptr;
    QLabel* m_countdownLine = nullptr;
    QLabel* m_closingNote = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_replyBox = nullptr;
    BrandTextEditor* m_replyEditor = nullptr;
    QLabel* m_replyWarning = nullptr;
    std::function<void(const QString&)> m_replyWarningLine;
    QHBoxLayout* m_buttonRow = nullptr;
    QList<BrandButton*> m_buttons;
    QList<AssistantScenes::Button> m_shownButtons;
};

} // namespace kestravin
