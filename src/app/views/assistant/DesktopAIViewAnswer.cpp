// The assistant window's answer as the view drives it (the scene itself is
// AssistantAnswerScene): the clarifying conversation, the answer's actions
// and the close after an allowed request.
#include "app/views/assistant/DesktopAIView.h"

#include "app/models/OrlaConversation.h"
#include "app/platform/Clock.h"
#include "app/platform/Scheduler.h"
#include "app/views/assistant/AssistantPort.h"
#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/assistant/CountdownDigits.h"
#include "app/views/assistant/OrlaGlow.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandTextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;
using AssistantScenes::Action;

// Reads the answer once and hands the answer page five things: the form's reason, the reply being
// typed, and a length warning for that reply only when the answer asks a clarifying question. It
// also passes whether a conversation has begun and whether a reply can be sent now. The countdown
// and colours are then redone, so every refresh of the page also recolours it.
void DesktopAIView::refreshAnswer()
{
    const AssistantScenes::Answer shown = answer();
    const bool clarifies = shown.clarifies();
    m_answerPage->showAnswer(shown,
        { m_formPage->reason(), m_reply, clarifies ? AssistantForm::replyWarning(replyLimits()) : std::nullopt,
            !m_thread.isEmpty(), canReply() });
    refreshCountdown();
    applyColors();
}

void DesktopAIView::refreshCountdown()
{
    const AssistantScenes::Answer shown = answer();
    // The countdown is drawn only for an allowed answer; any other answer leaves it untouched
    // here.
    if (!shown.allowed()) {
        return;
    }
    // The countdown is computed from the end of access and the clock's time now, together with
    // what was sent (none before the first send), whether the window will close on its own and the
    // current time zone.
    m_answerPage->showCountdown(AssistantScenes::countdown(*shown.accessUntil, m_services.clock->now(),
        m_sent ? std::optional(m_sent->what) : std::nullopt, closesItself(), m_services.timeZone.current()));
}

void DesktopAIView::sendReply()
{
    if (!canReply()) {
        return;
    }
    // The reply is trimmed once and used for both the thread and the request. The thread pairs the
    // service's current message, the question, with this answer, so OrlaConversation::reason sees
    // the exchange in order.
    const QString answerText = m_reply.trimmed();
    m_thread.append({ m_services.port->message(), answerText });
    // Both the stored reply and the editor are emptied, so the next refresh cannot put the sent
    // text back.
    m_reply.clear();
    m_answerPage->replyEditor()->setText(QString());
    submit(answerText);
}

void DesktopAIView::runAction(Action action)
{
    switch (action) {
    case Action::changeRequest:
        // A changed request drops the conversation but keeps the form's reason for editing; a new
        // request also clears that reason.
        clearConversation();
        m_services.port->startOver();
        break;
    case Action::reply:
        sendReply();
        break;
    case Action::retry:
        // With a conversation going, retry resubmits the last shown reason, and the thread goes
        // with it; before any send that reason is empty. With no thread the service simply starts
        // over.
        if (!m_thread.isEmpty()) {
            submit(m_sent ? m_sent->reason : QString());
        } else {
            m_services.port->startOver();
        }
        break;
    case Action::newRequest:
        m_formPage->clearReason();
        clearConversation();
        m_services.port->startOver();
        break;
    case Action::close:
        if (m_services.closeWindow) {
            m_services.closeWindow();
        }
        break;
    }
    // Every action, close included, ends in a full refresh.
    refresh();
}

void DesktopAIView::followAccessUntil()
{
    const AssistantPort& port = *m_services.port;
    const std::optional<QDateTime> until = port.accessUntil();
    // Only an applied allow counts: while the grant is still awaited (busy)
    // the request may yet fail, and its failure must stay on screen.
    const bool applied = !port.busy() && !port.applyFailed();
    // Nothing to do when the end of access and the applied state match what was last recorded, so
    // repeated refreshes do not restart the close wait. m_accessFollowed marks that a state has
    // been recorded at all.
    if (m_accessFollowed && until == m_followedAccessUntil && applied == m_followedApplied) {
        return;
    }
    m_accessFollowed = true;
    m_followedAccessUntil = until;
    m_followedApplied = applied;
    // A new end of access restarts the wait; the window closes 4 s after the last change.
    m_closeTimer.reset();
    // A close is scheduled only when all of these hold: the allow is applied, the window closes
    // itself, the decision is "allow", and the end of access lies in the future. For example,
    // access until 10:00 seen at 10:01 schedules nothing.
    if (!applied || !closesItself() || port.decision() != u"allow"_s || !until || *until <= m_services.clock->now()) {
        return;
    }
    // After 4 s the port is read again, and the window closes only if the same allow with the same
    // remembered end is still applied. A new request that makes the port busy in between keeps the
    // window open.
    m_closeTimer = m_services.scheduler->startTimer(std::chrono::seconds(4), false, [this, remembered = *until] {
        const AssistantPort& now = *m_services.port;
        if (now.decision() == u"allow"_s && now.accessUntil() == remembered && !now.busy() && !now.applyFailed()
            && m_services.closeWindow) {
            m_services.closeWindow();
        }
    });
}

} // namespace kestravin
