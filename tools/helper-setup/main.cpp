// Writes the Debian package's daemon setup program and the uninstall script it
// runs, made by the same code as the application's own scripts:
//   kestravin-helper-setup-gen SETUP_FILE UNINSTALL_FILE
#include "app/services/daemon/HelperInstaller.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

bool writeText(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8() + '\n') < 0 || !file.commit()) {
        std::fprintf(stderr, "kestravin-helper-setup-gen: cannot write %s: %s\n", qPrintable(path),
            qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: kestravin-helper-setup-gen SETUP_FILE UNINSTALL_FILE\n");
        return 2;
    }
    return writeText(arguments.at(0), HelperInstaller::createSetupProgram())
            && writeText(arguments.at(1), HelperInstaller::createUninstallScript())
        ? 0
        : 1;
}
