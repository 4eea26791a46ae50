/*
 * Shows a linking code, a waiting sentence and one button, all switched together by setState. Idle
 * shows only the prominent connect button; connecting turns it into a plain cancel button and
 * shows the waiting sentence, and the code label appears whenever a code is given.
 */
#include "app/views/brand/LinkCodePanel.h"

#include "app/views/brand/BrandButton.h"
#include "app/views/brand/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

const QString LinkCodePanel::waitingText = u"Aguardando você confirmar este código no navegador…"_s;

LinkCodePanel::LinkCodePanel(QWidget* parent)
    : QWidget(parent),
      m_code(plainLabel(QString(), this)),
      m_waiting(plainLabel(waitingText, this)),
      m_button(new BrandButton(u"Conectar minha conta"_s, true, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Selectable by mouse and keyboard so the code can be copied.
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_code);
    m_waiting->setWordWrap(true);
    column->addWidget(m_waiting);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    actions->addWidget(m_button);
    actions->addStretch();
    column->addLayout(actions);
    // Starts idle with no code shown.
    setState(false, {});
}

void LinkCodePanel::setState(bool connecting, const QString& code)
{
    m_button->setText(connecting ? u"Cancelar"_s : u"Conectar minha conta"_s);
    // While connecting the accessible name is fuller than the visible label; otherwise it matches
    // the text.
    m_button->setAccessibleName(connecting ? u"Cancelar a conexão"_s : m_button->text());
    m_button->setProminent(!connecting);
    m_waiting->setVisible(connecting);
    m_code->setText(code);
    m_code->setAccessibleName(code.isEmpty() ? QString() : u"Código "_s + code);
    // Visibility follows the code, not the state, so connecting with an empty code shows the
    // waiting sentence alone.
    m_code->setVisible(!code.isEmpty());
}

} // namespace kestravin
