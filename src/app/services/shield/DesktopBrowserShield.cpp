#include "app/services/shield/DesktopBrowserShield.h"

#include "app/models/BrowserShieldTables.h"
#include "app/platform/PrivateFolder.h"
#include "app/platform/SharedInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {

Q_LOGGING_CATEGORY(lcShield, "com.kestravin.app.BrowserShield")

namespace {

constexpr qint64 logLimit = 50000;
// How long after its start a browser's address bar is read with the
// addresses it was started with: its first window's first moments, on a
// busy machine too.
constexpr auto startMoment = 30s;
// How long the covered window may read unsure, reading after reading, before
// the panel goes: a browser that answers no longer (a busy machine, a window
// it no longer draws) keeps no panel over a page nobody can read as blocked.
constexpr auto unsureWait = 1000ms;

// The page a blocked reading names, the same whichever reading named it:
// one pass may read the page's document ("http://example.com/") and the next
// its address bar ("example.com"), and both are one attempt.
QString pageOf(const BrowserPageReader::Reading& reading)
{
    return BrowserShieldPolicy::page(reading.address).value_or(reading.host);
}

} // namespace

// Said on the account page where the desktop does not tell which window is
// in front.
const QString noFrontWindow = u"A tela da Orla não consegue saber qual navegador está na frente nesta sessão. Ela "
                              u"funciona no X11 e nos ambientes Wayland que informam a janela da frente (como sway, "
                              u"Wayfire e labwc); o bloqueio de sites do sistema continua valendo."_s;

const QString DesktopBrowserShield::enabledKey = u"desktopBrowserShield"_s;
const QString DesktopBrowserShield::observedKey = u"desktopObservedAttempts"_s;
const QString DesktopBrowserShield::verifiedKey = u"desktopVerifiedBlocks"_s;
const QString DesktopBrowserShield::messageIndexKey = u"desktopShieldMessageIndex"_s;

const QSet<QString>& DesktopBrowserShield::browsers()
{
    return BrowserShieldTables::browsers();
}

const QStringList& DesktopBrowserShield::messages()
{
    return BrowserShieldTables::messages();
}

DesktopBrowserShield::DesktopBrowserShield(AccessibilityTree& tree, BrowserWindows& windows, KeySender& keys,
    ShieldPanelHost& panel, Clock& clock, Scheduler& scheduler, Environment environment, Collaborators collaborators,
    ShieldReads& reads, QObject* parent)
    : QObject(parent),
      m_windows(windows),
      m_panel(panel),
      m_clock(clock),
      m_scheduler(scheduler),
      m_env(std::move(environment)),
      m_collaborators(std::move(collaborators)),
      m_reads(reads),
      m_hosts(m_env.hostsFile),
      m_reader(std::make_unique<BrowserPageReader>(tree, clock, m_env.searchBudgetScale)),
      m_placement(windows, panel),
      m_pacing(scheduler, this,
          {
              [this] { observe(); },
              // A page left unread is read twice a second until it reads
              // clear or blocked.
              [this] { return m_shownWindow.has_value() || m_leftUnread.has_value(); },
              [this] { m_reader->interrupt(); },
          }),
      m_closer(this, ShieldReaderAccess(m_reads, *m_reader, this), windows, keys, scheduler, m_placement,
          {
              [this] { return readHosts(); },
              [this] { return m_blockedPage; },
              [this](const QString& text) { note(text); },
              [this] {
                  if (m_collaborators.alertSound) {
                      m_collaborators.alertSound();
                  }
              },
              // The close's tab is gone: so is the attempt of the page it
              // closed, and a blocked page now in front gets a panel of its own.
              [this] { m_attempts.previous.reset(); },
              [this] { closeUnseen(); },
          })
{
    const QVariant stored = settings()->value(enabledKey);
    // INI files keep no types: "true" and "false" are the stored Booleans.
    if (stored.typeId() == QMetaType::Bool) {
        m_enabled = stored.toBool();
    } else if (stored.typeId() == QMetaType::QString
        && (stored.toString() == u"true"_s || stored.toString() == u"false"_s)) {
        m_enabled = stored.toString() == u"true"_s;
    }
    // A negative index (only an outside edit stores one) counts from 0.
    m_messageIndex = std::max<qint64>(0, settings()->value(messageIndexKey, 0).toLongLong());
    if (m_windows.isAvailable()) {
        ask<bool>([](BrowserPageReader& reader) { return reader.tree().isEnabled(); },
            [this](bool enabled) { setPermission(enabled && m_windows.isAvailable()); });
    }
}

