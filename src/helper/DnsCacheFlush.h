#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>

class QProcess;

namespace kestravin {

// The system's DNS caches flushed after each change of the hosts file, in the
// background: `request` starts the commands one after the other and returns
// at once, so a slow or hung cache never holds the daemon's calls. Each
// command gets at most `longestRun` before it is stopped. A request while a
// flush runs is kept and starts a new flush when the running one has ended,
// so the last change of the file is always followed by a whole flush, also
// when the daemon ends meanwhile: its end waits for what is left, each
// command within the same limit.
class DnsCacheFlush : public QObject {
    Q_OBJECT

public:
    struct Command {
        QString program;
        QStringList arguments;
    };

    static constexpr std::chrono::milliseconds longestRun { 3000 };

    // `resolvectl flush-caches` and `nscd --invalidate=hosts`, each where it is
    // installed (on PATH, else in /usr/bin, /usr/sbin, /bin or /sbin). The
    // daemon looks them up once, at start.
    static QList<Command> installedCommands();

    explicit DnsCacheFlush(
        QList<Command> commands, std::chrono::milliseconds limit = longestRun, QObject* parent = nullptr);
    ~DnsCacheFlush() override;

    void request();
    bool isRunning() const { return m_process != nullptr; }

private:
    void startNext();
    void ended();
    // Runs `command` to its end, stopping it after `limit`.
    static void runToEnd(const Command& command, std::chrono::milliseconds limit);

    QList<Command> m_commands;
    std::chrono::milliseconds m_longestRun;
    qsizetype m_next = 0;
    bool m_again = false;
    QProcess* m_process = nullptr;
    QTimer m_limit;
};

} // namespace kestravin
