#include "app/views/assistant/AssistantGateScene.h"

#include "app/views/assistant/AssistantPort.h"
#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/LinkCodePanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;

AssistantGateScene::AssistantGateScene(
    AssistantPort& port, std::function<void()> closeWindow, QWidget* header, QWidget* parent)
    : QWidget(parent), m_port(port), m_closeWindow(std::move(closeWindow))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(header);
    auto* card = new NoticeCard(this);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(10);
    m_title = textLabel({}, 15, QFont::DemiBold, Tone::ink, card);
    m_detail = textLabel({}, 13, QFont::Normal, Tone::muted, card);
    stack->addWidget(m_title);
    stack->addWidget(m_detail);
    // The wait for the browser as the account page shows it too: the code,
    // the wait under it, then the button, which gives the sign-in up meanwhile.
    m_linkWait = new LinkCodePanel(card);
    connect(m_linkWait->button(), &QAbstractButton::clicked, this, [this] {
        if (m_port.connecting()) {
            m_port.cancelConnect();
        } else {
            m_port.connectAccount();
        }
    });
    QLabel* waiting = m_linkWait->waitingLabel();
    waiting->setFont(BrandFonts::font(13));
    setTone(waiting, Tone::muted);
    QLabel* code = m_linkWait->codeLabel();
    code->setFont(BrandFonts::font(20, QFont::DemiBold, BrandFonts::Design::Monospaced));
    setTone(code, Tone::ink);
    stack->addWidget(m_linkWait);
    // Free, nothing waits for an answer: the window says so and closes.
    m_close = new BrandButton(u"Fechar"_s, true, card);
    m_close->setAccessibleName(m_close->text());
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_closeWindow) {
            m_closeWindow();
        }
    });
    // The card's one action stands at the right, where every dialog of the
    // application puts its default button.
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(m_close);
    stack->addLayout(closeRow);
    column->addWidget(card);
    column->addStretch(1);
}

void AssistantGateScene::refresh()
{
    if (m_port.hasSession()) {
        m_title->setText(u"Você está livre agora."_s);
        m_detail->setText(u"A Orla entra durante um foco, quando algo que você precisa ficou bloqueado. Fora do "
                          u"foco, nada precisa ser liberado."_s);
        m_detail->setVisible(true);
        m_linkWait->setVisible(false);
        m_close->setVisible(true);
        return;
    }
    m_close->setVisible(false);
    m_title->setText(u"Conecte sua conta para pedir à Orla."_s);
    m_detail->setText(m_port.accountMessage());
    m_detail->setVisible(!m_port.accountMessage().isEmpty());
    m_linkWait->setVisible(true);
    m_linkWait->setState(m_port.connecting(), m_port.code());
}

} // namespace kestravin