DesktopBrowserShield& DesktopBrowserShield::shared()
{
    return SharedInstance<DesktopBrowserShield>::get();
}

DesktopBrowserShield::~DesktopBrowserShield()
{
    // Reads under way still use the reader.
    m_reads.drain();
}

std::unique_ptr<QSettings> DesktopBrowserShield::settings() const
{
    return settingsAt(m_env.settingsFile);
}

std::unique_ptr<QSettings> DesktopBrowserShield::settingsAt(const QString& file)
{
    if (file.isEmpty()) {
        return std::make_unique<QSettings>(u"Kestravin"_s, u"Kestravin"_s);
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

void DesktopBrowserShield::countAttempt(int nextMessage)
{
    // Writing the settings waits for the disk: it is done on the reads'
    // thread, where writes keep their order.
    m_reads.run(this, [file = m_env.settingsFile, nextMessage]() -> ShieldReads::Apply {
        auto store = settingsAt(file);
        store->setValue(observedKey, store->value(observedKey, 0).toLongLong() + 1);
        store->setValue(verifiedKey, store->value(verifiedKey, 0).toLongLong() + 1);
        store->setValue(messageIndexKey, nextMessage);
        return {};
    });
}

void DesktopBrowserShield::start()
{
    if (m_pacing.started()) {
        return;
    }
    m_pacing.start();
    listen();
    m_activation = connect(&m_windows, &BrowserWindows::applicationActivated, this, [this](const FrontApp& app) {
        if (app.pid == m_windows.ownPid()) {
            return;
        }
        if (browsers().contains(app.identity)) {
            observe();
        } else {
            m_previousApp = app.app;
            // The browser the account page speaks of may just have closed
            // (its process ends a moment after its last window).
            forgetClosedBrowser();
            m_scheduler.runLater(std::chrono::seconds(2), this, [this] { forgetClosedBrowser(); });
        }
    });
    // A browser already in front is read now rather than at the first tick:
    // until it has been read, its announcements are not told from other
    // applications' and bring no pass.
    observe();
}

void DesktopBrowserShield::follow(AccessibilityEvents& events)
{
    m_events = &events;
}

void DesktopBrowserShield::announced(const QString& service)
{
    if (m_enabled) {
        m_pacing.announced(service);
    }
}

void DesktopBrowserShield::stop()
{
    m_pacing.stop();
    dismiss();
    m_leftUnread.reset();
    disconnect(m_activation);
    disconnect(m_announcements);
    m_announcements = {};
    if (m_events) {
        m_events->stop();
    }
    // Nothing of this shield reads the tree after it stopped.
    m_reads.drain();
}

void DesktopBrowserShield::setEnabled(bool on)
{
    if (m_enabled != on) {
        m_enabled = on;
        Q_EMIT enabledChanged();
    }
    settings()->setValue(enabledKey, on);
    if (on) {
        ask<bool>([](BrowserPageReader& reader) { return reader.tree().enable(); },
            [this](bool granted) { setPermission(m_windows.isAvailable() && granted); });
    } else {
        dismiss();
        m_attempts.previous.reset();
        m_leftUnread.reset();
    }
}

QString DesktopBrowserShield::permissionOffWarning()
{
    return u"Não funciona agora: a acessibilidade da área de trabalho está desligada, e sem ela a Orla não vê o "
           u"endereço da página. Os bloqueios do sistema continuam valendo."_s;
}

void DesktopBrowserShield::requestPermission()
{
    if (!m_windows.isAvailable()) {
        setPermission(false);
        setDetail(noFrontWindow);
        return;
    }
    ask<bool>([](BrowserPageReader& reader) { return reader.tree().enable(); },
        [this](bool granted) {
            setPermission(granted);
            if (!granted) {
                setDetail(u"Não foi possível ligar a acessibilidade do sistema."_s);
            } else {
                setDetail(u"Acessibilidade ligada. Feche e abra de novo os navegadores que já estavam abertos."_s);
            }
        });
}

void DesktopBrowserShield::listen()
{
    // Without the accessibility bus (the switch off) nothing is announced:
    // tried again once the permission comes.
    if (m_pacing.started() && m_events && !m_announcements && m_events->listen()) {
        m_announcements = connect(m_events, &AccessibilityEvents::announced, this, &DesktopBrowserShield::announced);
    }
}

void DesktopBrowserShield::setPermission(bool value)
{
    if (m_hasPermission != value) {
        m_hasPermission = value;
        Q_EMIT hasPermissionChanged();
    }
    if (value) {
        listen();
    }
}

void DesktopBrowserShield::setDetail(const QString& text)
{
    if (m_detail != text) {
        m_detail = text;
        Q_EMIT detailChanged();
    }
}

void DesktopBrowserShield::forgetClosedBrowser()
{
    if (m_detailPid != 0 && !m_windows.isRunning(m_detailPid)) {
        m_detailPid = 0;
        setTitleOnly({}, {});
        setDetail(QString());
    }
}

void DesktopBrowserShield::setTitleOnly(const QString& id, const QString& name)
{
    if (m_titleOnlyId != id || m_titleOnlyName != name) {
        m_titleOnlyId = id;
        m_titleOnlyName = name;
        Q_EMIT titleOnlyBrowserChanged();
    }
}

std::optional<QString> DesktopBrowserShield::readHosts()
{
    return m_hosts.text();
}

void DesktopBrowserShield::leave()
{
    dismiss();
    m_attempts.previous.reset();
}

void DesktopBrowserShield::observe()
{
    if (!m_enabled) {
        return;
    }
    m_pacing.wake();
    if (m_pacing.deferWhileRunning()) {
        return;
    }
    pass();
}

void DesktopBrowserShield::pass()
{
    QElapsedTimer held;
    held.start();
    if (!m_windows.isAvailable()) {
        setPermission(false);
        note(u"sem a janela da frente: "_s + m_windows.unavailableReason());
        setDetail(noFrontWindow);
        dismiss();
        return;
    }
    auto front = m_windows.frontmost();
    const bool panelInFront = front && front->pid == m_windows.ownPid() && m_shownWindow && m_panel.exists();
    if (panelInFront) {
        // The panel holds the keyboard over the covered window (it took it
        // when shown, and window managers hand it back when a browser pop-up
        // closes): the covered browser stands for the front app, so that a
        // closed or cleared page still takes the panel away.
        front = FrontApp { m_shownWindow->app, m_shownWindow->pid, m_shownWindow->identity };
    }
    const bool browserInFront = front && front->pid != m_windows.ownPid() && browsers().contains(front->identity);
    forgetClosedBrowser();
    if (!browserInFront && !m_shownWindow) {
        // Nothing to read and nothing covered: the pass reads no tree and no
        // file, and the scan sleeps until a browser comes to the front (the
        // desktop announces it). A desktop without a browser costs nothing.
        if (!front || front->pid == m_windows.ownPid()) {
            passState(u"no other application in front"_s);
        } else {
            passState(front->identity + u" in front, not a browser"_s);
        }
        m_pacing.awaitBrowser(false);
        m_pacing.sleep();
        return;
    }
    const auto hosts = readHosts();

    BrowserPageReader::Look look;
    const bool lifted = hosts && m_shownHost && !BrowserShieldPolicy::blockedHost(*m_shownHost, *hosts);
    if (hosts && !lifted && browserInFront) {
        look.browserPid = front->pid;
        look.hosts = *hosts;
        look.pagesUnderOneElement = BrowserShieldTables::chromiumBased(front->identity);
        look.placing = m_windows.placesWindows();
        look.startedWith = startAddresses(front->pid);
        // The desktop's active window tells the browser's windows apart
        // where the browser marks none active; standing in for the covered
        // window, that window does.
        const auto active = m_windows.activeWindow();
        const auto info = active ? m_windows.windowInfo(*active) : std::nullopt;
        if (info && info->pid == front->pid) {
            look.hint = WindowHint { info->title, info->frame };
        } else if (m_shownWindow && m_shownWindow->pid == front->pid) {
            look.hint = m_placement.hintOf(*m_shownWindow);
        }
        if (panelInFront) {
            // Under the panel is the covered window, whatever the browser
            // says of its focus: its twin of the same title is not.
            look.window = m_shownWindow->window;
        }
    }
    if (m_shownWindow) {
        look.covered = m_shownWindow->covered();
    }
    look.blocked = m_blockedPage;
    look.closing = m_closer.asked();
    const auto closing = look.closing;

    const quint64 generation = m_generation;
    const qint64 before = held.elapsed();
    m_pacing.passStarted();
    auto readTime = std::make_shared<qint64>(0);
    ask<Sight>(
        [look, readTime](BrowserPageReader& reader) {
            QElapsedTimer timer;
            timer.start();
            Sight sight = reader.survey(look);
            *readTime = timer.elapsed();
            return sight;
        },
        [this, generation, hosts, front, before, readTime, closing](const Sight& sight) {
            QElapsedTimer applying;
            applying.start();
            m_pacing.passEnded();
            m_lastShowMs = 0;
            m_lastPassMs = *readTime;
            // The panel came or went while the tree was read: what was read
            // is about a panel that is no more; the next pass reads again.
            if (m_enabled && generation == m_generation) {
                apply(hosts, front, sight, closing);
            }
            // Building the panel is what the pass found, not the pass.
            m_lastHoldMs = before + applying.elapsed() - m_lastShowMs;
            if (m_pacing.takeOwedPass()) {
                observe();
            }
        });
}

void DesktopBrowserShield::apply(const std::optional<QString>& hosts, const std::optional<FrontApp>& front,
    const Sight& sight, const std::optional<BrowserPageReader::Closing>& closing)
{
    setPermission(sight.enabled);
    if (!m_hasPermission) {
        note(u"sem a permissão de Acessibilidade"_s);
        dismiss();
        return;
    }
    // The tab the pass watched is gone, also where the close ended unseen
    // while the pass read (its reads outlast the close's second when the
    // machine is busy).
    if (closing && sight.closingGone && m_closer.asked() == closing && !closeSeenThrough()) {
        return;
    }
    if (!hosts) {
        return;
    }
    if (m_shownHost && !BrowserShieldPolicy::blockedHost(*m_shownHost, *hosts)) {
        lifted();
        return;
    }
    const QString identity = front ? front->identity : QString();
    const bool browserInFront = front && front->pid != m_windows.ownPid() && browsers().contains(identity);
    // A browser in front without a window read yet: its announcements are
    // awaited (it may be starting on a blocked page).
    m_pacing.awaitBrowser(browserInFront && (!sight.readable || !sight.window));
    if (!front || front->pid == m_windows.ownPid()) {
        passState(u"no other application in front"_s);
        return;
    }
    if (!browserInFront) {
        passState(identity + u" in front, not a browser"_s);
        glue(sight.covered);
        return;
    }
    if (!sight.readable) {
        passState(identity + u" in front, unreadable"_s);
        sayUnreadable(*front);
        glue(sight.covered);
        return;
    }
    sayReadable(*front, sight);
    if (!sight.window) {
        passState(identity + u" in front, no focused window"_s);
        note(identity + u": sem janela em foco"_s);
        glue(sight.covered);
        return;
    }
    // Another browser: whether it announces its changes is to be seen.
    m_pacing.browserRead(sight.window->service);
    if (sight.reading.kind != Reading::Kind::Blocked) {
        applyAllowed(identity, sight);
        return;
    }
    applyBlocked(*front, *sight.window, sight);
}

bool DesktopBrowserShield::closeSeenThrough()
{
    m_closer.tabGone();
    if (m_shownWindow && !m_shownWindow->placing) {
        // Under a panel over the whole output the browser draws nothing, and
        // its tree may go on naming the closed page for seconds: the panel
        // goes with the tab, and the page now in front is read once the
        // browser is in front again.
        leave();
        return false;
    }
    m_coveredTabClosed = true;
    return true;
}

void DesktopBrowserShield::sayUnreadable(const FrontApp& front)
{
    // A browser we cannot read (another process namespace, tree off since
    // its start) is said, never passed over in silence.
    const QString& identity = front.identity;
    setTitleOnly({}, {});
    m_detailPid = front.pid;
    // The browser's own name: its menu entry may say more ("Chromium
    // Navegador da Internet").
    const QString brand = BrowserShieldTables::brandName(identity);
    const QString name = !brand.isEmpty() ? brand : front.app.name.isEmpty() ? identity : front.app.name;
    if (m_windows.placesWindows()) {
        note(identity + u": navegador sem árvore de acessibilidade legível"_s);
        setDetail(u"A tela da Orla não consegue ler %1. Feche e abra o navegador de novo; navegadores em sandbox "
                  u"(Flatpak, Snap) não podem ser lidos."_s.arg(name));
    } else {
        // On Wayland the tree is all the shield sees of a browser.
        note(identity + u": navegador sem árvore de acessibilidade legível (Wayland)"_s);
        setDetail(u"A tela da Orla não consegue ler %1 nesta sessão Wayland, e sem isso não cobre as páginas "
                  u"bloqueadas dele (o bloqueio do sistema continua valendo). Feche e abra o navegador de novo%2; "
                  u"navegadores em sandbox (Flatpak, Snap) não podem ser lidos."_s.arg(name,
                      BrowserShieldTables::chromiumBased(identity) ? u" com a opção --force-renderer-accessibility"_s
                                                                   : QString()));
    }
}

void DesktopBrowserShield::sayReadable(const FrontApp& front, const Sight& sight)
{
    if (!sight.window || !sight.titleOnly) {
        m_detailPid = 0;
        setTitleOnly({}, {});
        setDetail(QString());
        return;
    }
    // Its pages cannot be read, only its windows' titles: a blocked page
    // whose title does not name its host stays uncovered. Said, as for a
    // browser that cannot be read at all.
    const QString& identity = front.identity;
    const QString name = front.app.name.isEmpty() ? identity : front.app.name;
    note(identity + u": só os títulos das janelas"_s);
    // For a browser built on Chromium the consent's line (ChromiumConsent)
    // says what follows; it is named by its brand, which its menu entry may
    // lengthen ("Chromium Web Browser").
    const bool chromium = BrowserShieldTables::chromiumBased(identity);
    const QString brand = BrowserShieldTables::brandName(identity);
    m_detailPid = front.pid;
    setTitleOnly(chromium ? identity : QString(), chromium ? name : QString());
    setDetail(chromium
            ? u"A tela da Orla vê só os títulos das janelas do %1."_s.arg(brand.isEmpty() ? name : brand)
            : u"A tela da Orla vê só os títulos das janelas do %1. Feche e abra o navegador de novo."_s.arg(name));
}

void DesktopBrowserShield::applyAllowed(const QString& identity, const Sight& sight)
{
    const Reading& reading = sight.reading;
    passState(u"reading %1, %2"_s.arg(reading.kind == Reading::Kind::Clear ? u"clear"_s : u"unsure"_s,
        sight.same ? u"the covered window"_s : u"another window"_s));
    note(identity + u": site fora do bloqueio do sistema"_s);
    if (reading.kind == Reading::Kind::Clear && m_leftUnread) {
        m_leftUnread.reset();
        m_pacing.pace();
    }
    if (!sight.same) {
        glue(sight.covered);
        return;
    }
    if (m_leaveUnlessBlocked) {
        // The browser was asked to close the page and it reads blocked no
        // more: whatever is in front now is not covered on a guess.
        if (reading.kind == Reading::Kind::Clear) {
            leave();
        } else {
            leaveUnread();
        }
        return;
    }
    // Once the covered page's tab is gone, the window shows another tab's
    // page: where it cannot be read for sure (a browser that keeps the
    // document of a window under another's from its tree), it is not the
    // blocked one either.
    if (reading.kind == Reading::Kind::Clear || m_coveredTabClosed) {
        m_unsureSince.reset();
        ++m_clearReads;
        if (m_clearReads > 1) {
            leave();
            return;
        }
    } else {
        m_clearReads = 0;
        // A reading that stays unsure (the browser not answering in time, or
        // showing what tells nothing) is read again at the next passes,
        // twice a second; after a second of them the panel goes.
        const QDateTime now = m_clock.now();
        if (!m_unsureSince || *m_unsureSince > now) {
            m_unsureSince = now;
        } else if (m_unsureSince->msecsTo(now) >= unsureWait.count()) {
            leaveUnread();
            return;
        }
    }
    raise(sight.covered);
}

void DesktopBrowserShield::leaveUnread()
{
    qCDebug(lcShield) << "the covered page no longer reads as blocked: the panel goes";
    const QString key = m_shownKey;
    leave();
    m_leftUnread = key;
    m_pacing.pace();
}

void DesktopBrowserShield::closeUnseen()
{
    if (!m_shownWindow) {
        return;
    }
    m_leaveUnlessBlocked = true;
    observe();
}

void DesktopBrowserShield::applyBlocked(const FrontApp& front, const AxElement& window, const Sight& sight)
{
    const Reading& reading = sight.reading;
    const QString key = QString::number(front.pid) + u':' + QString::number(qHash(window)) + u':' + pageOf(reading);
    if (sight.same) {
        m_blockedPage = sight.blocked;
        m_unsureSince.reset();
        if (m_closer.underWay() && m_panel.exists()) {
            // The close reads the page again itself before its key. The page
            // it closes is the one under the panel now (a tab brought to the
            // front meanwhile), and after its key the page read may still be
            // the closed one: only raised over. Once its tab is gone, the
            // page in front, even one with the same address, is another,
            // whose panel takes the keyboard back from the browser that got
            // the key.
            m_attempts.previous = key;
            passState(u"blocked page of "_s + reading.host + u", a close under way"_s);
            return;
        }
    }
    m_clearReads = 0;
    m_shownAddress = reading.address;
    passState(u"blocked page of "_s + reading.host);
    note(front.identity + u": tela da Orla em "_s + reading.host);
    const auto frame = m_placement.onScreen(sight.frame);
    if (m_attempts.previous == key && m_panel.exists()) {
        if (frame && *frame != m_panel.frame()) {
            m_panel.setFrame(*frame);
        }
        if (m_shownWindow && frame) {
            m_shownWindow->frame = frame;
        }
        raise(CoveredFacts {});
        return;
    }
    m_attempts.previous = key;
    if (m_leftUnread == key) {
        // The page the panel left for want of a reading: the same attempt,
        // the same message.
        m_leftUnread.reset();
        show(reading.host, reading.address, m_shownMessage, frame, front, window,
            m_placement.coveredNumber(m_shownWindow ? &*m_shownWindow : nullptr, front, window, frame), sight.fresh);
        m_shownKey = key;
        return;
    }
    m_leftUnread.reset();
    QString service = BrowserShieldPolicy::platform(reading.host).value_or(QString());
    if (service.isEmpty() && m_collaborators.catalogueId) {
        service = m_collaborators.catalogueId(reading.host).value_or(QString());
    }
    if (service.isEmpty()) {
        service = u"site"_s;
    }
    if (m_collaborators.capture) {
        m_collaborators.capture(u"blocked_attempt"_s, { { u"surface"_s, u"mac_site"_s }, { u"service"_s, service } });
    }
    const int index = int(m_messageIndex % messages().size());
    m_messageIndex = index + 1;
    countAttempt(m_messageIndex);
    show(reading.host, reading.address, messages().at(index), frame, front, window,
        m_placement.coveredNumber(m_shownWindow ? &*m_shownWindow : nullptr, front, window, frame), sight.fresh);
    m_shownKey = key;
}

QStringList DesktopBrowserShield::startAddresses(qint64 pid) const
{
    const auto started = m_windows.startOf(pid);
    if (!started || started->age > startMoment) {
        return {};
    }
    QStringList addresses;
    for (const QString& argument : started->arguments) {
        if (!argument.startsWith(u'-') && argument.contains(u"://"_s) && BrowserShieldPolicy::host(argument)) {
            addresses.append(argument);
        }
    }
    return addresses;
}

void DesktopBrowserShield::passState(const QString& state)
{
    // Passes run twice a second: a state that lasts is said once.
    if (state == m_lastState) {
        return;
    }
    m_lastState = state;
    qCDebug(lcShield).noquote() << u"pass: "_s + state;
}

void DesktopBrowserShield::note(const QString& text)
{
    if (text == m_lastNote) {
        return;
    }
    m_lastNote = text;
    if (m_env.logFile.isEmpty()) {
        return;
    }
    const QFileInfo info(m_env.logFile);
    PrivateFolder::make(info.absolutePath());
    if (info.exists() && info.size() > logLimit) {
        QFile::remove(m_env.logFile);
    }
    const QByteArray line = (m_clock.now().toUTC().toString(Qt::ISODate) + u' ' + text + u'\n').toUtf8();
    QFile file(m_env.logFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size()) {
        qCWarning(lcShield).noquote() << "Could not write the shield log:" << file.errorString();
    }
}

// --- The panel ---------------------------------------------------------

void DesktopBrowserShield::show(const QString& host, const QString& address, const QString& message,
    const std::optional<QRect>& frame, const FrontApp& app, const AxElement& window, std::optional<WindowRef> number,
    const BrowserPageReader::BlockedPage& page)
{
    dismiss();
    ++m_generation;
    QPointer<DesktopBrowserShield> self(this);
    ShieldPanelHost::Content content;
    content.host = host;
    content.message = message;
    content.endsAt = m_collaborators.focusEnd ? m_collaborators.focusEnd() : std::nullopt;
    content.onFolga = [self] {
        if (self) {
            self->useFolga();
        }
    };
    content.onRequest = [self] {
        if (self) {
            self->askOrla();
        }
    };
    content.onCloseTab = [self] {
        if (self) {
            self->closeTab();
        }
    };
    content.onDismiss = [self] {
        if (self) {
            self->goBack();
        }
    };
    content.wholeScreen = !m_windows.placesWindows();
    QElapsedTimer showing;
    showing.start();
    m_panel.show(content, frame);
    m_lastShowMs = showing.elapsed();
    m_shownHost = host;
    m_shownWindow = ShownWindow { app.pid, window, app.app, app.identity, frame, number, m_windows.placesWindows() };
    // The address read by this pass is kept for the panel's actions.
    m_shownAddress = address;
    m_blockedPage = page;
    m_clearReads = 0;
    m_coveredTabClosed = false;
    m_unsureSince.reset();
    m_leaveUnlessBlocked = false;
    m_shownMessage = message;
    // A close under way guards its own panel against a second press; this
    // panel covers another page, whose close must not wait for it (its
    // checks read the page again and never close this one by mistake).
    m_closer.newPanel();
    m_pacing.pace();
}

void DesktopBrowserShield::dismiss()
{
    if (m_panel.exists()) {
        m_panel.close();
    }
    ++m_generation;
    m_shownHost.reset();
    m_shownWindow.reset();
    m_shownAddress.reset();
    m_blockedPage = {};
    m_clearReads = 0;
    m_coveredTabClosed = false;
    m_unsureSince.reset();
    m_leaveUnlessBlocked = false;
    m_shownKey.clear();
    // A close still trying stops with its panel; one whose key went has
    // nothing left to guard.
    m_closer.panelGone();
    m_pacing.pace();
}

void DesktopBrowserShield::raise(const CoveredFacts& facts)
{
    if (!m_placement.raise(m_shownWindow ? &*m_shownWindow : nullptr, facts)) {
        leave();
    }
}

void DesktopBrowserShield::glue()
{
    if (!m_panel.exists() || !m_shownWindow) {
        return;
    }
    const quint64 generation = m_generation;
    const auto covered = m_shownWindow->covered();
    ask<CoveredFacts>([covered](BrowserPageReader& reader) { return reader.factsOf(covered); },
        [this, generation](const CoveredFacts& facts) {
            if (generation == m_generation) {
                glue(facts);
            }
        });
}

void DesktopBrowserShield::glue(const CoveredFacts& facts)
{
    if (m_panel.exists() && m_shownWindow && !m_placement.glue(*m_shownWindow, facts)) {
        leave();
    }
}

} // namespace kestravin
