/*
 * Maintains desktop-entry copies that start Chromium-family browsers with `argument`, and turns
 * their state into the offer, button text and explanatory line the shield shows. `setTitleOnly`
 * names the browser currently read only by its titles. `give` writes a copy for it through
 * `DesktopEntryOverrides`, and `stop` removes every written copy. `start` first drops copies older
 * than the newest package stamp, then reconciles or stops, then watches the applications folders;
 * a burst of folder changes reaches `reconcile` once, through a 500 ms single-shot timer. Every
 * visible change is announced with `changed()`, after which `offer`, `buttonText` and `line` are
 * read again.
 */
#include "app/services/shield/ChromiumConsent.h"

#include "app/models/BrowserShieldTables.h"
#include "app/platform/SharedInstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

Q_LOGGING_CATEGORY(consentLog, "com.kestravin.app.BrowserShield.consent")

// The folders whose changes can touch a copy: the person's applications
// folder and the system's, those that exist.
QStringList watchedFolders(const XdgDataFolders& folders)
{
    // The data home comes first, then the system data folders.
    QStringList dirs;
    for (const QString& data : QStringList { folders.dataHome } + folders.dataDirs) {
        // `cleanPath` makes "/usr/share/" and "/usr/share" yield the same folder, so the
        // `contains` check keeps one entry for both.
        const QString applications = QDir::cleanPath(data + u"/applications"_s);
        // A folder that does not exist is left out here; a later `watch()` call adds it once it
        // does.
        if (!dirs.contains(applications) && QFileInfo(applications).isDir()) {
            dirs.append(applications);
        }
    }
    return dirs;
}

// "o Chromium", "o Brave e o Chromium" ("do Chromium" with `article`
// "do"): browsers' names are masculine.
QString joinedNames(const QStringList& names, const QString& article = u"o"_s)
{
    QStringList each;
    for (const QString& name : names) {
        each << article + u' ' + name;
    }
    // No names yields an empty string, since `value(0)` of an empty list is empty; one name yields
    // that name alone. With three names and "do": "do A, do B e do C".
    if (each.size() < 2) {
        return each.value(0);
    }
    return each.mid(0, each.size() - 1).join(u", "_s) + u" e "_s + each.last();
}

// The untranslated Name of a desktop entry's main group; empty when none.
QString entryName(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // `main` is true only while inside the `[Desktop Entry]` group. "Name[xx]=" lines do not start
    // with "Name=", so localized names are skipped and the first plain Name wins.
    bool main = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            main = line == "[Desktop Entry]";
        } else if (main && line.startsWith("Name=")) {
            return QString::fromUtf8(line.mid(5)).trimmed();
        }
    }
    return {};
}

} // namespace

const QString ChromiumConsent::argument = u"--force-renderer-accessibility"_s;

const QString ChromiumConsent::costSentence = u"O navegador pode ficar um pouco mais lento enquanto você digita."_s;

const QString ChromiumConsent::costDetail
    = u"Medido no Chromium: ao digitar, ele usa até 7% a mais do processador (medido em um núcleo) e até 90 MB a "
      u"mais de memória; ao ler uma página, quase nada."_s;

const QStringList ChromiumConsent::packageStamps
    = { u"/var/lib/kestravin-package/removed"_s, u"/var/lib/kestravin-package/installed"_s };

ChromiumConsent::ChromiumConsent(std::unique_ptr<DesktopEntryOverrides> overrides, QObject* parent, QStringList stamps)
    : QObject(parent), m_overrides(std::move(overrides)), m_stamps(std::move(stamps))
{
}

ChromiumConsent::~ChromiumConsent() = default;

ChromiumConsent& ChromiumConsent::shared()
{
    return SharedInstance<ChromiumConsent>::get();
}

void ChromiumConsent::setTitleOnly(const QString& id, const QString& name)
{
    // The browser's own name: its menu entry may say more ("Chromium Web
    // Browser", "Chromium Navegador da Internet").
    QString own = BrowserShieldTables::brandName(id);
    // Falls back to the given name, then to the id itself.
    if (own.isEmpty()) {
        own = name.isEmpty() ? id : name;
    }
    // An unchanged id and name emit nothing, so repeated calls from each pass do not churn the UI.
    if (id == m_titleOnlyId && own == m_titleOnlyName) {
        return;
    }
    m_titleOnlyId = id;
    m_titleOnlyName = own;
    // An empty id means no browser is read by titles; `nullopt` is what `reconcile` compares
    // against.
    m_titleOnlyState = id.isEmpty() ? std::nullopt : std::optional(m_overrides->status(id).state);
    m_error.clear();
    Q_EMIT changed();
}

