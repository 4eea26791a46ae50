#pragma once

#include "app/models/AdministratorOutcome.h"
#include "app/models/AdministratorPrompt.h"
#include "app/models/DaemonSetup.h"
#include "app/platform/Clock.h"
#include "app/platform/DaemonRegistration.h"
#include "app/platform/PrivilegedRunner.h"
#include "app/platform/Scheduler.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace kestravin {

class HelperConnection;

// Puts the daemon in place and tells the application whether a daemon of our
// version answers. Two routes install it: enabling the systemd unit that a
// distribution package shipped (the user approves in the system's
// authentication dialog), or the password route: the package's setup program
// through pkexec where the package is installed, otherwise (the portable
// bundle) our install script, through pkexec too. After a failed status check it keeps
// re-checking every 3 s, at most 20 times in a row. It also follows the
// daemon's name on the bus, so a daemon that stops or comes back is checked
// again at once.
//
// "Installed" means installed and answering: the system's files decide
// whether the daemon is asked at all, except when the application was
// pointed at a bus of its own for the daemon (scripts/run's private
// system-type bus); there, a daemon of our version that answers counts.
class HelperInstaller : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isHelperInstalled READ isHelperInstalled NOTIFY isHelperInstalledChanged)
    Q_PROPERTY(QString installationError READ installationError NOTIFY installationErrorChanged)
    Q_PROPERTY(bool isInstalling READ isInstalling NOTIFY isInstallingChanged)
    Q_PROPERTY(bool isRemoving READ isRemoving NOTIFY isRemovingChanged)
    Q_PROPERTY(bool supportsTemporaryAccess READ supportsTemporaryAccess NOTIFY supportsTemporaryAccessChanged)
    Q_PROPERTY(bool supportsBrowserSync READ supportsBrowserSync NOTIFY supportsBrowserSyncChanged)
    Q_PROPERTY(bool awaitingApproval READ awaitingApproval NOTIFY awaitingApprovalChanged)
    Q_PROPERTY(bool callerRefused READ callerRefused NOTIFY callerRefusedChanged)
public:
    using Completion = std::function<void(bool success, QString message)>;

    // The last install or removal that failed at the administrator step, or
    // after it, and how; none once the next one starts or after a dismissed
    // dialog (a choice, not a failure).
    struct AdministratorFailure {
        AdministratorOutcome::Kind kind;
        AdministratorOutcome::Verb verb;
        bool operator==(const AdministratorFailure&) const = default;
    };

    // The daemon's systemd unit.
    static const QString unitName;

    // Where the installer looks and what it runs; tests point it at a
    // temporary root.
    struct Environment {
        // Prefix of every system path the scripts touch or the checks read;
        // empty for the real system.
        QString systemRoot;
        // The daemon executables that may be installed, in order of preference.
        QStringList helperSourceCandidates;
        // The account that may call the daemon once installed.
        QString callerUserName;
        // The application was pointed at a bus of its own for the daemon: the
        // daemon is asked whatever the system's files say.
        bool daemonBusChosen = false;
        // Shows the prompt of what is asked (installing or removing) before
        // the system asks for a password; false when the user declined.
        std::function<bool(const AdministratorPrompt& prompt)> confirmAdministratorPrompt;
    };

    static constexpr std::chrono::milliseconds recheckDelay { 3000 };
    static constexpr int maximumRechecks = 20;
    static constexpr std::chrono::milliseconds approvalPollInterval { 500 };
    static constexpr std::chrono::seconds approvalWait { 600 };

    HelperInstaller(HelperConnection& connection, DaemonRegistration& registration, PrivilegedRunner& runner,
        Clock& clock, Scheduler& scheduler, Environment environment, QObject* parent = nullptr);
    ~HelperInstaller() override;

    static HelperInstaller& shared();
    static Environment defaultEnvironment();
    // Whether the process was pointed at a system-type bus other than the
    // machine's own (DBUS_SYSTEM_BUS_ADDRESS).
    static bool systemBusOverridden();

    bool isHelperInstalled() const { return m_isHelperInstalled; }
    QString installationError() const { return m_installationError; }
    bool isInstalling() const { return m_isInstalling; }
    // A removal runs: from the person's go until the runner returns.
    bool isRemoving() const { return m_isRemoving; }
    const std::optional<AdministratorFailure>& administratorFailure() const { return m_administratorFailure; }
    bool supportsTemporaryAccess() const { return m_supportsTemporaryAccess; }
    bool supportsBrowserSync() const { return m_supportsBrowserSync; }
    bool awaitingApproval() const { return m_awaitingApproval; }
    // How the daemon is set up, as of the last status check: what is left to
    // do while it does not answer.
    DaemonSetup daemonSetup() const { return m_daemonSetup; }
    // The daemon refused this person's last call (polkit or its group did not
    // admit them); installing again does not help. Cleared by the next call
    // it takes.
    bool callerRefused() const { return m_callerRefused; }

    void checkHelperStatus();
    // An install asked for while one runs asks for nothing more: its asker
    // hears the running one's outcome, as the first did. One asked for while
    // a removal runs is refused without asking anything.
    void installHelper(Completion completion);
    // `endsFocus`: a block is in force, which the removal lifts at once; the
    // application's own prompt (where pkexec cannot show one) says so. A
    // removal asked for while one runs, or while an install runs, is refused
    // without asking anything.
    void uninstallHelper(Completion completion, bool endsFocus = false);

    // The Debian package's daemon, and the uninstall script that the
    // package's setup program runs.
    static const QString packagedHelperPath;
    static const QString setupUninstallPath;

    // A completion's message when the person dismissed the administrator
    // prompt (or our own confirmation before it): a choice, not a failure.
    static bool wasCancelled(const QString& message) { return message == u"cancel"; }

    // The scripts, with every system path under `systemRoot`. The install
    // script takes the daemon executable as $1 and installs it only when its
    // SHA-256 (hexadecimal) is `sourceSha256`; the person who asked is the
    // one pkexec names in PKEXEC_UID.
    static QString createInstallScript(const QString& sourceSha256, const QString& systemRoot = {});
    static QString createUninstallScript(const QString& systemRoot = {});
    // The package's setup program: `install` or `uninstall`, nothing else. Its
    // uninstall runs the uninstall script, installed at setupUninstallPath.
    static QString createSetupProgram(const QString& systemRoot = {});
    // The systemd unit of the password route.
    static QString createSystemdUnit();
    static QString createDbusActivationFile();
    static QString createDbusPolicy();

    bool legacyInstalled() const;
    int rechecks() const { return m_rechecks; }

