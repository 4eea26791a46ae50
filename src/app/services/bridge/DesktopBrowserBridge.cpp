/*
 * Runs the desktop side of a file exchange with the browser extension in a private folder. Each
 * tick builds a focus snapshot, from the local policy or from an onboarded synced account, and
 * writes it to state.json. It also reads the extension's receipts and command files, keeps one
 * active profile, sets the connected and status fields, and pushes a control to the daemon. The
 * session, with its generation counter, lives in session.json and is saved whenever it changes.
 * startMonitoring starts the timer, while accountChanged, setEnabled and begin each lead to a
 * fresh tick. Asynchronous answers check the shared m_alive flag before touching the object.
 */
#include "app/services/bridge/DesktopBrowserBridge.h"

#include "app/models/BrowserBridgePolicy.h"
#include "app/models/TimeCopy.h"
#include "app/platform/AtomicWrite.h"
#include "app/platform/PrivateFolder.h"
#include "app/platform/SharedInstance.h"
#include "app/services/bridge/BrowserBridgeAccount.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

const QString stateFileName = u"state.json"_s;
const QString sessionFileName = u"session.json"_s;
// Command files are recognised by this prefix alone, while receipt names must also parse through
// BrowserExchange::receiptClientId.
const QString receiptPrefix = u"receipt-"_s;
const QString commandPrefix = u"command-"_s;

// Status lines for the window; tick picks one in this priority: held text, off, waiting for the
// extension, applying, synced.
const QString statusOff = u"Sincronização desativada."_s;
const QString statusWaiting = u"Aguardando a extensão. Bloqueio do sistema mantido."_s;
const QString statusApplying = u"Aplicando o foco neste computador…"_s;
const QString statusSynced = u"Extensão sincronizada neste perfil."_s;
const QString statusTickFailed = u"Não foi possível sincronizar a extensão. Bloqueio do sistema mantido."_s;
const QString statusSessionUnsaved = u"Não foi possível salvar o foco local."_s;
const QString statusHelperFailed = u"Não foi possível sincronizar o helper."_s;
const QString statusHelperTooOld = u"Atualize o helper do Kestravin para sincronizar."_s;

// Replaces the file by rename, so a reader sees the old or the new content,
// without the flush to disk: state.json is rewritten every second and only
// matters while the application runs.
bool replaceFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".tmp";
    // O_NOFOLLOW refuses to open through a symbolic link at the temporary name, and O_TRUNC
    // discards a leftover from an earlier interrupted write.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return false;
    }
    qsizetype written = 0;
    // write may take only part of the buffer, so this loops. EINTR retries, and an error or zero
    // stops with written short of the size.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += n;
    }
    // The rename runs only after a full write and a clean close. On any failure the temporary is
    // removed and the target keeps its old content.
    const bool ok
        = ::close(fd) == 0 && written == bytes.size() && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
    }
    return ok;
}

// Folder entries in the file system's own order; none when it cannot be listed.
std::optional<QStringList> listFolder(const QString& path)
{
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) {
        return std::nullopt;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        // Names are decoded with the platform file-name encoding; the two dot entries are dropped.
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"."_s && name != u".."_s) {
            names.append(name);
        }
    }
    ::closedir(dir);
    return names;
}

QDateTime fromUnixMs(double ms)
{
    // Floors, so 1500.7 becomes 1500 ms and -0.5 becomes -1 ms; the result is in UTC.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(ms)), QTimeZone::utc());
}

} // namespace

