/*
 * Works out the popover header's texts, tones and flags from one fixed set of service inputs at
 * one instant. Most branches rest on isActive() and folgaUntil(). An active block comes before a
 * running folga, which comes before a manual session still waiting, which comes before the free
 * state. focusEnd() and folgaFocus() gather the focus ends that the folga texts weigh against.
 * daemonNotice(), installFailure() and offersInstall() share one order of precedence over the
 * daemon's condition. Nothing is cached: each accessor recomputes from m_inputs.
 */
#include "MenuBarModel.h"

#include "BlockedSiteGroup.h"
#include "InternetDateTime.h"
#include "TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

QDateTime fromUnixMilliseconds(double milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), QTimeZone::utc());
}

} // namespace

const QString MenuBarModel::nextFocusLead = u"Próximo foco "_s;
const QString MenuBarModel::installActionText = u"Permitir bloqueio neste computador"_s;
const QString MenuBarModel::nothingChosenText = u"Nada escolhido para bloquear ainda."_s;
const QString MenuBarModel::sitesUnreadableText = u"Seus sites não puderam ser lidos"_s;
const QString MenuBarModel::permissionMissingText = u"Falta uma permissão para este computador bloquear de verdade."_s;
const QString MenuBarModel::privateDaemonSilentText
    = u"O ajudante de bloqueio parou de responder. O scripts/run o inicia de novo em instantes; se ele não voltar, "
      u"saia do Kestravin e rode scripts/run outra vez."_s;
const QString MenuBarModel::systemDaemonSilentText
    = u"O ajudante de bloqueio parou de responder. O sistema o inicia de novo em instantes; se ele não voltar, "
      u"reinicie o computador."_s;

MenuBarModel::MenuBarModel(Inputs inputs, QDateTime now, QTimeZone timeZone)
    : m_inputs(std::move(inputs)), m_now(std::move(now)), m_timeZone(std::move(timeZone))
{
}

bool MenuBarModel::isActive() const
{
    // While a daemon answers, its block section is the one truth; the
    // browser's own focus counts only where no daemon enforces anything.
    return m_inputs.isBlocking
        || (!m_inputs.helperInstalled && m_inputs.browserSyncEnabled && m_inputs.browserFocusEnabled);
}

std::optional<QDateTime> MenuBarModel::folgaUntil() const
{
    // A folga is shown as running only while no block is active. An active block takes the header
    // even while the account still reports a folga.
    if (isActive() || !m_inputs.hasAccountSnapshot || !m_inputs.folga || !m_inputs.folga->active) {
        return std::nullopt;
    }
    const auto end = InternetDateTime::parse(m_inputs.folga->active->endsAt);
    // The grace window keeps a folga in use for 20 s past its end. With now at 12:00:10, an end of
    // 11:59:55 is still returned, while 11:59:45 is not. An end that does not parse hides the
    // folga.
    if (!end || *end <= m_now.addSecs(-folgaGraceSeconds)) {
        return std::nullopt;
    }
    return end;
}

std::optional<QDateTime> MenuBarModel::focusEnd() const
{
    // The sources are tried in turn: the manual session, then the browser, then the account, then
    // the hours. Each is taken only while its end is still after now; a past, invalid or absent
    // end passes to the next.
    if (m_inputs.sessionEndTime && m_inputs.sessionEndTime->isValid() && *m_inputs.sessionEndTime > m_now) {
        return m_inputs.sessionEndTime;
    }
    if (m_inputs.browserSyncEnabled && m_inputs.browserFocusEnabled && m_inputs.browserFocusEndsAt > 0) {
        const QDateTime end = fromUnixMilliseconds(m_inputs.browserFocusEndsAt);
        if (end > m_now) {
            return end;
        }
    }
    if (m_inputs.hasAccountSnapshot && m_inputs.accountFocusEnabled && m_inputs.accountFocusEndsAt) {
        const QDateTime end = fromUnixMilliseconds(*m_inputs.accountFocusEndsAt);
        if (end > m_now) {
            return end;
        }
    }
    // The end of today's range is taken as it stands, hours switched on or not.
    return blockHours().nextDeactivation(m_now, m_timeZone);
}

const Schedule& MenuBarModel::blockHours() const
{
    return m_inputs.enforcedHours ? *m_inputs.enforcedHours : m_inputs.configuration.schedule;
}

