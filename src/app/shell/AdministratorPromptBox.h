#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace kestravin {

// The administrator prompt where pkexec's own dialog cannot show it: a box
// with the prompt before the system's authentication, "Continuar" (the
// default) to go on to it and "Cancelar" to stop there.
std::unique_ptr<QMessageBox> administratorPromptBox(const QString& prompt, QWidget* parent = nullptr);

// Shows the box and answers whether the person chose to go on.
bool confirmBeforeAuthentication(const QString& prompt, QWidget* parent = nullptr);

} // namespace kestravin
