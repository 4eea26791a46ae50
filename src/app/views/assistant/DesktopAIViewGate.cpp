// The assistant window's gate: no linked account, or no focus running.
#include "app/views/assistant/DesktopAIView.h"

#include "app/views/assistant/AssistantPort.h"
#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/Firefly.h"
#include "app/views/brand/LinkCodePanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;

// The header is built by both the form and the gate; each gets its own copy.
QWidget* DesktopAIView::makeHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* mascot = new Firefly(64, header);
    // It flies to the scenes and back; its place stays while it is away.
    QSizePolicy keep = mascot->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    mascot->setSizePolicy(keep);
    // makeForm looks the mascot up by this name, so the two must stay the same.
    mascot->setObjectName(u"headerMascot"_s);
    row->addWidget(mascot);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(textLabel(
        u"O que você precisa para seguir?"_s, 22, QFont::DemiBold, Tone::ink, header, BrandFonts::Design::Rounded));
    texts->addWidget(textLabel(u"A Orla avalia seu pedido e libera só o necessário, por pouco tempo."_s, 13,
        QFont::Normal, Tone::muted, header));
    row->addLayout(texts, 1);
    return header;
}

QWidget* DesktopAIView::makeGate()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(makeHeader(page));
    auto* card = new NoticeCard(page);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(10);
    m_gateTitle = textLabel({}, 15, QFont::DemiBold, Tone::ink, card);
    m_gateDetail = textLabel({}, 13, QFont::Normal, Tone::muted, card);
    stack->addWidget(m_gateTitle);
    stack->addWidget(m_gateDetail);
    // The wait for the browser as the account page shows it too: the code,
    // the wait under it, then the button, which gives the sign-in up meanwhile.
    m_linkWait = new LinkCodePanel(card);
    // The panel's button toggles: while an account link is in progress it cancels it, otherwise it
    // starts one.
    m_connect = m_linkWait->button();
    connect(m_connect, &QAbstractButton::clicked, this, [this] {
        if (m_services.port->connecting()) {
            m_services.port->cancelConnect();
        } else {
            m_services.port->connectAccount();
        }
    });
    m_waiting = m_linkWait->waitingLabel();
    m_waiting->setFont(BrandFonts::font(13));
    setTone(m_waiting, Tone::muted);
    m_code = m_linkWait->codeLabel();
    m_code->setFont(BrandFonts::font(20, QFont::DemiBold, BrandFonts::Design::Monospaced));
    setTone(m_code, Tone::ink);
    stack->addWidget(m_linkWait);
    // Free, nothing waits for an answer: the window says so and closes.
    m_gateClose = new BrandButton(u"Fechar"_s, true, card);
    // The accessible name is copied from the button's text.
    m_gateClose->setAccessibleName(m_gateClose->text());
    connect(m_gateClose, &QAbstractButton::clicked, this, [this] {
        if (m_services.closeWindow) {
            m_services.closeWindow();
        }
    });
    auto* closeRow = new QHBoxLayout;
    closeRow->addWidget(m_gateClose);
    closeRow->addStretch();
    stack->addLayout(closeRow);
    column->addWidget(card);
    column->addStretch(1);
    return page;
}

// With a session the gate says no focus is running and offers only Fechar. Without one it shows
// the link wait, the account message and the button that links or cancels.
void DesktopAIView::refreshGate()
{
    const AssistantPort& port = *m_services.port;
    if (port.hasSession()) {
        m_gateTitle->setText(u"Você está livre agora."_s);
        m_gateDetail->setText(u"A Orla entra durante um foco, quando algo que você precisa ficou bloqueado. Fora do "
                              u"foco, nada precisa ser liberado."_s);
        m_linkWait->setVisible(false);
        m_gateClose->setVisible(true);
        return;
    }
    // Fechar is hidden here, so the signed-out gate offers only linking.
    m_gateClose->setVisible(false);
    m_gateTitle->setText(u"Conecte sua conta para pedir à Orla."_s);
    m_gateDetail->setText(port.accountMessage());
    // An empty account message hides the detail line.
    m_gateDetail->setVisible(!port.accountMessage().isEmpty());
    m_linkWait->setVisible(true);
    // The panel switches between idle and waiting from the port's connecting flag and the code.
    m_linkWait->setState(port.connecting(), port.code());
}

} // namespace kestravin