Q_SIGNALS:
    void isHelperInstalledChanged();
    void installationErrorChanged();
    void isInstallingChanged();
    void isRemovingChanged();
    void administratorFailureChanged();
    void supportsTemporaryAccessChanged();
    void supportsBrowserSyncChanged();
    void awaitingApprovalChanged();
    void daemonSetupChanged();
    void callerRefusedChanged();
    // The approval guide follows these two.
    void approvalGuideRequested();
    void approvalGuideDismissed();
    // Bring the application's window to the front.
    void applicationActivationRequested();

private:
    void scheduleRecheck();
    bool installWithApproval(Completion completion);
    void approved(Completion completion);
    void approvalStatusArrived(DaemonRegistration::Status status, const QDateTime& start, const Completion& completion);
    void installWithPassword(Completion completion);
    void executeWithAdminPrivileges(
        const QString& script, const QStringList& arguments, const AdministratorPrompt& prompt, Completion completion);
    void runSetupProgram(const QString& verb, Completion completion);
    void privilegedRunFinished(const PrivilegedRunner::Result& result, const Completion& completion);
    std::optional<QString> getHelperSourcePath() const;
    QString systemPath(const QString& path) const;

    void setHelperInstalled(bool value);
    void setInstallationError(const QString& value);
    void setInstalling(bool value);
    void setRemoving(bool value);
    // Notes what came of an install or removal: its failure, kept for the
    // pages, and the runner's own words, for the log only.
    void administratorStepFinished(AdministratorOutcome::Verb verb, bool success, const QString& message);
    void setCapabilities(bool value);
    void setAwaitingApproval(bool value);
    void setDaemonSetup(DaemonSetup value);
    void setCallerRefused(bool value);

    HelperConnection& m_connection;
    DaemonRegistration& m_registration;
    PrivilegedRunner& m_runner;
    Clock& m_clock;
    Scheduler& m_scheduler;
    Environment m_environment;
    DaemonSetup m_daemonSetup = DaemonSetup::none;
    bool m_callerRefused = false;

    bool m_isHelperInstalled = false;
    QString m_installationError;
    bool m_isInstalling = false;
    bool m_isRemoving = false;
    // Those who asked for the install while it already ran: they hear its
    // outcome too.
    QList<Completion> m_installJoiners;
    std::optional<AdministratorFailure> m_administratorFailure;
    bool m_supportsTemporaryAccess = false;
    bool m_supportsBrowserSync = false;
    bool m_awaitingApproval = false;
    std::unique_ptr<Timer> m_approvalTimer;
    // One status question at a time; a wait that ended ignores late answers.
    bool m_approvalQueryInFlight = false;
    int m_approvalWaitGeneration = 0;
    std::unique_ptr<Timer> m_recheck;
    int m_rechecks = 0;
};

} // namespace kestravin
