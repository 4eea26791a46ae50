#include "app/platform/DesktopSession.h"
#include "app/platform/PrivateFolder.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/analytics/ProductAnalytics.h"
#include "app/services/update/BundleUpdateDriver.h"
#include "app/services/update/InstallLocation.h"
#include "app/shell/AppServices.h"
#include "app/shell/AppShell.h"
#include "app/shell/LiveShellServices.h"
#include "app/shell/MoveOffer.h"
#include "app/shell/QtPlatformChoice.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TerminationSignals.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

Q_LOGGING_CATEGORY(lcMain, "com.kestravin.app")

// The executables that are Kestravin: this one, the installed application and
// the portable bundle in its place in the home.
QStringList kestravinPrograms()
{
    return { u"/proc/self/exe"_s, QStringLiteral(KESTRAVIN_INSTALLED_PROGRAM),
        InstallLocation::destination(InstallLocation::currentEnvironment()) + u'/'
            + InstallLocation::executableName.toString() };
}

// A program that is not Kestravin holds the application's name (any program
// of the person's may take it first): this start says what holds it, in the
// log and on the desktop, and ends with a failure instead of handing itself
// over to it.
int refuseForeignHolder(QDBusConnection bus, const SingleInstance::Holder& holder)
{
    const QString program
        = holder.executable.isEmpty() ? u"um programa que não se deixa identificar"_s : holder.executable;
    qCCritical(lcMain,
        "kestravin: com.kestravin.app is held by process %lld (%s), which is not Kestravin: this start "
        "does not hand itself over to it",
        holder.pid, holder.executable.isEmpty() ? "its executable cannot be read" : qPrintable(holder.executable));
    QDBusMessage notify = QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s,
        u"/org/freedesktop/Notifications"_s, u"org.freedesktop.Notifications"_s, u"Notify"_s);
    notify << u"Kestravin"_s << uint(0) << u"com.kestravin.app"_s << u"O Kestravin não abriu"_s
           << u"Outro programa ocupa o nome do Kestravin nesta sessão: %1 (processo %2). Feche esse programa e abra o "
              u"Kestravin de novo."_s.arg(program, QString::number(holder.pid))
           << QStringList() << QVariantMap { { u"urgency"_s, QVariant::fromValue(uchar(2)) } } << -1;
    bus.call(notify, QDBus::Block, 3000);
    return 1;
}

// A run that ended a moment ago (killed, or crashed) holds the name until the
// bus notices, which a busy machine can put off for seconds: this start waits
// for it and takes the name, rather than call that run another program. A
// connection that still answers is not such a run, whatever became of the
// process the bus names (a program may end it and keep the connection in
// another): it is refused at once.
SingleInstance::Holder awaitEndingHolder(QDBusConnection bus, SingleInstance& instance, SingleInstance::Holder holder)
{
    constexpr qint64 endingHolderMs = 30000;
    // A bus that noticed the end answers a call to the connection at once
    // with an error; a call is never left waiting longer than this.
    constexpr int answerMs = 1000;
    const auto answers = [&] {
        if (!holder.ending || !SingleInstance::holderAnswers(bus, answerMs)) {
            return false;
        }
        qCInfo(lcMain,
            "kestravin: com.kestravin.app is held by process %lld, which has ended or is ending, but its "
            "connection still answers: not a run that was killed",
            holder.pid);
        return true;
    };
    if (answers()) {
        return holder;
    }
    if (holder.ending) {
        qCInfo(lcMain,
            "kestravin: com.kestravin.app is held by process %lld, which is ending; waiting for the bus to "
            "let it go",
            holder.pid);
    }
    QElapsedTimer waited;
    waited.start();
    while (holder.ending && waited.elapsed() < endingHolderMs) {
        QThread::msleep(50);
        if (instance.claim()) {
            break;
        }
        holder = SingleInstance::holder(bus, kestravinPrograms());
        if (answers()) {
            break;
        }
    }
    return holder;
}

} // namespace

int main(int argc, char** argv)
{
    // The desktop is read once; everything that depends on it takes it.
    const DesktopSession desktop = DesktopSession::detect(QProcessEnvironment::systemEnvironment());
    if (const auto platform = chooseQtPlatform(desktop)) {
        qputenv("QT_QPA_PLATFORM", *platform);
    }
    QApplication app(argc, argv);
    qCInfo(lcMain, "kestravin: Qt platform %s", qPrintable(QGuiApplication::platformName()));
    QApplication::setOrganizationName(u"Kestravin"_s);
    QApplication::setApplicationName(u"Kestravin"_s);
    PrivateFolder::makeSettingsFolder();
    QApplication::setApplicationVersion(QStringLiteral(KESTRAVIN_VERSION));
    QApplication::setDesktopFileName(u"com.kestravin.app"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    installAppServices(desktop);

    const QStringList arguments = app.arguments().mid(1);
    QDBusConnection session = QDBusConnection::sessionBus();

    // A bundle opened from a removable or temporary place only offers to move
    // itself. It does this before the single-instance check: an installed
    // copy that runs is asked to quit, not handed this start.
    if (const auto bundle = InstallLocation::runningBundle();
        bundle && InstallLocation::needsMove(*bundle, InstallLocation::currentEnvironment())) {
        LiveMoveServices move(session);
        InstallLocation::offerMove(*bundle, InstallLocation::currentEnvironment(), move);
        return 0;
    }

    SingleInstance instance(session);
    if (session.isConnected() && !instance.claim()) {
        const SingleInstance::Holder holder
            = awaitEndingHolder(session, instance, SingleInstance::holder(session, kestravinPrograms()));
        // The holder may have just left: the name is then this start's.
        if (instance.isClaimed() || (holder.pid == 0 && instance.claim())) {
            qCInfo(lcMain, "kestravin: com.kestravin.app was let go while starting; this start holds it");
        } else if (!holder.kestravin) {
            return refuseForeignHolder(session, holder);
        }
    }
    if (session.isConnected() && !instance.isClaimed()) {
        QString error;
        if (SingleInstance::handOver(session, arguments, &error)) {
            return 0;
        }
        qCCritical(
            lcMain, "kestravin: another instance holds com.kestravin.app but did not answer: %s", qPrintable(error));
        return 1;
    }
    if (!session.isConnected()) {
        qCWarning(lcMain, "kestravin: no session bus; running without the tray watcher and single instance");
    }

    const auto accountUserId = []() -> std::optional<QString> {
        const auto& snapshot = DesktopAccountService::shared().snapshot();
        if (!snapshot || snapshot->user.id.isEmpty()) {
            return std::nullopt;
        }
        return snapshot->user.id;
    };
    ProductAnalytics::configure(
        { ProductAnalytics::configuredCaptureBase(), accountUserId, QApplication::applicationVersion() });

    // The updater's relaunch lets the name go so that the new process takes it.
    BundleUpdateDriver::setInstanceHandOff([&instance] { instance.release(); }, [&instance] { instance.claim(); });
    QObject::connect(&instance, &SingleInstance::quitRequested, &app, [] { QCoreApplication::quit(); });

    LiveShellServices services(session);
    AppShell shell(services, Scheduler::system());
    QObject::connect(&instance, &SingleInstance::activateRequested, &shell, &AppShell::reopen);
    QObject::connect(&instance, &SingleInstance::openRequested, &shell, &AppShell::openUrls);

    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, [] { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell, &AppShell::terminate);

    shell.start();
    if (!arguments.isEmpty()) {
        // Started by the desktop for a link: answer it as a running one would.
        shell.openUrls(arguments);
    }
    return QApplication::exec();
}
