/*
 * Builds the dialogs that offer to move the application and report a failed move, and implements
 * MoveServices with them. It uses the session bus to ask other instances to quit, a detached
 * process to start the moved copy, and the desktop's URL handler to open a folder. The dialogs run
 * modally through exec, so each call blocks until the person answers.
 */
#include "app/shell/MoveOffer.h"

#include "app/shell/SingleInstance.h"
#include "app/views/brand/BrandDialog.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcMove, "com.kestravin.app.InstallLocation")

} // namespace

// Reject is the quit button and accept the move button, which is also the default.
std::unique_ptr<BrandDialog> moveOfferBox()
{
    auto box = std::make_unique<BrandDialog>();
    box->setTitle(InstallLocation::moveTitle);
    box->setText(InstallLocation::moveText);
    box->addButton(InstallLocation::quitButton, BrandDialog::Role::reject);
    box->addButton(InstallLocation::moveButton, BrandDialog::Role::accept, true);
    return box;
}

// An empty reason falls back to the generic failure text.
std::unique_ptr<BrandDialog> moveFailureBox(const QString& reason)
{
    auto box = std::make_unique<BrandDialog>();
    box->setTitle(InstallLocation::failureTitle);
    // The reason carries its own advice.
    box->setText(reason.isEmpty() ? InstallLocation::failureText : reason);
    box->addButton(u"OK"_s, BrandDialog::Role::accept, true);
    return box;
}

LiveMoveServices::LiveMoveServices(QDBusConnection sessionBus) : m_bus(std::move(sessionBus))
{
}

bool LiveMoveServices::askToMove()
{
    const auto box = moveOfferBox();
    box->activateWindow();
    box->raise();
    box->exec();
    // Closing the dialog without a button leaves clickedButton null, which counts as declining.
    return box->clickedButton() && box->roleOf(box->clickedButton()) == BrandDialog::Role::accept;
}

bool LiveMoveServices::quitOtherInstances(std::chrono::milliseconds limit)
{
    const QString name = SingleInstance::serviceName.toString();
    // Without a bus connection, or with no instance registered under the service name, there is
    // nothing to wait for and the call succeeds at once.
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(name)) {
        return true;
    }
    SingleInstance::askToQuit(m_bus);
    QDeadlineTimer deadline(limit);
    // Polls until the other instance drops its name or the deadline passes. With a 2000 ms limit
    // there are roughly 2000 / (20 ms + up to 50 ms of events) checks before giving up.
    while (m_bus.interface()->isServiceRegistered(name)) {
        if (deadline.hasExpired()) {
            qCWarning(lcMove, "InstallLocation: another instance is still running");
            return false;
        }
        // The bus answers through the event loop; nothing else of the
        // application runs while the move is offered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Sleeps briefly between checks so the poll does not spin.
        QThread::msleep(20);
    }
    return true;
}

bool LiveMoveServices::launch(const QString& program, QString* error)
{
    QProcess process;
    process.setProgram(program);
    // Starts the copy in its own folder and detached, so it keeps running after this process ends.
    process.setWorkingDirectory(QFileInfo(program).path());
    if (!process.startDetached()) {
        *error = process.errorString();
        return false;
    }
    return true;
}

void LiveMoveServices::showMoveFailure(const QString& reason)
{
    moveFailureBox(reason)->exec();
}

void LiveMoveServices::openFolder(const QString& path)
{
    // A local folder URL makes the desktop open that folder in its file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace kestravin
