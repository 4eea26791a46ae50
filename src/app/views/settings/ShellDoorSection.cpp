/*
 * Turns a ShellDoor status into the sentence and enable button shown on the permission page.
 * sentenceFor picks its text first by the door's kind and then by its state, appending
 * DesktopLimitsText's account of what is seen without the door. canOpen decides whether the enable
 * button shows. The widget receives status and open as injected functions, so it can be driven
 * without a real door. present() is the single path that updates the label, the button and the
 * widget's visibility; it runs from refresh() and after the button is clicked.
 */
#include "ShellDoorSection.h"

#include "app/platform/DesktopSupport.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/shared/DesktopLimitsText.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

QString ShellDoorSection::sentenceFor(const ShellDoor::Status& status, FrontAppSource::Reaches reachWithoutDoor)
{
    const QString& desktop = status.desktop;
    // The trailing period lets each following sentence start with its own leading space.
    const QString seen = DesktopLimitsText::seenWithoutDoor(reachWithoutDoor) + u'.';
    switch (status.kind) {
    case ShellDoor::Kind::none:
        return {};
    // A KWin script has only two outcomes: open, or any other state, which is read as rejected by
    // KWin.
    case ShellDoor::Kind::kwinScript:
        if (status.state == ShellDoor::State::open) {
            return u"%1: o Kestravin acompanha as janelas por um script do KWin. Os apps bloqueados são minimizados "
                   u"e cobertos pelo painel."_s.arg(desktop);
        }
        return u"%1: o KWin não aceitou o script do Kestravin, e "_s.arg(desktop) + seen
            + u" Verifique se os scripts do KWin estão permitidos e abra o Kestravin de novo."_s;
    case ShellDoor::Kind::gnomeExtension:
        // The GNOME extension falls through to the state switch below; a kind of none has already
        // returned an empty sentence.
        break;
    }
    switch (status.state) {
    case ShellDoor::State::open:
        return u"%1: a extensão do Kestravin está ativa. Os apps bloqueados são minimizados e cobertos pelo "
               u"painel."_s.arg(desktop);
    case ShellDoor::State::openFromNextLogin:
        return u"%1: a extensão do Kestravin está ativada e passa a funcionar no próximo login (o GNOME só carrega "
               u"extensões ao entrar na sessão). Até lá, "_s.arg(desktop)
            + seen;
    case ShellDoor::State::failed:
        // With an error "x" the text reads "…extensão do Kestravin (x), e …"; an empty error
        // leaves out the parentheses.
        return u"%1: o GNOME não conseguiu carregar a extensão do Kestravin%2, e "_s.arg(
                   desktop, status.error.isEmpty() ? QString() : u" ("_s + status.error + u')')
            + seen + u" Atualize o Kestravin ou o GNOME."_s;
    case ShellDoor::State::shut:
    // Shut and absent reach the closing sentence, which asks the person to turn the extension on.
    case ShellDoor::State::absent:
        break;
    }
    return u"%1: sem a extensão do Kestravin, "_s.arg(desktop) + seen
        + u" Ative a extensão; se for pedido, saia e entre de novo na sessão."_s;
}

bool ShellDoorSection::canOpen(const ShellDoor::Status& status)
{
    // The button shows only for these two states; a failed extension or one waiting for the next
    // login gets text alone.
    return status.kind == ShellDoor::Kind::gnomeExtension
        && (status.state == ShellDoor::State::shut || status.state == ShellDoor::State::absent);
}

ShellDoorSection::Services ShellDoorSection::Services::shared()
{
    return of(ShellDoor::shared());
}

ShellDoorSection::Services ShellDoorSection::Services::of(ShellDoor& door)
{
    // Both lambdas capture the door by reference, so the door must outlive every Services and
    // section built from it.
    return { [&door] { return door.status(); }, [&door] { return door.open(); } };
}

ShellDoorSection::ShellDoorSection(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    setAccessibleName(u"Apps bloqueados nesta área de trabalho"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    m_sentence = plainLabel({}, this);
    m_sentence->setFont(BrandFonts::font(12, QFont::Normal));
    m_sentence->setWordWrap(true);
    m_sentence->setAccessibleDescription(u"Apps bloqueados nesta área de trabalho"_s);
    m_enable = new BrandButton(u"Ativar a extensão do Kestravin"_s, false, this);
    m_enable->setAccessibleName(u"Ativar a extensão do Kestravin"_s);
    column->addWidget(m_sentence);
    column->addWidget(m_enable, 0, Qt::AlignLeft);
    connect(m_enable, &QAbstractButton::clicked, this, [this] {
        // The button stays disabled while open() runs; present() re-enables it with the status
        // that open() returns.
        m_enable->setEnabled(false);
        present(m_services.open());
    });
    // Fills the label and sets visibility during construction, so a desktop without a door starts
    // with the section hidden.
    refresh();
}

QString ShellDoorSection::sentence() const
{
    return m_sentence->text();
}

void ShellDoorSection::refresh()
{
    present(m_services.status());
}

void ShellDoorSection::present(const ShellDoor::Status& status)
{
    m_sentence->setText(sentenceFor(status, DesktopSupport::current().reachWithoutDoor));
    m_enable->setVisible(canOpen(status));
    m_enable->setEnabled(true);
    // Hides the whole section when there is no door, which matches the empty sentence in that
    // case.
    setVisible(status.kind != ShellDoor::Kind::none);
}

} // namespace kestravin
