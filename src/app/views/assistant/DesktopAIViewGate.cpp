// The assistant window's gate: no linked account, or no focus running.
#include "app/views/assistant/DesktopAIView.h"

#include "app/views/assistant/AssistantPort.h"
#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/Firefly.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;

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
    m_connect = new BrandButton(u"Conectar minha conta"_s, true, card);
    // While the browser's confirmation is awaited the same button gives the
    // sign-in up; the wait itself is said beside it, in readable ink.
    connect(m_connect, &QAbstractButton::clicked, this, [this] {
        if (m_services.port->connecting()) {
            m_services.port->cancelConnect();
        } else {
            m_services.port->connectAccount();
        }
    });
    // Free, nothing waits for an answer: the window says so and closes.
    m_gateClose = new BrandButton(u"Fechar"_s, true, card);
    m_gateClose->setAccessibleName(m_gateClose->text());
    connect(m_gateClose, &QAbstractButton::clicked, this, [this] {
        if (m_services.closeWindow) {
            m_services.closeWindow();
        }
    });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_connect);
    buttonRow->addWidget(m_gateClose);
    m_waiting = textLabel(u"Aguardando confirmação no navegador…"_s, 13, QFont::Normal, Tone::muted, card);
    buttonRow->addWidget(m_waiting);
    buttonRow->addStretch();
    stack->addLayout(buttonRow);
    m_code = textLabel({}, 20, QFont::DemiBold, Tone::ink, card, BrandFonts::Design::Monospaced);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(m_code);
    column->addWidget(card);
    column->addStretch(1);
    return page;
}

void DesktopAIView::refreshGate()
{
    const AssistantPort& port = *m_services.port;
    if (port.hasSession()) {
        m_gateTitle->setText(u"Você está livre agora."_s);
        m_gateDetail->setText(u"A Orla entra durante um foco, quando algo que você precisa ficou bloqueado. Fora do "
                              u"foco, nada precisa ser liberado."_s);
        m_connect->setVisible(false);
        m_waiting->setVisible(false);
        m_code->setVisible(false);
        m_gateClose->setVisible(true);
        return;
    }
    m_gateClose->setVisible(false);
    m_gateTitle->setText(u"Conecte sua conta para pedir à Orla."_s);
    m_gateDetail->setText(port.accountMessage());
    m_gateDetail->setVisible(!port.accountMessage().isEmpty());
    m_connect->setVisible(true);
    m_connect->setText(port.connecting() ? u"Cancelar"_s : u"Conectar minha conta"_s);
    m_connect->setAccessibleName(port.connecting() ? u"Cancelar a conexão"_s : m_connect->text());
    m_connect->setProminent(!port.connecting());
    m_waiting->setVisible(port.connecting());
    m_code->setText(port.code());
    m_code->setAccessibleName(port.code());
    m_code->setVisible(!port.code().isEmpty());
}

} // namespace kestravin