void ChromiumConsent::start(bool keep)
{
    // Runs before `reconcile`, so stale copies are removed rather than followed and rewritten.
    dropCopiesOfARemovedPackage();
    if (keep) {
        reconcile();
    } else {
        stop();
    }
    watch();
}

void ChromiumConsent::dropCopiesOfARemovedPackage()
{
    QDateTime stamp;
    for (const QString& path : m_stamps) {
        const QFileInfo info(path);
        // Takes the newest modification time among the stamps that exist; with none, no copy is
        // dropped.
        if (info.exists() && (!stamp.isValid() || info.lastModified() > stamp)) {
            stamp = info.lastModified();
        }
    }
    if (!stamp.isValid()) {
        return;
    }
    for (const QString& id : m_overrides->written()) {
        // A copy written at or after the newest stamp is kept; only older copies are removed.
        if (QFileInfo(m_overrides->status(id).overridePath).lastModified() >= stamp) {
            continue;
        }
        QString error;
        if (m_overrides->remove(id, &error)) {
            qCInfo(consentLog) << "the copy of" << id << "was written before the package was removed: removed";
        } else {
            qCWarning(consentLog) << error;
        }
    }
}

void ChromiumConsent::watch()
{
    // The watcher and the timer are created once, as children of this object, which owns and
    // deletes them.
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        m_settle = new QTimer(this);
        m_settle->setSingleShot(true);
        // A package manager replaces an entry in several steps.
        m_settle->setInterval(500);
        connect(m_settle, &QTimer::timeout, this, &ChromiumConsent::reconcile);
        // Each change restarts the running timer, so `reconcile` runs 500 ms after the last change
        // of a burst.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
    }
    const QStringList wanted = watchedFolders(m_overrides->folders());
    const QStringList now = m_watcher->directories();
    // Only missing folders are added; a folder watched before stays watched.
    for (const QString& dir : wanted) {
        if (!now.contains(dir)) {
            m_watcher->addPath(dir);
        }
    }
}

void ChromiumConsent::reconcile()
{
    bool any = false;
    for (const QString& id : m_overrides->written()) {
        QString error;
        const auto followed = m_overrides->follow(id, &error);
        if (followed == DesktopEntryOverrides::Followed::rewritten) {
            qCInfo(consentLog) << "the desktop entry of" << id << "changed: its copy is rewritten";
        } else if (followed == DesktopEntryOverrides::Followed::removed) {
            qCInfo(consentLog) << id << "was removed: so is its copy";
        } else if (followed == DesktopEntryOverrides::Followed::failed) {
            qCWarning(consentLog) << "the copy of" << id << "could not follow its entry:" << error;
        }
        // `any` collects whether any copy was rewritten, removed or failed, so one `changed()`
        // covers them all.
        any = any || followed != DesktopEntryOverrides::Followed::unchanged;
    }
    // The person's folder may have been made by the first copy.
    if (m_watcher) {
        watch();
    }
    // An entry of the person's own written meanwhile changes what can be
    // offered for the browser read by its titles.
    const auto titleOnlyState
        = m_titleOnlyId.isEmpty() ? std::nullopt : std::optional(m_overrides->status(m_titleOnlyId).state);
    // A state change alone, such as the person's own entry appearing, is also worth a `changed()`.
    any = any || titleOnlyState != m_titleOnlyState;
    m_titleOnlyState = titleOnlyState;
    if (any) {
        Q_EMIT changed();
    }
}

void ChromiumConsent::give()
{
    if (m_titleOnlyId.isEmpty()) {
        return;
    }
    // Nothing is written unless only the system entry exists. The state is refreshed so that
    // `line()` shows the matching instruction.
    if (m_overrides->status(m_titleOnlyId).state != DesktopEntryOverrides::State::systemOnly) {
        // The person's own entry (written since the offer was shown) is
        // never touched: the line says what to add to it instead.
        m_error.clear();
        m_titleOnlyState = m_overrides->status(m_titleOnlyId).state;
        Q_EMIT changed();
        return;
    }
    QString error;
    // After a successful write, `watch()` is called again because the first copy may have just
    // created the person's applications folder.
    if (m_overrides->write(m_titleOnlyId, &error)) {
        qCInfo(consentLog) << "reading" << m_titleOnlyId << "from its next start on";
        m_error.clear();
        if (m_watcher) {
            watch();
        }
        Q_EMIT changed();
        return;
    }
    qCWarning(consentLog) << "consent to read" << m_titleOnlyId << "not written:" << error;
    // `setError` stores the text and emits; `line()` shows it until a later success clears it.
    setError(u"A Orla não conseguiu preparar o %1: %2"_s.arg(m_titleOnlyName, error));
}

