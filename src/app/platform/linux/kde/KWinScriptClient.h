#pragma once

#include "app/platform/linux/DesktopShellDoor.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kestravin {

// One window of KWin as its scripts see it.
struct KWinWindow {
    // KWin's internalId ("{uuid}"); empty when no window is in front.
    QString id;
    // The window's desktop entry without ".desktop", as the client gave it.
    QString desktopFileName;
    QString resourceClass;
    qint64 pid = 0;
    QString caption;
};

// Kestravin's door into KWin (Plasma 5 and 6): a script loaded over the
// session bus (org.kde.KWin /Scripting) for as long as this object lives
// reports every window that comes to the front by calling this object back;
// minimizing or activating one window is a script run once and unloaded.
// Calls back are believed only from KWin and only with the secret of this
// start, which the scripts' text carries (KWin runs any client's scripts).
// The scripts are written into a private folder: made 0700, or used only
// when it is a real folder of this user that nobody else can change. Each
// file is removed as soon as KWin has read it (its script's first call back),
// so that the secret stays on disk for moments, not for the whole run.
class KWinScriptClient : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kestravin.KWinWindows")
public:
    // `scriptDir` holds the script files KWin reads (a private folder of the
    // session's runtime directory by default).
    explicit KWinScriptClient(QDBusConnection bus, QString scriptDir = {}, QObject* parent = nullptr);
    ~KWinScriptClient() override;

    // Makes `path` (mode 0700) or checks the one there, without following a
    // link: a folder of this user that nobody else can change. False with
    // `error` saying why otherwise.
    static bool ensurePrivateFolder(const QString& path, QString* error);

    // Whether KWin serves scripting on this bus.
    static bool isServed(const QDBusConnection& bus);
    // Whether KWin runs the reporting script of the client on `bus`.
    static bool isFrontScriptLoaded(const QDBusConnection& bus);
    // The reporting script as the session's door into KWin: open while KWin
    // runs it (the workspace loads it; there is nothing to turn on).
    static DesktopShellDoor::Door door(QDBusConnection bus);

    // Loads and starts the reporting script; false with `error` set when KWin
    // refused it or is absent.
    bool start(QString* error);
    // Unloads it (also done on destruction).
    void stop();
    bool isStarted() const { return m_started; }
    // Where the scripts are written.
    const QString& scriptDir() const { return m_scriptDir; }

    const KWinWindow& frontWindow() const { return m_front; }

    // False when `windowId` is no KWin window id or KWin refused the script.
    bool minimize(const QString& windowId);
    bool activate(const QString& windowId);

public Q_SLOTS:
    // Called by the scripts.
    Q_SCRIPTABLE void WindowActivated(const QString& token, const QString& id, const QString& desktopFileName,
        const QString& resourceClass, const QString& pid, const QString& caption);
    Q_SCRIPTABLE void ActionDone(const QString& token, const QString& done);

Q_SIGNALS:
    void frontWindowChanged(const kestravin::KWinWindow& window);
    // A one-shot script ran: whether it found the window and acted.
    void actionFinished(const QString& windowId, const QString& action, bool done);

private:
    bool fromOurScript(bool trusted);
    bool runOnce(const QString& windowId, const QString& action);
    QString writeScript(const QString& name, const QString& text, QString* error) const;
    int loadScript(const QString& path, const QString& pluginName, QString* error);
    void unload(const QString& pluginName);

    QDBusConnection m_bus;
    QString m_scriptDir;
    // The folder made when the session has no runtime folder.
    std::unique_ptr<QTemporaryDir> m_ownFolder;
    QString m_secret;
    bool m_started = false;
    // The reporting script's file, until KWin is known to have read it (its
    // first report): the file carries the secret.
    QString m_frontScriptFile;
    bool m_registered = false;
    KWinWindow m_front;
    QString m_kwinOwner;
    struct Pending {
        QString windowId;
        QString action;
        QString pluginName;
    };
    QHash<QString, Pending> m_pending;
    quint64 m_nextToken = 1;
};

} // namespace kestravin