FolgaFocus MenuBarModel::folgaFocus() const
{
    FolgaFocus focus;
    if (m_inputs.sessionEndTime && m_inputs.sessionEndTime->isValid() && *m_inputs.sessionEndTime > m_now) {
        focus.sessionEnd = m_inputs.sessionEndTime;
    }
    const Configuration& configuration = m_inputs.configuration;
    // Unlike blockHours(), these are the configuration's hours, and only when switched on and in
    // force now. Hours that start later leave hoursEnd empty.
    if (configuration.enabled && configuration.schedule.isActiveNow(m_now, m_timeZone)) {
        focus.hoursEnd = configuration.schedule.nextDeactivation(m_now, m_timeZone);
    }
    // Without either, the focus's end as the header names it: the browser's,
    // the account's, or a range the daemon holds.
    if (const auto end = focusEnd(); end && end != focus.sessionEnd) {
        focus.otherEnd = end;
    }
    return focus;
}

bool MenuBarModel::focusResumes(const QDateTime& folgaEnd) const
{
    return folgaFocus().resumesAfter(folgaEnd);
}

bool MenuBarModel::quitOpensApps() const
{
    return (isActive() && !m_inputs.configuration.blockedApps.isEmpty()) || quitDuringFolga();
}

bool MenuBarModel::quitDuringFolga() const
{
    const auto folgaEnd = folgaUntil();
    // Needs a running folga, a focus that comes back after it, and at least one blocked app. With
    // no apps chosen, quitting opens nothing.
    return folgaEnd && focusResumes(*folgaEnd) && !m_inputs.configuration.blockedApps.isEmpty();
}

const QString& MenuBarModel::callerRefusedText = daemonRefusesCallerText;

QString MenuBarModel::daemonNotice() const
{
    // Before the silent texts: a daemon that answers "access denied" is
    // running, and restarting anything would not help.
    if (m_inputs.daemonRefusesCaller) {
        return callerRefusedText;
    }
    if (m_inputs.helperInstalled) {
        return {};
    }
    // A recorded install failure comes before the silent-daemon texts. installFailure() reports
    // one only while no helper is installed and the caller is not refused.
    if (const auto failure = installFailure()) {
        return AdministratorOutcome::sentence(*failure, AdministratorOutcome::Verb::install, installActionText);
    }
    switch (m_inputs.daemonSetup) {
    case DaemonSetup::privateBus:
        return privateDaemonSilentText;
    case DaemonSetup::system:
        return systemDaemonSilentText;
    case DaemonSetup::none:
        break;
    }
    // Nothing is set up and no install failed, so the missing permission is named.
    return permissionMissingText;
}

std::optional<AdministratorOutcome::Kind> MenuBarModel::installFailure() const
{
    if (m_inputs.helperInstalled || m_inputs.daemonRefusesCaller) {
        return std::nullopt;
    }
    return m_inputs.helperInstallFailure;
}

QString MenuBarModel::daemonNoticeCommand() const
{
    const auto failure = installFailure();
    return failure ? AdministratorOutcome::command(*failure, AdministratorOutcome::Verb::install) : QString();
}

bool MenuBarModel::offersInstall() const
{
    // A system daemon that is set up but silent, with no failure, shows its restart text without
    // the button. After a failed install the same daemon shows both.
    return !m_inputs.helperInstalled && !m_inputs.daemonRefusesCaller
        && (m_inputs.daemonSetup == DaemonSetup::none || installFailure());
}

QString MenuBarModel::statusText() const
{
    if (isActive()) {
        return u"Bloqueando agora"_s;
    }
    if (folgaUntil()) {
        return u"Folga em uso"_s;
    }
    // A session end that is set while isActive() is false reads as a session still starting.
    if (m_inputs.sessionEndTime && m_inputs.sessionEndTime->isValid()) {
        return u"Iniciando…"_s;
    }
    return u"Livre agora"_s;
}

MenuBarModel::StatusTone MenuBarModel::statusTone() const
{
    if (isActive() || folgaUntil()) {
        return StatusTone::accent;
    }
    if (m_inputs.sessionEndTime && m_inputs.sessionEndTime->isValid()) {
        return StatusTone::starting;
    }
    return m_inputs.helperInstalled ? StatusTone::free : StatusTone::freeWithoutDaemon;
}

