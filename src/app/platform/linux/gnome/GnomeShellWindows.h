#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;
class QDBusServiceWatcher;

namespace kestravin {

// One window as Kestravin's GNOME Shell extension describes it.
struct ShellWindow {
    // Mutter's window id; 0 when no window has the focus.
    quint64 id = 0;
    // Shell.WindowTracker's app id ("org.gnome.TextEditor.desktop"), or
    // "window:N" for a window it matched to no app.
    QString appId;
    qint64 pid = 0;
    QString title;
};

// The session-bus interface of Kestravin's GNOME Shell extension
// (com.kestravin.ShellWindows): the window in front, and minimizing,
// activating or raising one window. Present only while the shell runs the
// extension.
//
// Trust goes both ways. The extension answers only the connection that owns
// the application's name (`clientName`), so this must run on the connection
// that holds it. And the door is the shell's only when the connection that
// owns its name is the one that owns org.gnome.Shell: a program that took the
// name first is ignored (and logged), calls go to the shell's own connection,
// and reports are taken from it alone.
class GnomeShellWindows : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView serviceName = u"com.kestravin.ShellWindows";
    static constexpr QStringView objectPath = u"/com/kestravin/ShellWindows";
    static constexpr QStringView interfaceName = u"com.kestravin.ShellWindows";
    // The application's single-instance name, which the extension serves.
    static constexpr QStringView clientName = u"com.kestravin.app";

    explicit GnomeShellWindows(QDBusConnection bus, QObject* parent = nullptr);
    ~GnomeShellWindows() override;

    // The unique name of GNOME Shell's connection when it also owns the
    // extension's name; empty otherwise (no extension, or someone else holds
    // the name).
    static QString trustedOwner(const QDBusConnection& bus);

    // Whether the shell's own extension answers on the bus now.
    bool isPresent() const;
    // The window in front as last reported (asked anew when the extension
    // appears).
    const ShellWindow& frontWindow() const { return m_front; }

    // Each returns at once; the shell answers whether it acted, for the log.
    void minimize(quint64 windowId);
    void activate(quint64 windowId);
    void raise(quint64 windowId);

Q_SIGNALS:
    void frontWindowChanged(const kestravin::ShellWindow& window);
    // The extension started or stopped answering (shell restart, disabled).
    void presenceChanged(bool present);

private Q_SLOTS:
    void onFrontWindowSignal(
        qulonglong id, const QString& appId, uint pid, const QString& title, const QDBusMessage& message);

private:
    void onFrontWindowChanged(qulonglong id, const QString& appId, uint pid, const QString& title);
    void askFront();
    void call(const QString& method, quint64 windowId);
    void followOwner();

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    ShellWindow m_front;
    // Questions about the front window sent, reports taken and owners
    // changed: an answer counts only when nothing came since its question.
    int m_frontGeneration = 0;
    QString m_owner;
    // A connection other than the shell's that holds the extension's name.
    QString m_refused;
    bool m_present = false;
};

} // namespace kestravin