// Reads at most `limit` bytes of a regular file. The fstat check refuses a directory, FIFO or
// device, and O_NONBLOCK keeps opening a FIFO from blocking before that check. Callers pass
// maximumFileSize + 1, so an oversize file shows up as one byte too many.
std::optional<QByteArray> readExchangeFile(const QString& path, qsizetype limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The buffer is sized to the limit up front and cut to what was read, so an empty file gives
    // an empty array, not nullopt.
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(limit - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    ::close(fd);
    bytes.truncate(filled);
    return bytes;
}

const QString DesktopBrowserBridge::syncSettingsKey = u"desktopBrowserSync"_s;

DesktopBrowserBridge::DesktopBrowserBridge(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_status(statusOff)
{
    m_enabled = settings()->value(syncSettingsKey, false).toBool();
    Q_ASSERT(m_env.clock && m_env.scheduler && m_env.account);
    // The stored session is used when session.json reads within 1 MiB and decodes; otherwise a
    // fresh session stamped now is used.
    const auto bytes = readExchangeFile(filePath(sessionFileName), 1 << 20);
    const auto stored = bytes ? BrowserExchange::decode(*bytes, BrowserBridgeSession::fromJson) : std::nullopt;
    m_session = stored ? *stored : BrowserBridgeSession::fresh(nowMs());
}

// m_alive is shared with pending callbacks. Clearing it makes any later daemon or account answer
// return without touching this object.
DesktopBrowserBridge::~DesktopBrowserBridge()
{
    *m_alive = false;
}

DesktopBrowserBridge& DesktopBrowserBridge::shared()
{
    return SharedInstance<DesktopBrowserBridge>::get();
}

// Reads the switch from the standard store without an instance, unlike settings(), which honours
// an environment settings file.
bool DesktopBrowserBridge::storedSyncEnabled()
{
    const QSettings settings(u"Kestravin"_s, u"Kestravin"_s);
    return settings.value(syncSettingsKey, false).toBool();
}

QString DesktopBrowserBridge::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Kestravin/browser-bridge"_s;
}

std::unique_ptr<QSettings> DesktopBrowserBridge::settings() const
{
    // An empty settingsFile means the application's standard store, otherwise an INI file at that
    // path; each call makes a new QSettings.
    if (m_env.settingsFile.isEmpty()) {
        return std::make_unique<QSettings>(u"Kestravin"_s, u"Kestravin"_s);
    }
    return std::make_unique<QSettings>(m_env.settingsFile, QSettings::IniFormat);
}

double DesktopBrowserBridge::nowMs() const
{
    return double(m_env.clock->now().toMSecsSinceEpoch());
}

QString DesktopBrowserBridge::filePath(const QString& name) const
{
    return m_env.directory + u'/' + name;
}

// The exchange folder holds what steers the block (the extension's commands
// and receipts): it is used only when it is this user's, writable by nobody
// else, on a way from the root no other user can change.
bool DesktopBrowserBridge::prepareDirectory() const
{
    if (!PrivateFolder::make(m_env.directory))
        return false;
    struct stat info { };
    // lstat rather than stat, so a symbolic link at the folder path fails S_ISDIR; the mask 022
    // rejects group or other write bits.
    return ::lstat(QFile::encodeName(m_env.directory).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0 && PrivateFolder::trustedWay(m_env.directory);
}

void DesktopBrowserBridge::persistSession()
{
    // A failed save holds the unsaved text until a later save succeeds; release clears only that
    // hold, never a different one.
    if (!prepareDirectory()
        || !writeFileAtomically(
            filePath(sessionFileName), BrowserExchange::compact(m_session.toJson()), ordinaryFilePermissions)) {
        hold(Held::sessionUnsaved, statusSessionUnsaved);
        return;
    }
    release(Held::sessionUnsaved);
}

BrowserSnapshot DesktopBrowserBridge::snapshot() const
{
    const QDateTime now = m_env.clock->now();
    Configuration configuration = m_env.configuration();
    const QTimeZone zone = m_env.timeZone.current();
    // The local policy settings are recomputed only when the configuration or time zone changed
    // since the cached copy.
    if (!m_settingsCache || m_settingsCache->configuration != configuration || m_settingsCache->zone != zone) {
        auto settings = BrowserBridgePolicy::localSettings(configuration, zone);
        m_settingsCache.emplace(SettingsCache { std::move(configuration), zone, std::move(settings) });
    }
    BrowserSnapshot local = BrowserBridgePolicy::snapshot(
        m_settingsCache->settings, m_settingsCache->configuration, m_session, m_enabled, now, zone);
    const auto account = m_env.account->syncedAccount();
    // An onboarded synced account replaces the local snapshot entirely, including its focus and
    // revision source.
    if (!account || !account->settings.onboarded) {
        return local;
    }
    return BrowserBridgePolicy::accountSnapshot(*account, m_enabled, double(now.toMSecsSinceEpoch()));
}

void DesktopBrowserBridge::failTick()
{
    setConnected(false);
    setHelperReady(false);
    setStatus(statusTickFailed);
}

void DesktopBrowserBridge::mirrorFocus(double now)
{
    // With no focus the window's end time and countdown are cleared.
    if (!m_focus.enabled) {
        m_env.setSessionEndTime(QDateTime());
        m_env.setRemainingTime(QString());
        return;
    }
    m_env.setSessionEndTime(fromUnixMs(m_focus.endsAt));
    // An end beyond any countdown (or not finite) keeps the end but shows no
    // count.
    const double seconds = std::ceil((m_focus.endsAt - now) / 1000.0);
    // The seconds are rounded up, so 90 500 ms left shows 91 s and the last partial second shows
    // as 1. The 1e15 bound keeps the qint64 cast in range.
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e15) {
        m_env.setRemainingTime(TimeCopy::countdown(qint64(seconds)));
    }
}

void DesktopBrowserBridge::tick()
{
    // Without a usable folder nothing is read or written this tick.
    if (!prepareDirectory()) {
        failTick();
        return;
    }
    BrowserSnapshot snap = snapshot();
    const double now = nowMs();

    // On a new revision or the first tick, the generation is bumped and saved and the snapshot is
    // rebuilt from the updated session. The helper then counts as not ready until it accepts this
    // revision, and the cleared push time lets it be told at once.
    if (!m_lastRevision || *m_lastRevision != snap.revision) {
        m_session.generation += 1;
        persistSession();
        snap = snapshot();
        setHelperReady(false);
        m_lastRevision = snap.revision;
        m_lastHelperUpdate.reset();
    }
    // An acceptance lapses at m_helperValidUntil, which the push answer sets.
    if (m_helperValidUntil <= now) {
        setHelperReady(false);
    }
    setFocus(snap.focus);

    const auto account = m_env.account->syncedAccount();
    const bool accountSynced = account.has_value();
    // The countdown mirror is written only while sync is on or an account is synced.
    if (m_enabled || accountSynced) {
        mirrorFocus(now);
    }

    // A pending link request is carried only for the same focus and until it expires; a mismatch
    // drops it for good.
    if (m_pending && m_pending->focusId == m_focus.id && now < m_pending->expiresAt) {
        snap.request = m_pending;
    } else {
        m_pending.reset();
    }

    // A folder that cannot be listed fails the tick before state.json is written.
    const auto names = listFolder(m_env.directory);
    if (!names) {
        failTick();
        return;
    }

    QList<Receipt> receipts;
    QStringList commands;
    // Command files are only collected here and are handled after state.json is written. Other
    // names count only when they parse as a receipt with a client id.
    for (const QString& name : *names) {
        if (name.startsWith(commandPrefix)) {
            commands.append(name);
            continue;
        }
        const auto clientId = BrowserExchange::receiptClientId(name);
        if (!clientId) {
            continue;
        }
        // Reading one byte past the limit tells an oversize receipt from one exactly at the limit;
        // oversize ones are skipped.
        const auto bytes = readExchangeFile(filePath(name), BrowserExchange::maximumFileSize + 1);
        if (!bytes || bytes->size() > BrowserExchange::maximumFileSize) {
            continue;
        }
        const auto receipt = BrowserExchange::decode(*bytes, BrowserReceipt::fromJson);
        // A receipt counts only for this snapshot's revision and focus and only when received
        // within receiptLifetimeMs. If the lifetime were 10 000 ms and now were 50 000, a receipt
        // stamped 40 000 would already be stale.
        if (receipt && receipt->revision == snap.revision && receipt->focusId == snap.focus.id
            && receipt->receivedAt > now - receiptLifetimeMs) {
            receipts.append({ *clientId, receipt->receivedAt });
        }
    }
    // From the future means stamped after the receipt was read, not after the
    // tick began: on a busy machine the extension rewrites a receipt while
    // the tick runs, stamped later than `now`, and that receipt is fresh.
    const double readAt = nowMs();
    receipts.removeIf([readAt](const Receipt& r) { return r.at > readAt; });
    // Sorting by client id makes the fallback choice stable: the smallest id takes over when the
    // active profile is given up.
    std::sort(
        receipts.begin(), receipts.end(), [](const Receipt& a, const Receipt& b) { return a.clientId < b.clientId; });

    // The active profile is given up only once it has gone quiet, when no
    // receipt of it has counted for a receipt's lifetime: a tick can still
    // miss one of a profile that answers (caught while the extension rewrites
    // it), and the other profile must not take the links over for that.
    std::optional<double> activeHeard;
    for (const Receipt& receipt : receipts) {
        if (receipt.clientId == m_activeClientId) {
            activeHeard = std::max(activeHeard.value_or(receipt.at), receipt.at);
        }
    }
    // Without a counted receipt this tick, m_activeHeardAt keeps its old value and ages out after
    // the lifetime.
    if (activeHeard) {
        m_activeHeardAt = activeHeard;
    }
    // If the active profile has gone quiet or has none, the first profile in id order takes over,
    // or none when there are no receipts.
    const bool activeStays = m_activeClientId && m_activeHeardAt && *m_activeHeardAt <= readAt
        && *m_activeHeardAt > now - receiptLifetimeMs;
    if (!activeStays) {
        m_activeClientId = receipts.isEmpty() ? std::nullopt : std::optional<QString>(receipts.front().clientId);
        m_activeHeardAt = receipts.isEmpty() ? std::nullopt : std::optional<double>(receipts.front().at);
    }
    // newest is the latest receipt of any profile; it decides connected and, in pushToDaemon, how
    // long coverage runs.
    std::optional<double> newest;
    for (const Receipt& receipt : receipts) {
        newest = newest ? std::max(*newest, receipt.at) : receipt.at;
    }

    // systemReady additionally needs the helper's acceptance.
    setConnected(m_enabled && newest.has_value());
    snap.systemReady = m_helperReady && m_connected;
    // A failed write fails the tick before any command runs, so command files wait in the folder.
    if (!replaceFile(filePath(stateFileName), BrowserExchange::compact(snap.toJson()))) {
        failTick();
        return;
    }
    Q_EMIT stateWritten();

    // A too-old hold lifts by itself once the daemon supports browser sync.
    if (m_held == Held::helperTooOld && m_env.supportsBrowserSync()) {
        release(Held::helperTooOld);
    }
    if (m_held != Held::none) {
        setStatus(m_heldText);
    } else if (!m_enabled) {
        setStatus(statusOff);
    } else if (!m_connected) {
        setStatus(statusWaiting);
    } else if (!m_helperReady) {
        setStatus(statusApplying);
    } else {
        setStatus(statusSynced);
    }

    bool failed = false;
    // A start command ends the tick without a push, because begin already ran its own tick or an
    // account sync will trigger one. On refusal the status is the tick failure text.
    if (handleCommands(commands, snap.revision, failed) || failed) {
        return;
    }
    pushToDaemon(snap, newest, accountSynced);
}

// Handles at most commandsPerTick files in listing order. Each file is removed once read, whatever
// it holds, and with sync off it is removed unread. Returns true when a start command ended the
// batch, and `failed` tells whether begin refused it.
bool DesktopBrowserBridge::handleCommands(const QStringList& names, const QString& revision, bool& failed)
{
    for (qsizetype i = 0; i < std::min<qsizetype>(names.size(), commandsPerTick); ++i) {
        const QString path = filePath(names[i]);
        const auto removeFile = [&path] { QFile::remove(path); };
        if (!m_enabled) {
            removeFile();
            continue;
        }
        const auto bytes = readExchangeFile(path, BrowserExchange::maximumFileSize + 1);
        const auto command = bytes && bytes->size() <= BrowserExchange::maximumFileSize
            ? BrowserExchange::decode(*bytes, BrowserCommand::fromJson)
            : std::nullopt;
        removeFile();
        if (!command || command->revision != revision) {
            continue;
        }
        if (command->action == u"start"_s && command->minutes) {
            const qint64 minutes = *command->minutes;
            // The clamp keeps a huge value inside int and still outside begin's range. For
            // example, 10^12 becomes maximumFocusMinutes + 1 and is refused rather than wrapping.
            const auto failure = begin(int(std::clamp<qint64>(minutes, -1, maximumFocusMinutes + 1)));
            if (failure) {
                failTick();
                failed = true;
                return true;
            }
            return true;
        }
        if (command->action == u"sync"_s) {
            // A sync command asks the account to sync with no follow-up, and the loop goes on.
            m_env.account->syncNow([] {});
        }
    }
    return false;
}

void DesktopBrowserBridge::pushToDaemon(const BrowserSnapshot& snap, std::optional<double> newest, bool accountSynced)
{
    const double now = nowMs();
    // Pushes only when sync is on, an account is synced, or a disable still has to reach the
    // helper. At most one call is in flight, spaced at least pushSpacingMs apart.
    if (!(m_enabled || accountSynced || m_needsDisableUpdate) || m_helperInFlight
        || (m_lastHelperUpdate && now - *m_lastHelperUpdate < pushSpacingMs) || !m_env.supportsBrowserSync()) {
        return;
    }
    m_helperInFlight = true;
    m_lastHelperUpdate = now;
    // A disable push sends enabled = false without a manual end or pause, but still carries the
    // platforms and coverage.
    const bool active = m_enabled || accountSynced;

    BrowserHelperControl control;
    control.enabled = active;
    control.generation = m_session.generation;
    if (active) {
        // The account's focus end is used when the focus source is the account, else a local
        // manual session's end. The pause prefers the snapshot's, else the session's.
        if (m_env.account->snapshotFocusSource() == u"account"_s) {
            control.manualEndsAt = Instant::fromUnixSeconds(m_focus.endsAt / 1000.0);
        } else if (m_session.manual) {
            control.manualEndsAt = m_session.manual->endsAt;
        }
        if (snap.pausedUntil) {
            control.pausedUntil = Instant::fromUnixSeconds(*snap.pausedUntil / 1000.0);
        } else {
            control.pausedUntil = m_session.pausedUntil;
        }
    }
    control.platforms = snap.settings.platforms;
    control.coverageUntil
        = Instant::fromUnixSeconds((m_enabled && newest ? *newest + coverageAfterReceiptMs : now) / 1000.0);

    // Captured to drop answers after destruction and answers for a revision that has since
    // changed.
    const auto alive = m_alive;
    const QString revision = snap.revision;
    m_env.updateBrowserControl(control, m_env.configuration().helperScheduleConfig(),
        [this, alive, revision, control](bool success, const QString& message) {
            if (!*alive) {
                return;
            }
            // In-flight is cleared before the revision check, so even a stale answer frees the
            // next push.
            m_helperInFlight = false;
            if (!m_lastRevision || *m_lastRevision != revision) {
                return;
            }
            if (success) {
                // Ready only while the extension is connected.
                setHelperReady(m_connected);
                // Acceptance lasts acceptanceLifetimeMs but never past the coverage just sent.
                m_helperValidUntil
                    = std::min(nowMs() + acceptanceLifetimeMs, control.coverageUntil.unixSeconds() * 1000.0);
                m_needsDisableUpdate = false;
                release(Held::helperFailed);
            } else {
                setHelperReady(false);
                hold(Held::helperFailed, message.isEmpty() ? statusHelperFailed : message);
            }
        });
}

void DesktopBrowserBridge::startMonitoring()
{
    // A second call does nothing. The first call ticks at once rather than waiting an interval.
    if (m_timer) {
        return;
    }
    m_timer = m_env.scheduler->startTimer(tickInterval, true, [this] { tick(); });
    tick();
}

void DesktopBrowserBridge::accountChanged()
{
    // Does nothing before monitoring starts; otherwise any number of calls collapse into one tick
    // on the next event-loop turn.
    if (!m_timer || m_tickQueued) {
        return;
    }
    m_tickQueued = true;
    m_env.scheduler->runLater(std::chrono::milliseconds(0), this, [this] {
        m_tickQueued = false;
        tick();
    });
}

void DesktopBrowserBridge::setEnabled(bool on)
{
    // Any hold is released first. Turning sync on without daemon support holds the too-old text
    // and leaves the switch as it was.
    release(m_held);
    if (on && !m_env.supportsBrowserSync()) {
        hold(Held::helperTooOld, statusHelperTooOld);
        return;
    }
    // Set only on an actual change from on to off, so the next push sends enabled = false even
    // with nothing else active.
    m_needsDisableUpdate = m_enabled && !on;
    const bool changed = m_enabled != on;
    m_enabled = on;
    m_session.generation += 1;
    settings()->setValue(syncSettingsKey, on);
    if (changed) {
        Q_EMIT enabledChanged();
    }
    // Turning off discards the manual focus, pause and pending request, and the tick below runs
    // with push spacing reset.
    if (!on) {
        m_session.manual.reset();
        m_session.pausedUntil.reset();
        m_pending.reset();
        // The mirror is ours only while sync was on: a switch that was
        // already off leaves a focus started elsewhere alone.
        if (m_needsDisableUpdate) {
            m_env.setSessionEndTime(QDateTime());
            m_env.setRemainingTime(QString());
        }
    }
    persistSession();
    m_lastHelperUpdate.reset();
    tick();
}

std::optional<BridgeFailure> DesktopBrowserBridge::begin(int minutes)
{
    if (!m_enabled) {
        return BridgeFailure::of(DesktopAccessError::invalidRequest);
    }
    // Accepts 1 to maximumFocusMinutes minutes, and only while sync is on.
    if (minutes < 1 || minutes > maximumFocusMinutes) {
        return BridgeFailure::of(DesktopAccessError::invalidRequest, focusLengthOutOfRange());
    }
    release(Held::focusStartFailed);
    // With an account session the focus starts on the account, and a successful start triggers a
    // sync and then a tick. The call returns before that, so a later failure shows only as a held
    // status.
    if (m_env.account->hasSession()) {
        const auto alive = m_alive;
        m_env.account->startFocus(minutes, [this, alive](std::optional<QString> error) {
            if (!*alive) {
                return;
            }
            if (error) {
                hold(Held::focusStartFailed, *error);
                return;
            }
            m_env.account->syncNow([this, alive] {
                if (*alive) {
                    tick();
                }
            });
        });
        return std::nullopt;
    }
    // For example, 25 minutes at nowMs 1 000 000 ends at 1000 + 1500 = 2500 seconds.
    const Instant end = Instant::fromUnixSeconds(nowMs() / 1000.0 + double(minutes) * 60.0);
    m_session.manual = BrowserManualFocus { BrowserExchange::newIdentifier(), end };
    m_session.pausedUntil.reset();
    m_session.generation += 1;
    persistSession();
    m_lastHelperUpdate.reset();
    tick();
    return std::nullopt;
}

void DesktopBrowserBridge::setConnected(bool value)
{
    // The setters below emit only on an actual change.
    if (m_connected != value) {
        m_connected = value;
        Q_EMIT connectedChanged();
    }
}

void DesktopBrowserBridge::setHelperReady(bool value)
{
    if (m_helperReady != value) {
        m_helperReady = value;
        Q_EMIT helperReadyChanged();
    }
}

void DesktopBrowserBridge::setStatus(const QString& value)
{
    if (m_status != value) {
        m_status = value;
        Q_EMIT statusChanged();
    }
}

void DesktopBrowserBridge::hold(Held why, const QString& text)
{
    // A later hold replaces the earlier one and its text.
    m_held = why;
    m_heldText = text;
    setStatus(text);
}

void DesktopBrowserBridge::release(Held why)
{
    // release(Held::none) never clears anything, and naming another hold leaves the current one in
    // place.
    if (why != Held::none && m_held == why) {
        m_held = Held::none;
        m_heldText.clear();
    }
}

void DesktopBrowserBridge::setFocus(const BrowserFocus& value)
{
    if (!(m_focus == value)) {
        m_focus = value;
        Q_EMIT focusChanged();
    }
}

} // namespace kestravin