QString MenuBarModel::statusSubtext() const
{
    const Schedule& schedule = m_inputs.configuration.schedule;
    if (isActive()) {
        // Prefers the service's ready-made remaining time, then the end of the hours in force. A
        // block with neither reads "Foco ativo".
        if (!m_inputs.remainingTime.isEmpty()) {
            return m_inputs.remainingTime + u" restantes"_s;
        }
        if (const auto end = blockHours().nextDeactivation(m_now, m_timeZone)) {
            return u"Até "_s + TimeCopy::untilTime(*end, m_now, m_timeZone);
        }
        return u"Foco ativo"_s;
    }
    if (m_inputs.sessionEndTime && m_inputs.sessionEndTime->isValid()) {
        return u"Aguardando ativação…"_s;
    }
    // With the hours switched off there is no next focus to name, even if a schedule is stored.
    if (!m_inputs.configuration.enabled) {
        return u"Sem foco programado"_s;
    }
    if (const auto next = schedule.nextActivation(m_now, m_timeZone)) {
        return nextFocusLead + TimeCopy::when(*next, m_now, m_timeZone);
    }
    return u"Sem foco programado"_s;
}

QString MenuBarModel::blockedSummary() const
{
    // The sites in memory stand in for the unread file: not the person's.
    if (m_inputs.settingsUnreadable) {
        return sitesUnreadableText;
    }
    // Sites are counted by the groups that BlockedSiteGroup::make forms from the entries, not by
    // the entries themselves.
    const qsizetype sites = BlockedSiteGroup::make(m_inputs.configuration.blockedSites).size();
    const qsizetype apps = m_inputs.configuration.blockedApps.size();
    QStringList parts;
    if (sites == 1) {
        parts << u"1 site"_s;
    } else if (sites > 1) {
        parts << QString::number(sites) + u" sites"_s;
    }
    if (apps == 1) {
        parts << u"1 app"_s;
    } else if (apps > 1) {
        parts << QString::number(apps) + u" apps"_s;
    }
    if (parts.isEmpty()) {
        return nothingChosenText;
    }
    QString prefix = u"Ficam para depois: "_s;
    if (isActive()) {
        prefix = u"Bloqueados: "_s;
    } else if (folgaUntil()) {
        prefix = u"Livres na folga: "_s;
    }
    // For example, two site groups and one app while a folga runs give "Livres na folga: 2 sites e
    // 1 app".
    return prefix + parts.join(u" e "_s);
}

MenuBarModel::MainLine MenuBarModel::mainLine() const
{
    // An active block with no known end shows the subtext instead of a countdown.
    if (isActive() && focusEnd()) {
        return MainLine::focusCountdown;
    }
    if (folgaUntil()) {
        return MainLine::folgaCountdown;
    }
    return MainLine::subtext;
}

QString MenuBarModel::focusCountdownText(const QDateTime& end, const QDateTime& at)
{
    return TimeCopy::countdown(at.secsTo(end)) + u" restantes"_s;
}

QString MenuBarModel::focusCountdownDetail(const QDateTime& end) const
{
    return u"Foco até "_s + TimeCopy::untilTime(end, m_now, m_timeZone);
}

QString MenuBarModel::folgaCountdownText(const QDateTime& end, const QDateTime& at)
{
    if (end > at) {
        // Past the end, inside folgaUntil()'s grace window, the line reads "Folga terminando…"
        // instead of a countdown.
        return TimeCopy::countdown(at.secsTo(end)) + u" restantes de folga"_s;
    }
    return u"Folga terminando…"_s;
}

QString MenuBarModel::folgaCountdownDetail(const QDateTime& end) const
{
    // Names the focus's return only when the focus goes on more than the margin past the folga.
    // Otherwise it names only the folga's end.
    if (focusResumes(end)) {
        return u"O foco volta "_s + TimeCopy::atTime(end, m_now, m_timeZone);
    }
    return u"Folga até "_s + TimeCopy::untilTime(end, m_now, m_timeZone);
}

QString MenuBarModel::timeText(const QDateTime& instant, const QTimeZone& timeZone)
{
    return TimeCopy::clock(instant.toTimeZone(timeZone).time());
}

} // namespace kestravin
