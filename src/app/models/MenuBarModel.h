#pragma once

#include "AccountFolga.h"
#include "AdministratorOutcome.h"
#include "Configuration.h"
#include "DaemonSetup.h"
#include "FolgaFocus.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <optional>

namespace kestravin {

// What the popover's header says about the blocker right now, computed from
// the services' published values at one instant. Pure: "now", the time zone
// and every input are given.
class MenuBarModel {
public:
    struct Inputs {
        bool isBlocking = false;
        bool browserSyncEnabled = false;
        bool browserFocusEnabled = false;
        // Unix milliseconds; 0 = no end.
        double browserFocusEndsAt = 0.0;
        // The manual session's end; none while no session is set.
        std::optional<QDateTime> sessionEndTime;
        QString remainingTime;
        Configuration configuration;
        // The hours the daemon enforces, where known. A block in force ends
        // by these: an edit of the hours made during it waits for its end.
        std::optional<Schedule> enforcedHours;
        bool helperInstalled = false;
        bool helperInstalling = false;
        // How the last install failed, from here or from any other place
        // that asked for it; none after a success, a dismissed dialog, or
        // once the next one starts.
        std::optional<AdministratorOutcome::Kind> helperInstallFailure;
        // How the daemon is set up; read while it does not answer.
        DaemonSetup daemonSetup = DaemonSetup::none;
        // The daemon refused this person's last call.
        bool daemonRefusesCaller = false;
        // The settings file could not be read: the sites are not known.
        bool settingsUnreadable = false;
        // The account snapshot's parts; `hasAccountSnapshot` false = no snapshot.
        bool hasAccountSnapshot = false;
        bool accountFocusEnabled = false;
        std::optional<double> accountFocusEndsAt;
        std::optional<AccountFolga> folga;
    };

    enum class StatusTone { accent, starting, free, freeWithoutDaemon };
    enum class MainLine { focusCountdown, folgaCountdown, subtext };

    // A folga counts as in use this long after its end.
    static constexpr int folgaGraceSeconds = 20;
    // The focus only "comes back" when it runs on this long after the folga.
    static constexpr int resumeMarginSeconds = FolgaFocus::marginSeconds;

    MenuBarModel(Inputs inputs, QDateTime now, QTimeZone timeZone);

    const Inputs& inputs() const { return m_inputs; }
    bool isActive() const;
    std::optional<QDateTime> folgaUntil() const;
    std::optional<QDateTime> focusEnd() const;
    // The focus a folga pauses, known by its ends: the focus started by
    // hand, the hours switched on and in force, else the browser's or the
    // account's focus or a range the daemon holds. Every folga text of the
    // popover weighs the folga against it, and the covering panels take it
    // too (MenuBarServices::folgaFocus).
    FolgaFocus folgaFocus() const;
    // The focus goes on past a folga ending at `folgaEnd`.
    bool focusResumes(const QDateTime& folgaEnd) const;

    QString statusText() const;
    StatusTone statusTone() const;
    QString statusSubtext() const;
    QString blockedSummary() const;
    MainLine mainLine() const;
    // Quitting now would let the chosen apps open: a focus runs, or a folga
    // runs inside a focus that comes back after it, and only the running
    // application covers apps (the daemon keeps the sites).
    bool quitOpensApps() const;
    // The folga's case of it: the daemon brings the sites back when the
    // folga ends, the apps come back only with the application.
    bool quitDuringFolga() const;
    // The line under the summary while the daemon does not answer or
    // refuses this person (empty while it takes their calls): what is
    // missing, or what the person can do. After a failed install, why it
    // failed, in the words the wizard and the Permissões page use
    // (AdministratorOutcome), naming the popover's own button.
    QString daemonNotice() const;
    // The command shown under the notice, empty when none (the journal's,
    // after an install whose daemon did not start).
    QString daemonNoticeCommand() const;
    // The failed install the notice speaks of, while nothing answers.
    std::optional<AdministratorOutcome::Kind> installFailure() const;
    // The install button goes with the notice where nothing is set up, and
    // after a failed install, which the notice says to try again: a daemon
    // that is set up but silent, or that refuses the person, needs no new
    // install.
    bool offersInstall() const;

    // The two live countdowns at `at` (each tick passes its own instant):
    // "26:00 restantes", "13:00 restantes de folga"; the details name the
    // end as a time of day ("Foco até 13h06", "O foco volta às 12h53").
    static QString focusCountdownText(const QDateTime& end, const QDateTime& at);
    QString focusCountdownDetail(const QDateTime& end) const;
    static QString folgaCountdownText(const QDateTime& end, const QDateTime& at);
    QString folgaCountdownDetail(const QDateTime& end) const;

    // "9h05" on the wall clock of `timeZone` (TimeCopy::clock).
    static QString timeText(const QDateTime& instant, const QTimeZone& timeZone);

    // The subtext's start before the next focus's moment: "Próximo foco hoje
    // às 14h". The popover keeps the moment together on its own line.
    static const QString nextFocusLead;

    // The popover's install button, which the failure's sentence names.
    static const QString installActionText;
    static const QString nothingChosenText;
    static const QString sitesUnreadableText;
    static const QString permissionMissingText;
    static const QString privateDaemonSilentText;
    static const QString systemDaemonSilentText;
    static const QString& callerRefusedText;

private:
    // The hours a running block ends by: the daemon's where known, the
    // configuration's otherwise.
    const Schedule& blockHours() const;

    Inputs m_inputs;
    QDateTime m_now;
    QTimeZone m_timeZone;
};

} // namespace kestravin
