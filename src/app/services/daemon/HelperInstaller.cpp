/*
 * Keeps the application's view of the privileged daemon (whether it is set up, answering, matching
 * in version, and whether the caller is refused) and drives its installation and removal. The
 * constructor infers an initial state from files under the system root and the registration,
 * subscribes to the connection's signals and probes the daemon; failed probes retry on the
 * scheduler a bounded number of times. Installing takes the registration route when the
 * registration bundles the daemon, waiting for the person's approval by polling, and otherwise the
 * password route: the package's setup program when the runner has one, else a generated script
 * written to a private temporary folder and run by the runner. Every setter emits its change
 * signal only on a real change, and asynchronous callbacks hold a QPointer so they do nothing once
 * the instance is gone.
 */
#include "app/services/daemon/HelperInstaller.h"

#include "app/platform/SharedInstance.h"
#include "app/services/daemon/HelperConnection.h"
#include "contract/HelperConstants.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcInstaller, "com.kestravin.app.HelperInstaller")

// The file's SHA-256 in hexadecimal; empty when it cannot be read.
QString sha256Of(const QString& path)
{
    // Empty when the file cannot be opened or read. toHex gives lowercase hexadecimal, the same
    // form sha256sum prints, which the install script compares against.
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// The first installed state comes from files on disk or the registration alone, before the bus has
// answered; checkHelperStatus then replaces it with what the daemon says.
HelperInstaller::HelperInstaller(HelperConnection& connection, DaemonRegistration& registration,
    PrivilegedRunner& runner, Clock& clock, Scheduler& scheduler, Environment environment, QObject* parent)
    : QObject(parent),
      m_connection(connection),
      m_registration(registration),
      m_runner(runner),
      m_clock(clock),
      m_scheduler(scheduler),
      m_environment(std::move(environment))
{
    m_isHelperInstalled = legacyInstalled() || m_registration.status() == DaemonRegistration::Status::enabled;
    connect(&m_connection, &HelperConnection::daemonAppeared, this, &HelperInstaller::checkHelperStatus);
    connect(&m_connection, &HelperConnection::daemonVanished, this, &HelperInstaller::checkHelperStatus);
    connect(&m_connection, &HelperConnection::callerRefused, this, [this] { setCallerRefused(true); });
    connect(&m_connection, &HelperConnection::callerAdmitted, this, [this] { setCallerRefused(false); });
    checkHelperStatus();
}

// Unit name is the service name plus ".service". The two paths are where the Debian package puts
// the daemon and its uninstall script; the setup program refers to both.
const QString HelperInstaller::unitName = HelperConstants::machServiceName + u".service"_s;
const QString HelperInstaller::packagedHelperPath = u"/usr/libexec/kestravin/"_s + HelperConstants::machServiceName;
const QString HelperInstaller::setupUninstallPath = u"/usr/libexec/kestravin/kestravin-helper-uninstall"_s;

HelperInstaller::~HelperInstaller() = default;

HelperInstaller& HelperInstaller::shared()
{
    return SharedInstance<HelperInstaller>::get();
}

// getHelperSourcePath takes the first candidate that is an executable file, so the copy beside the
// application wins. cleanPath resolves the "..": with the application in /opt/a/bin, the second
// candidate is /opt/a/libexec/kestravin/ followed by the service name.
HelperInstaller::Environment HelperInstaller::defaultEnvironment()
{
    Environment environment;
    const QString appDir = QCoreApplication::applicationDirPath();
    // Beside the application (build tree, AppImage), then the installed layout.
    environment.helperSourceCandidates = {
        appDir + u"/"_s + HelperConstants::machServiceName,
        QDir::cleanPath(appDir + u"/../libexec/kestravin/"_s + HelperConstants::machServiceName),
    };
    environment.daemonBusChosen = systemBusOverridden();
    return environment;
}

bool HelperInstaller::systemBusOverridden()
{
    // Surrounding whitespace is ignored. An unset or empty variable, or one of the two usual
    // socket addresses, counts as the machine's own bus; any other address, such as
    // unix:path=/tmp/bus, counts as chosen.
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS").trimmed();
    static const QStringList machineBus {
        u"unix:path=/run/dbus/system_bus_socket"_s,
        u"unix:path=/var/run/dbus/system_bus_socket"_s,
    };
    return !address.isEmpty() && !machineBus.contains(address);
}

QString HelperInstaller::systemPath(const QString& path) const
{
    // Plain concatenation: the path must start with '/', and an empty root leaves it unchanged.
    return m_environment.systemRoot + path;
}

bool HelperInstaller::legacyInstalled() const
{
    // Both the executable and the unit must exist; either one alone does not count.
    return QFileInfo::exists(systemPath(HelperConstants::helperInstallPath))
        && QFileInfo::exists(systemPath(HelperConstants::systemdUnitPath));
}

void HelperInstaller::setHelperInstalled(bool value)
{
    if (m_isHelperInstalled != value) {
        m_isHelperInstalled = value;
        // A failure to install or remove speaks of the state it left; once
        // the daemon comes or goes, that state is gone.
        if (m_administratorFailure) {
            m_administratorFailure.reset();
            Q_EMIT administratorFailureChanged();
        }
        Q_EMIT isHelperInstalledChanged();
    }
}

void HelperInstaller::setInstallationError(const QString& value)
{
    // QString's == treats null and empty as equal, so the second test lets a change between
    // QString() and "" still emit.
    if (m_installationError != value || m_installationError.isNull() != value.isNull()) {
        m_installationError = value;
        Q_EMIT installationErrorChanged();
    }
}

void HelperInstaller::setInstalling(bool value)
{
    if (m_isInstalling != value) {
        m_isInstalling = value;
        Q_EMIT isInstallingChanged();
    }
}

void HelperInstaller::setRemoving(bool value)
{
    if (m_isRemoving != value) {
        m_isRemoving = value;
        Q_EMIT isRemovingChanged();
    }
}

void HelperInstaller::administratorStepFinished(AdministratorOutcome::Verb verb, bool success, const QString& message)
{
    // Failures, including dismissals, are logged. A succeeded or dismissed outcome leaves no
    // failure behind, so a dismissal also clears an earlier failure; the signal fires only when
    // the stored failure differs.
    const auto kind = AdministratorOutcome::of(success, message);
    if (!success) {
        const QString what = verb == AdministratorOutcome::Verb::install ? u"install"_s : u"removal"_s;
        qCInfo(lcInstaller).noquote() << (kind == AdministratorOutcome::Kind::dismissed
                ? u"HelperInstaller: the daemon's "_s + what + u" was called off"_s
                : u"HelperInstaller: the daemon's "_s + what + u" failed: "_s
                    + (message.isEmpty() ? u"unknown error"_s : message));
    }
    std::optional<AdministratorFailure> failure;
    if (kind != AdministratorOutcome::Kind::succeeded && kind != AdministratorOutcome::Kind::dismissed) {
        failure = AdministratorFailure { kind, verb };
    }
    if (m_administratorFailure != failure) {
        m_administratorFailure = failure;
        Q_EMIT administratorFailureChanged();
    }
}

void HelperInstaller::setCapabilities(bool value)
{
    // Both capabilities follow the same value: the daemon either offers both or neither.
    if (m_supportsTemporaryAccess != value) {
        m_supportsTemporaryAccess = value;
        Q_EMIT supportsTemporaryAccessChanged();
    }
    if (m_supportsBrowserSync != value) {
        m_supportsBrowserSync = value;
        Q_EMIT supportsBrowserSyncChanged();
    }
}

void HelperInstaller::setAwaitingApproval(bool value)
{
    if (m_awaitingApproval != value) {
        m_awaitingApproval = value;
        Q_EMIT awaitingApprovalChanged();
    }
}

void HelperInstaller::setDaemonSetup(DaemonSetup value)
{
    if (m_daemonSetup != value) {
        m_daemonSetup = value;
        Q_EMIT daemonSetupChanged();
    }
}

void HelperInstaller::setCallerRefused(bool value)
{
    if (m_callerRefused != value) {
        m_callerRefused = value;
        Q_EMIT callerRefusedChanged();
    }
}

void HelperInstaller::checkHelperStatus()
{
    // A chosen bus is always probed. On the system bus, the executable alone is enough to probe.
    // With nothing installed the state is reset and no bus call is made.
    m_connection.followDaemon();
    if (m_environment.daemonBusChosen) {
        setDaemonSetup(DaemonSetup::privateBus);
    } else if (legacyInstalled() || m_registration.status() == DaemonRegistration::Status::enabled
        || QFileInfo::exists(systemPath(HelperConstants::helperInstallPath))) {
        setDaemonSetup(DaemonSetup::system);
    } else {
        setDaemonSetup(DaemonSetup::none);
        setHelperInstalled(false);
        setCapabilities(false);
        return;
    }
    QPointer<HelperInstaller> self(this);
    // The probe answers asynchronously; the QPointer makes the callback a no-op when the instance
    // was destroyed meanwhile.
    m_connection.checkHelperStatus([self](bool ok, QString message) {
        if (!self) {
            return;
        }
        self->setHelperInstalled(ok);
        if (ok) {
            self->m_rechecks = 0;
        }
        // Capabilities stay off until the version query returns exactly helperVersion; a missing
        // version (nullopt) compares unequal and keeps them off.
        self->setCapabilities(false);
        if (ok) {
            self->m_connection.getHelperVersion([self](std::optional<QString> version) {
                if (self) {
                    self->setCapabilities(version == HelperConstants::helperVersion);
                }
            });
        } else {
            // The pages say this in the person's words; the connection's
            // own (D-Bus's, in English) are kept here.
            if (message != self->m_installationError) {
                // Only a changed message is logged, so repeated rechecks with the same error do
                // not fill the log.
                qCInfo(lcInstaller).noquote() << u"HelperInstaller: the daemon does not answer: "_s + message;
            }
            self->setInstallationError(message);
            self->scheduleRecheck();
        }
    });
}

void HelperInstaller::scheduleRecheck()
{
    // At most one recheck is pending at a time, and no more than maximumRechecks run until a
    // successful probe resets the count.
    if (m_recheck && m_recheck->isActive()) {
        return;
    }
    if (m_rechecks >= maximumRechecks) {
        return;
    }
    ++m_rechecks;
    // When the timer fires the daemon may already have been reported installed by a signal; then
    // the count is reset instead of probing again.
    m_recheck = m_scheduler.startTimer(recheckDelay, false, [this] {
        m_recheck.reset();
        if (!m_isHelperInstalled) {
            checkHelperStatus();
        } else {
            m_rechecks = 0;
        }
    });
}

void HelperInstaller::installHelper(Completion asked)
{
    if (m_isInstalling) {
        // Asked from another place (the wizard, the popover, the page) while
        // the first asker's step runs: no second password.
        m_installJoiners.append(std::move(asked));
        return;
    }
    if (m_isRemoving) {
        // Install and removal never overlap: a removal in progress refuses an install at once.
        asked(false, u"A removal is in progress"_s);
        return;
    }
    QPointer<HelperInstaller> alive(this);
    // Joiners are taken out of the list before any callback runs, so a callback that asks again
    // starts a fresh install instead of joining a finished one. Once the instance is gone only the
    // first asker is told.
    Completion completion = [alive, asked](bool success, QString message) {
        const QList<Completion> joiners = alive ? std::exchange(alive->m_installJoiners, {}) : QList<Completion>();
        asked(success, message);
        for (const Completion& joiner : joiners) {
            joiner(success, message);
        }
    };
    setInstalling(true);
    setInstallationError(QString());
    if (m_administratorFailure) {
        m_administratorFailure.reset();
        Q_EMIT administratorFailureChanged();
    }
    // The approval route is tried only when the registration bundles the daemon and no
    // bundle-installed copy is on disk; when it cannot be used, the password route runs instead.
    if (m_registration.bundlesDaemon() && !legacyInstalled()) {
        if (m_registration.status() == DaemonRegistration::Status::enabled) {
            // Enabled but not answering: start the registration over.
            QPointer<HelperInstaller> self(this);
            // Reaching here while enabled means the daemon did not answer, so the registration is
            // removed first and the route taken again once unregistering completes.
            m_registration.unregisterDaemon([self, completion] {
                if (self && !self->installWithApproval(completion)) {
                    self->installWithPassword(completion);
                }
            });
            return;
        }
        if (installWithApproval(completion)) {
            return;
        }
    }
    installWithPassword(std::move(completion));
}

bool HelperInstaller::installWithApproval(Completion completion)
{
    if (m_registration.status() != DaemonRegistration::Status::enabled) {
        QString error;
        // A failed registration still waits when the status says approval is required; any other
        // failure returns false so the caller falls back to the password route.
        if (!m_registration.registerDaemon(&error)
            && m_registration.status() != DaemonRegistration::Status::requiresApproval) {
            qCInfo(lcInstaller).noquote() << u"HelperInstaller: registration failed: "_s + error;
            return false;
        }
    }
    if (m_registration.status() == DaemonRegistration::Status::enabled) {
        approved(std::move(completion));
        return true;
    }
    setAwaitingApproval(true);
    m_registration.openApprovalSettings();
    Q_EMIT approvalGuideRequested();
    const QDateTime start = m_clock.now();
    // Starting a new wait drops the previous timer, and the generation bump makes answers to
    // queries from an earlier wait be ignored.
    m_approvalTimer.reset();
    m_approvalQueryInFlight = false;
    const int generation = ++m_approvalWaitGeneration;
    m_approvalTimer = m_scheduler.startTimer(approvalPollInterval, true, [this, start, completion, generation] {
        // The status travels over the system bus: ask without waiting, and
        // let the answer move the wait on. A slow answer delays the next
        // question instead of piling them up.
        if (m_approvalQueryInFlight) {
            return;
        }
        m_approvalQueryInFlight = true;
        QPointer<HelperInstaller> self(this);
        m_registration.queryStatus([self, start, completion, generation](DaemonRegistration::Status status) {
            if (!self || generation != self->m_approvalWaitGeneration) {
                return;
            }
            self->m_approvalQueryInFlight = false;
            // An answer that arrives after the wait was stopped is ignored, even in the same
            // generation.
            if (!self->m_approvalTimer || !self->m_approvalTimer->isActive()) {
                return;
            }
            self->approvalStatusArrived(status, start, completion);
        });
    });
    return true;
}

void HelperInstaller::approvalStatusArrived(
    DaemonRegistration::Status status, const QDateTime& start, const Completion& completion)
{
    // Each end of the wait stops the timer and bumps the generation, so no query still in flight
    // can act on it later.
    if (status == DaemonRegistration::Status::enabled) {
        m_approvalTimer->stop();
        ++m_approvalWaitGeneration;
        approved(completion);
        return;
    }
    // Once the system's authentication dialog has been dismissed or refused,
    // nothing can approve the unit any more: the wait ends there.
    const bool requestOver = status != DaemonRegistration::Status::requiresApproval;
    // The wait ends when the status leaves requiresApproval or when more than approvalWait has
    // passed since start, measured on the injected clock.
    if (requestOver || start.msecsTo(m_clock.now()) > std::chrono::milliseconds(approvalWait).count()) {
        m_approvalTimer->stop();
        ++m_approvalWaitGeneration;
        setAwaitingApproval(false);
        setInstalling(false);
        Q_EMIT approvalGuideDismissed();
        // polkit's refusal and a dismissed dialog reach systemd alike, as
        // AccessDenied: both read as called off, as a wait that ran out does.
        // Anything else systemd answered (no agent to ask the password in, a
        // unit it would not enable) is said as the password route says it.
        const QString refusal = requestOver ? m_registration.lastRefusal() : QString();
        // A timeout gives an empty refusal, so it reads as "cancel" just like AccessDenied.
        const QString message = refusal.isEmpty() || refusal.startsWith(u"org.freedesktop.DBus.Error.AccessDenied"_s)
            ? u"cancel"_s
            : refusal;
        administratorStepFinished(AdministratorOutcome::Verb::install, false, message);
        const auto kind = AdministratorOutcome::of(false, message);
        setInstallationError(kind == AdministratorOutcome::Kind::dismissed
                ? QString()
                : AdministratorOutcome::sentence(kind, AdministratorOutcome::Verb::install));
        completion(false, message);
    }
}

void HelperInstaller::approved(Completion completion)
{
    setAwaitingApproval(false);
    Q_EMIT approvalGuideDismissed();
    Q_EMIT applicationActivationRequested();
    // The installed flag, the status probe and the completion wait 600 ms on the scheduler; with
    // this as context they are dropped if the instance goes first.
    m_scheduler.runLater(std::chrono::milliseconds(600), this, [this, completion] {
        setInstalling(false);
        setHelperInstalled(true);
        checkHelperStatus();
        completion(true, QString());
    });
}

std::optional<QString> HelperInstaller::getHelperSourcePath() const
{
    for (const QString& candidate : m_environment.helperSourceCandidates) {
        const QFileInfo info(candidate);
        // Only a regular, executable file qualifies, and its absolute path is what the script
        // receives as $1.
        if (info.isFile() && info.isExecutable()) {
            return info.absoluteFilePath();
        }
    }
    return std::nullopt;
}

void HelperInstaller::installWithPassword(Completion completion)
{
    QPointer<HelperInstaller> self(this);
    // finish clears the installing flag before the completion runs; a successful run also marks
    // the daemon installed at once and then probes it.
    auto finish = [self, completion](bool success, QString message) {
        if (!self) {
            return;
        }
        self->setInstalling(false);
        self->administratorStepFinished(AdministratorOutcome::Verb::install, success, message);
        // A dismissed password dialog leaves no error behind: the person
        // chose. Any other failure is kept in the person's words; the
        // runner's own text went to the log.
        const auto kind = AdministratorOutcome::of(success, message);
        self->setInstallationError(
            kind == AdministratorOutcome::Kind::succeeded || kind == AdministratorOutcome::Kind::dismissed
                ? QString()
                : AdministratorOutcome::sentence(kind, AdministratorOutcome::Verb::install));
        if (success) {
            self->setHelperInstalled(true);
            self->checkHelperStatus();
        }
        completion(success, message);
    };
    // With the package installed, its setup program sets up the package's own
    // daemon; only the portable bundle installs one of its own.
    if (m_runner.hasSetupProgram()) {
        runSetupProgram(u"install"_s, std::move(finish));
        return;
    }
    const auto source = getHelperSourcePath();
    const QString sha256 = source ? sha256Of(*source) : QString();
    // No candidate or an unreadable one gives an empty digest, and the install fails with the
    // missing-program message without any prompt.
    if (sha256.isEmpty()) {
        finish(false, AdministratorOutcome::missingProgramMessage);
        return;
    }
    executeWithAdminPrivileges(createInstallScript(sha256, m_environment.systemRoot), { *source },
        AdministratorPrompt::install(), std::move(finish));
}

void HelperInstaller::executeWithAdminPrivileges(
    const QString& script, const QStringList& arguments, const AdministratorPrompt& prompt, Completion completion)
{
    // The script runs as root: it lives in a folder only we can enter, so no
    // other local process can swap it between writing and running.
    QByteArray folderTemplate = QFile::encodeName(QDir::tempPath() + u"/kestravin-install-XXXXXX"_s);
    // mkdtemp replaces the XXXXXX in the buffer and creates the folder with mode 0700; on failure
    // errno says why.
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        completion(false, u"Failed to write installation script: "_s + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const QString folder = QFile::decodeName(folderTemplate);
    const QString path
        = folder + u"/kestravin-install-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".sh"_s;
    auto removeScript = [folder, path] {
        QFile::remove(path);
        QDir().rmdir(folder);
    };
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it on commit, so the script path never
    // holds a partial script. The file is then made 0755.
    bool written = file.open(QIODevice::WriteOnly) && file.write(script.toUtf8()) >= 0 && file.commit();
    if (written) {
        written = QFile::setPermissions(path,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
    }
    if (!written) {
        const QString error = file.errorString();
        removeScript();
        completion(false, u"Failed to write installation script: "_s + error);
        return;
    }
    // The optional confirmation hook can decline before the runner is called; the script is
    // removed and "cancel" reported.
    if (m_environment.confirmAdministratorPrompt && !m_environment.confirmAdministratorPrompt(prompt)) {
        removeScript();
        completion(false, u"cancel"_s);
        return;
    }
    QPointer<HelperInstaller> self(this);
    m_runner.runScript(path, arguments, [self, removeScript, completion](PrivilegedRunner::Result result) {
        // The script and its folder are removed whether or not the instance survived; rmdir
        // succeeds only once the folder is empty.
        removeScript();
        if (self) {
            self->privilegedRunFinished(result, completion);
        } else {
            completion(result.success, result.success ? QString() : result.message);
        }
    });
}

void HelperInstaller::runSetupProgram(const QString& verb, Completion completion)
{
    // pkexec's dialog shows the message of the polkit action it matches to
    // the verb: the prompt of what is asked.
    QPointer<HelperInstaller> self(this);
    // No script is written here: the runner runs the packaged setup program with the verb as its
    // only argument.
    m_runner.runSetupProgram(verb, [self, completion](PrivilegedRunner::Result result) {
        if (self) {
            self->privilegedRunFinished(result, completion);
        } else {
            completion(result.success, result.success ? QString() : result.message);
        }
    });
}

void HelperInstaller::privilegedRunFinished(const PrivilegedRunner::Result& result, const Completion& completion)
{
    // A failure is logged, with the runner's words, where the install or
    // the removal ends (administratorStepFinished).
    if (result.success) {
        // Success is logged with the runner's output; a failure's message is passed on unlogged,
        // to be logged by administratorStepFinished.
        qCInfo(lcInstaller).noquote() << (u"HelperInstaller: the administrator step succeeded: "_s
            + (result.output.isEmpty() ? u"no output"_s : result.output));
        // The system's authentication dialog had the focus.
        Q_EMIT applicationActivationRequested();
        completion(true, QString());
    } else {
        completion(false, result.message);
    }
}

void HelperInstaller::uninstallHelper(Completion completion, bool endsFocus)
{
    // One administrator step at a time: a second press asks for nothing.
    if (m_isRemoving || m_isInstalling) {
        // The refusal comes with the same message whether an install or a removal is running.
        completion(false, u"Removal already in progress"_s);
        return;
    }
    setRemoving(true);
    if (m_administratorFailure) {
        m_administratorFailure.reset();
        Q_EMIT administratorFailureChanged();
    }
    QPointer<HelperInstaller> self(this);
    auto finish = [self, completion](bool success, QString message) {
        if (self) {
            self->setRemoving(false);
            self->administratorStepFinished(AdministratorOutcome::Verb::removal, success, message);
        }
        // Only a successful removal drops the installed state, the capabilities and the
        // connection; the completion is called even when the instance is gone.
        if (self && success) {
            self->setHelperInstalled(false);
            // No daemon is left to offer timed exceptions or browser sync.
            self->setCapabilities(false);
            self->m_connection.invalidateConnection();
        }
        completion(success, message);
    };
    if (m_runner.hasSetupProgram()) {
        runSetupProgram(u"uninstall"_s, std::move(finish));
        return;
    }
    // The uninstall script takes no arguments; endsFocus only changes the prompt shown before it
    // runs.
    executeWithAdminPrivileges(createUninstallScript(m_environment.systemRoot), {},
        AdministratorPrompt::removal(endsFocus), std::move(finish));
}

} // namespace kestravin
