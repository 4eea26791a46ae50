#include "app/shell/AdministratorPromptBox.h"

#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandDialog.h"

using namespace Qt::StringLiterals;

namespace kestravin {

std::unique_ptr<BrandDialog> administratorPromptBox(const AdministratorPrompt& prompt, QWidget* parent)
{
    auto box = std::make_unique<BrandDialog>(parent);
    box->setTitle(prompt.title);
    box->setText(prompt.text);
    // The default answer stands at the trailing end. Before a removal it is
    // "Cancelar": Return keeps things as they are.
    if (prompt.removes) {
        box->addButton(u"Continuar"_s, BrandDialog::Role::accept);
        box->addButton(u"Cancelar"_s, BrandDialog::Role::reject, true);
    } else {
        box->addButton(u"Cancelar"_s, BrandDialog::Role::reject);
        box->addButton(u"Continuar"_s, BrandDialog::Role::accept, true);
    }
    return box;
}

bool confirmBeforeAuthentication(const AdministratorPrompt& prompt, QWidget* parent)
{
    const std::unique_ptr<BrandDialog> box = administratorPromptBox(prompt, parent);
    box->exec();
    return box->clickedButton() && box->roleOf(box->clickedButton()) == BrandDialog::Role::accept;
}

} // namespace kestravin
