#include "app/shell/AdministratorPromptBox.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace kestravin {

std::unique_ptr<QMessageBox> administratorPromptBox(const QString& prompt, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(u"Kestravin"_s);
    box->setIcon(QMessageBox::Information);
    box->setText(prompt);
    box->setAccessibleName(u"Kestravin"_s);
    box->setAccessibleDescription(prompt);
    QPushButton* proceed = box->addButton(u"Continuar"_s, QMessageBox::AcceptRole);
    box->addButton(u"Cancelar"_s, QMessageBox::RejectRole);
    box->setDefaultButton(proceed);
    return box;
}

bool confirmBeforeAuthentication(const QString& prompt, QWidget* parent)
{
    const std::unique_ptr<QMessageBox> box = administratorPromptBox(prompt, parent);
    box->exec();
    return box->clickedButton() == box->defaultButton();
}

} // namespace kestravin
