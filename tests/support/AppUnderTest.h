#pragma once

#include "app/models/Configuration.h"
#include "support/HeadlessSession.h"
#include "support/HelperDaemonProcess.h"
#include "support/PrivateSystemBus.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace kestravin::test {

// The whole product on a HeadlessSession, private to one test: the real
// daemon on a private system bus with a temporary hosts file (the session's
// user admitted as a member of its group, as a person is through the
// package's group), and the real `kestravin` run as the session's user with
// that bus, nothing reaching the network, and its log collected. The home's
// files come from `homeFiles` before the session starts. When the test has
// failed, the log is printed as the rig ends.
class AppUnderTest {
public:
    explicit AppUnderTest(const HeadlessSession& session);
    ~AppUnderTest();
    AppUnderTest(const AppUnderTest&) = delete;
    AppUnderTest& operator=(const AppUnderTest&) = delete;

    // The files of a home in which a person chose `configuration` and has
    // finished the first-run wizard.
    static QList<std::pair<QString, QByteArray>> homeFiles(const Configuration& configuration);
    // The `kestravin` built with this tree.
    static QString program();

    // Starts the bus and the daemon, then the application; says why not in
    // `error`.
    bool start(QString* error);
    // Ends the application (SIGTERM, then SIGKILL) and the daemon.
    void stop();

    // What the application runs with: the session's environment with the
    // private system bus, the zone the daemon has too, no account or
    // analytics peer, its info log on.
    QProcessEnvironment environment() const;

    QProcess& process() { return m_app; }
    qint64 processId() const { return m_app.processId(); }
    bool isRunning() const { return m_app.state() == QProcess::Running; }
    // Everything the application printed so far.
    const QByteArray& log();
    bool logSays(const QByteArray& text) { return log().contains(text); }

    QString hostsPath() const { return m_dir.filePath(QStringLiteral("hosts")); }
    // Whether the hosts file blocks `site` now.
    bool blocks(const QByteArray& site) const;

private:
    const HeadlessSession& m_session;
    QTemporaryDir m_dir;
    std::unique_ptr<kestravin::test::PrivateSystemBus> m_bus;
    std::unique_ptr<kestravin::test::HelperDaemonProcess> m_daemon;
    QProcess m_app;
    QByteArray m_log;
    // The application's and the daemon's zone, one in which it is noon as
    // they start: a person's hours of a whole day end at 23:59, and a run in
    // the machine's last minute of the day would find nothing blocked.
    QString m_zone;
};

} // namespace kestravin::test
