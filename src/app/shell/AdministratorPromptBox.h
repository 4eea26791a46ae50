#pragma once

#include "app/models/AdministratorPrompt.h"

#include <memory>

class QWidget;

namespace kestravin {

class BrandDialog;

// The administrator prompt where pkexec's own dialog cannot show it: the
// application's dialog with the prompt's title and text before the system's
// authentication, "Continuar" to go on to it and "Cancelar" to stop there.
// "Continuar" is the default, except before a removal, where "Cancelar" is.
std::unique_ptr<BrandDialog> administratorPromptBox(const AdministratorPrompt& prompt, QWidget* parent = nullptr);

// Shows the dialog and answers whether the person chose to go on.
bool confirmBeforeAuthentication(const AdministratorPrompt& prompt, QWidget* parent = nullptr);

} // namespace kestravin
