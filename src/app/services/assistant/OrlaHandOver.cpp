/*
 * Reads the blocked sites at the moment of asking, lets the service turn the page into a form
 * choice and link, and shows the window between them.
 */
#include "app/services/assistant/OrlaHandOver.h"

namespace kestravin {

OrlaHandOver::OrlaHandOver(Inputs inputs) : m_inputs(std::move(inputs))
{
}

void OrlaHandOver::operator()(const QString& host, const QString& address) const
{
    const QStringList blocked = m_inputs.blockedSites ? m_inputs.blockedSites() : QStringList();
    m_inputs.service().receiveHandOver(DesktopAIService::handOver(host, address, blocked), [this] {
        if (m_inputs.showWindow) {
            m_inputs.showWindow();
        }
    });
}

} // namespace kestravin
