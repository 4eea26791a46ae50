// The assistant window's request: what the form asks for, sent to the
// request service with the conversation so far.
#include "app/views/assistant/DesktopAIView.h"

#include "app/models/OrlaConversation.h"
#include "app/views/assistant/AssistantPort.h"

using namespace Qt::StringLiterals;

namespace kestravin {

void DesktopAIView::send()
{
    if (!canSend()) {
        return;
    }
    clearConversation();
    m_target = AssistantForm::target(m_formPage->fields());
    submit(m_formPage->reason().trimmed());
}

void DesktopAIView::submit(const QString& shown)
{
    if (!m_target) {
        return;
    }
    m_sent = Sent { m_target->what, m_target->minutes, shown };
    const QString justification = OrlaConversation::reason(m_target->original, m_thread);
    // The view reads the outcome from the service's state, not from the call.
    if (m_target->link) {
        m_services.port->requestURL(m_target->url, justification, m_target->minutes);
    } else {
        m_services.port->request(m_target->platform, justification, m_target->minutes);
    }
    refresh();
}

} // namespace kestravin
