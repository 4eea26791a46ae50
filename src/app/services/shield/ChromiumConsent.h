#pragma once

#include "app/platform/DesktopEntryOverrides.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace kestravin {

// The person's consent to let the browser shield read a browser built on
// Chromium: such a browser publishes its pages' tree only when started with
// --force-renderer-accessibility. Consent writes a copy of the browser's
// desktop entry into the person's applications folder under the same ID,
// whose Exec lines carry the switch (`DesktopEntryOverrides`), so that every
// later start from the desktop (menu, dock, a link, the default browser) has
// it. The copies are the only record: "stop", signing out, the shield
// switched off and the start after those remove exactly the copies written;
// a copy follows its system entry (rewritten when it changes, removed with
// the browser). An entry the person wrote is never touched.
class ChromiumConsent : public QObject {
    Q_OBJECT
public:
    static const QString argument;
    // What the switch costs the browser, in one plain sentence, and the
    // figures measured (docs/browser-shield.md) for the detail.
    static const QString costSentence;
    static const QString costDetail;

    // Files the Debian package touches when it is removed and when it is
    // installed afresh (its scripts cannot reach the homes): a copy older
    // than either was written for an installation that is gone.
    static const QStringList packageStamps;

    explicit ChromiumConsent(std::unique_ptr<DesktopEntryOverrides> overrides, QObject* parent = nullptr,
        QStringList stamps = packageStamps);
    ~ChromiumConsent() override;

    // The consent of the running application, on the person's folders.
    static ChromiumConsent& shared();

    // The browser built on Chromium that the shield reads by its windows'
    // titles alone (its desktop-file ID and name), empty when none.
    void setTitleOnly(const QString& id, const QString& name);

    // Brings the copies in step with their system entries, and follows the
    // applications folders from then on (an update of the browser). With
    // `keep` false (the shield is off) every copy is removed instead, and
    // so is every copy older than a package stamp.
    void start(bool keep);

    // Writes the copy for the browser read by its titles alone.
    void give();
    // Removes every copy written; a copy the person edited since stays.
    void stop();

    enum class Offer { none, give, stop };
    Offer offer() const;
    // The button's text: "Deixar a Orla ver os endereços no Chromium",
    // "Parar de mostrar à Orla os endereços do Chromium"; empty without an
    // offer.
    QString buttonText() const;
    // The sentence beside it: the cost, the browser still open since before,
    // the person's own entry and what to add to it, or what failed.
    QString line() const;

    // Consent is given for the browser read by its titles alone: it was
    // open before, and reads in full once restarted from the desktop.
    bool waitingForRestart() const;

    // The IDs of the browsers whose copies are written.
    QStringList consented() const;
    DesktopEntryOverrides& overrides() { return *m_overrides; }

    // Checks the copies again now (what the folders' watch does after a
    // change settles).
    void reconcile();

Q_SIGNALS:
    void changed();

private:
    // The browser's name as its copy's Name says, else its ID.
    QString nameOf(const QString& id) const;
    void watch();
    void setError(const QString& text);

    // Removes the copies written before the package was last removed or
    // installed afresh.
    void dropCopiesOfARemovedPackage();

    std::unique_ptr<DesktopEntryOverrides> m_overrides;
    QStringList m_stamps;
    QString m_titleOnlyId;
    QString m_titleOnlyName;
    QString m_error;
    // The state of the browser read by its titles at the last look.
    std::optional<DesktopEntryOverrides::State> m_titleOnlyState;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settle = nullptr;
};

} // namespace kestravin
