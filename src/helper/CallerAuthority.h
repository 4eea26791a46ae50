#pragma once

#include "contract/HelperConstants.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QDBusMessage;

namespace kestravin {

// Decides whether a caller on the system bus may change what the daemon
// blocks. Root, the daemon's own user and members of the callers' group are
// admitted by their credentials; anyone else is put to polkit (by default it
// admits the person at the computer and asks an administrator otherwise).
// Every question to the bus or to polkit is asynchronous with a time-out, so
// the daemon goes on answering while one waits, and decisions are kept a few
// seconds per caller, so that frequent calls cost nothing.
class CallerAuthority : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString group = HelperConstants::callerGroup;
        QString action = HelperConstants::useAction;
        // For the credentials and a question polkit answers by itself.
        std::chrono::milliseconds questionTimeout { 10000 };
        // For a question that may show an administrator's password dialog.
        std::chrono::milliseconds interactiveTimeout { 120000 };
        std::chrono::milliseconds memory { 10000 };
        // Receives each diagnostic line; none when empty.
        std::function<void(const QString&)> log;
    };

    struct Decision {
        bool admitted = false;
        // Why; a refusal's reason goes back to the caller.
        QString reason;
    };
    using Done = std::function<void(const Decision&)>;

    CallerAuthority(QDBusConnection bus, Options options, QObject* parent = nullptr);
    ~CallerAuthority() override;

    // The decision about `caller` (a unique bus name) while one is kept. A
    // kept refusal does not answer a caller that now allows interaction.
    std::optional<Decision> known(const QString& caller, bool interactive);
    // Finds the decision and hands it to `done` from the event loop. Further
    // calls of a caller that is being decided wait for the same answer, and
    // their `done`s run in the order the calls came.
    void decide(const QString& caller, bool interactive, Done done);

private:
    struct Kept {
        Decision decision;
        bool interactive = false;
        QDeadlineTimer until;
    };
    struct Pending {
        bool interactive = false;
        QList<Done> waiting;
    };

    void credentialsArrived(const QString& caller, const QDBusMessage& reply);
    void askPolkit(const QString& caller, uint uid);
    void polkitAnswered(const QString& caller, uint uid, const QDBusMessage& reply);
    // Ends the question about `caller`; `keep` remembers the decision.
    void finish(const QString& caller, const Decision& decision, bool keep);
    bool inCallerGroup(uint uid, const QList<uint>& groups) const;
    void log(const QString& line) const;

    QDBusConnection m_bus;
    Options m_options;
    QHash<QString, Kept> m_kept;
    QHash<QString, Pending> m_pending;
};

} // namespace kestravin