void ChromiumConsent::stop()
{
    QStringList failed;
    bool any = false;
    // Every copy is tried even after one fails; the error texts are collected and joined with ";
    // ".
    for (const QString& id : m_overrides->written()) {
        QString error;
        if (m_overrides->remove(id, &error)) {
            qCInfo(consentLog) << "no longer reading" << id << "at its next start";
            any = true;
        } else {
            qCWarning(consentLog) << error;
            failed << error;
        }
    }
    if (!failed.isEmpty()) {
        setError(u"A Orla não conseguiu desfazer: "_s + failed.join(u"; "_s));
        return;
    }
    m_error.clear();
    // With nothing written and nothing failed, no signal is emitted.
    if (any) {
        Q_EMIT changed();
    }
}

bool ChromiumConsent::waitingForRestart() const
{
    // The copy exists, but the browser is still read by titles until it is restarted with the
    // argument.
    return !m_titleOnlyId.isEmpty() && consented().contains(m_titleOnlyId);
}

QStringList ChromiumConsent::consented() const
{
    return m_overrides->written();
}

QString ChromiumConsent::nameOf(const QString& id) const
{
    // The title-only browser keeps the name chosen in `setTitleOnly`; others use the brand name,
    // then the copy's own Name, then the id.
    if (id == m_titleOnlyId) {
        return m_titleOnlyName;
    }
    QString name = BrowserShieldTables::brandName(id);
    if (name.isEmpty()) {
        name = entryName(m_overrides->status(id).overridePath);
    }
    return name.isEmpty() ? id : name;
}

ChromiumConsent::Offer ChromiumConsent::offer() const
{
    const QStringList ids = consented();
    // `give` applies only when the titles-only browser has no copy and its entry is system-only;
    // otherwise `stop` applies whenever any copy exists.
    if (!m_titleOnlyId.isEmpty() && !ids.contains(m_titleOnlyId)
        && m_overrides->status(m_titleOnlyId).state == DesktopEntryOverrides::State::systemOnly) {
        return Offer::give;
    }
    return ids.isEmpty() ? Offer::none : Offer::stop;
}

QString ChromiumConsent::buttonText() const
{
    switch (offer()) {
    case Offer::give:
        return u"Deixar a Orla ver os endereços no %1"_s.arg(m_titleOnlyName);
    case Offer::stop: {
        QStringList names;
        for (const QString& id : consented()) {
            names << nameOf(id);
        }
        // Copies for two browsers produce "... do Brave e do Chromium".
        return u"Parar de mostrar à Orla os endereços %1"_s.arg(joinedNames(names, u"do"_s));
    }
    case Offer::none:
        break;
    }
    return {};
}

QString ChromiumConsent::line() const
{
    // A pending error hides every other line.
    if (!m_error.isEmpty()) {
        return m_error;
    }
    const QStringList ids = consented();
    if (!m_titleOnlyId.isEmpty()) {
        const auto status = m_overrides->status(m_titleOnlyId);
        const QString& name = m_titleOnlyName;
        // A copy already written means only a restart of the browser is missing.
        if (ids.contains(m_titleOnlyId)) {
            return u"Permissão concedida. Feche e abra o %1 para a Orla ver os endereços; até lá ela reconhece as "
                   u"páginas "
                   u"bloqueadas pelo título da janela."_s.arg(name);
        }
        switch (status.state) {
        case DesktopEntryOverrides::State::systemOnly:
            return u"Com a permissão, a Orla vê o endereço da página que está na frente no %1, nunca o que você "
                   u"digita. "_s.arg(name)
                + costSentence;
        case DesktopEntryOverrides::State::personal:
            return u"O %1 abre pelo atalho que você mesmo criou (%2), que a Orla não altera. Acrescente %3 às linhas "
                   u"Exec dele e abra o %1 de novo."_s.arg(name, status.overridePath, argument);
        // The remaining states ask for the argument to be added by hand.
        default:
            return u"Abra o %1 com a opção %2 para a Orla ler o endereço de cada página."_s.arg(name, argument);
        }
    }
    // With no titles-only browser, the written copies are listed, and the participle agrees with
    // their count.
    if (!ids.isEmpty()) {
        QStringList names;
        for (const QString& id : ids) {
            names << nameOf(id);
        }
        return u"A Orla vê o endereço da página da frente %1 %2 pelo menu, pela barra de tarefas ou por um link, "
               u"nunca o que você digita."_s.arg(
                   joinedNames(names, u"no"_s), names.size() > 1 ? u"abertos"_s : u"aberto"_s);
    }
    return {};
}

void ChromiumConsent::setError(const QString& text)
{
    // Always emits, even when the same error text is set again.
    m_error = text;
    Q_EMIT changed();
}

} // namespace kestravin
