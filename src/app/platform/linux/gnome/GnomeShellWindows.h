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
class GnomeShellWindows : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView serviceName = u"com.kestravin.ShellWindows";
    static constexpr QStringView objectPath = u"/com/kestravin/ShellWindows";
    static constexpr QStringView interfaceName = u"com.kestravin.ShellWindows";

    explicit GnomeShellWindows(QDBusConnection bus, QObject* parent = nullptr);
    ~GnomeShellWindows() override;

    // Whether the extension answers on the bus now.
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

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    ShellWindow m_front;
    QString m_owner;
};

} // namespace kestravin
