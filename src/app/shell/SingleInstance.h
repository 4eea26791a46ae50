#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace kestravin {

// One application per session: the first process owns "com.kestravin.app" on
// the session bus and exports com.kestravin.App (Activate, Open); a later
// start hands its arguments over and ends, but only to a Kestravin: any
// program of the person's may take the name first. Quit asks it to end.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView serviceName = u"com.kestravin.app";
    static constexpr QStringView objectPath = u"/com/kestravin/app";
    static constexpr QStringView interfaceName = u"com.kestravin.App";

    // The process that holds the name, as the bus and /proc name it.
    struct Holder {
        // 0 when the bus names none (the name is free, or the holder left).
        qint64 pid = 0;
        // Its executable; empty when it cannot be read.
        QString executable;
        // Whether it is one of `programs` (the same file, or a file since
        // replaced at the same path, as a package upgrade does).
        bool kestravin = false;
        // Its process has ended or is ending (a run killed or crashed a
        // moment ago): the bus lets the name go once it notices.
        bool ending = false;
    };

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name and exports the object; false when another process owns
    // the name (or the bus refused).
    bool claim();
    bool isClaimed() const { return m_claimed; }
    // Lets the name go (before a relaunch, so that the new process takes it).
    void release();

    // Who holds the name now; `programs` are the executables that are
    // Kestravin (this one, the installed one, the portable bundle's).
    static Holder holder(QDBusConnection bus, const QStringList& programs);

    // Whether the connection that holds the name answers a call (the bus's
    // Peer.Ping) within `timeoutMs`. A run being killed answers nothing, its
    // threads stopped, whatever /proc says of the process the bus names.
    static bool holderAnswers(QDBusConnection bus, int timeoutMs);

    // Asks the instance that owns the name to quit; no answer is awaited.
    static void askToQuit(QDBusConnection bus);

    // Hands `arguments` (the command line without the program) to the
    // running instance: "Open" with them when there are any, "Activate"
    // otherwise. False when no instance answered.
    static bool handOver(QDBusConnection bus, const QStringList& arguments, QString* error = nullptr);

Q_SIGNALS:
    // Another start without arguments: the reopen.
    void activateRequested();
    // Another start with arguments, raw as given (possibly deep links).
    void openRequested(const QStringList& arguments);
    // Another copy (the move into ~/Applications) asks this one to end.
    void quitRequested();

private:
    QDBusConnection m_bus;
    bool m_claimed = false;
};

class SingleInstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kestravin.App")
public:
    explicit SingleInstanceAdaptor(SingleInstance* instance);

public Q_SLOTS:
    void Activate();
    void Open(const QStringList& arguments);
    void Quit();

private:
    SingleInstance* m_instance;
};

} // namespace kestravin
