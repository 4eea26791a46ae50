/*
 * Sets up and tears down the application under test. start() makes a private system bus open to
 * the session's uid, writes a hosts file holding only a localhost line, and runs the helper daemon
 * with that bus, the hosts file and a file in the temporary folder. Only then does it start the
 * application as the session user, with an environment built from that bus. stop() ends the
 * application, reads what it printed, and then drops the daemon and the bus, in that order.
 */
#include "support/AppUnderTest.h"

#include "support/ZoneNearNoon.h"

#include <QFile>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace kestravin::test {

AppUnderTest::AppUnderTest(const HeadlessSession& session)
    : m_session(session), m_zone(QString::fromLatin1(zoneNearNoonId()))
{
}

AppUnderTest::~AppUnderTest()
{
    // Stopping first lets the output written up to the process's end reach m_log before it is
    // printed.
    stop();
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "kestravin's log:\n%s\n", m_log.constData());
    }
}

QList<std::pair<QString, QByteArray>> AppUnderTest::homeFiles(const Configuration& configuration)
{
    return {
        { u".local/share/Kestravin/config.json"_s, configuration.toJsonBytes() },
        { u".config/Kestravin/Kestravin.conf"_s, "[General]\nkestravin.onboardingCompleted=true\n" },
    };
}

QString AppUnderTest::program()
{
    return QStringLiteral(KESTRAVIN_APP_BINARY);
}

bool AppUnderTest::start(QString* error)
{
    // A new bus is made on each start, admitting only the session's uid; environment() reads its
    // address when the application starts.
    m_bus = std::make_unique<kestravin::test::PrivateSystemBus>(QList<uint> { m_session.uid() });
    if (!m_bus->start()) {
        *error = m_bus->errorString();
        return false;
    }
    QFile hosts(hostsPath());
    // blocks() later searches this whole file, so any entry the daemon adds after this localhost
    // line shows there.
    if (!hosts.open(QIODevice::WriteOnly) || hosts.write("127.0.0.1 localhost\n") < 0) {
        *error = u"cannot write the hosts file"_s;
        return false;
    }
    hosts.close();
    m_daemon = std::make_unique<kestravin::test::HelperDaemonProcess>(
        m_bus->address(), hostsPath(), m_dir.filePath(u"helper.json"_s));
    // The daemon gets the application's zone, so both see the same time of day.
    m_daemon->setEnvironmentVariable(u"TZ"_s, m_zone);
    // The group is the primary group of the session's uid; if either lookup fails, the daemon
    // starts without --caller-group.
    if (const passwd* user = ::getpwuid(m_session.uid())) {
        if (const group* entry = ::getgrgid(user->pw_gid)) {
            m_daemon->setExtraArguments({ u"--caller-group"_s, QString::fromLocal8Bit(entry->gr_name) });
        }
    }
    if (!m_daemon->start()) {
        *error = m_daemon->errorString();
        return false;
    }
    // Merging puts stderr into the one stream that log() reads with readAll().
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    m_session.startAsSessionUser(m_app, program(), {}, environment());
    if (!m_app.waitForStarted(10000)) {
        *error = u"kestravin did not start: "_s + m_app.errorString();
        return false;
    }
    return true;
}

void AppUnderTest::stop()
{
    if (m_app.state() != QProcess::NotRunning) {
        m_app.terminate();
        // The application gets 5 s to exit after SIGTERM, then SIGKILL and up to 3 s more.
        if (!m_app.waitForFinished(5000)) {
            m_app.kill();
            m_app.waitForFinished(3000);
        }
    }
    // This reads the buffered output while the process object still holds it, so the log keeps
    // everything printed until the end.
    log();
    // The daemon is dropped before the bus it was started on.
    m_daemon.reset();
    m_bus.reset();
}

QProcessEnvironment AppUnderTest::environment() const
{
    QProcessEnvironment environment = m_session.environment();
    // Without a bus, before start() or after stop(), the address names a path that does not exist,
    // so the machine's own system bus is never reached.
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_bus ? m_bus->address() : u"unix:path=/nonexistent"_s);
    environment.insert(u"TZ"_s, m_zone);
    // No account service and no analytics: nothing leaves the machine.
    environment.insert(u"KESTRAVIN_API_URL"_s, u"http://127.0.0.1:9"_s);
    environment.insert(u"KESTRAVIN_WEB_URL"_s, u"http://127.0.0.1:9"_s);
    environment.insert(u"KESTRAVIN_ANALYTICS_URL"_s, u"http://127.0.0.1:9"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"com.kestravin.*.info=true"_s);
    // Qt's xcb platform loads the keymap through libxkbcommon-x11, whose
    // strndup() of unterminated atom names ASan's check reads past.
    environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":intercept_strndup=0"_s);
    return environment;
}

const QByteArray& AppUnderTest::log()
{
    // Once the process has ended, output still buffered is read; after that nothing more is
    // appended.
    if (m_app.state() != QProcess::NotRunning || m_app.bytesAvailable() > 0) {
        m_log += m_app.readAll();
    }
    return m_log;
}

bool AppUnderTest::blocks(const QByteArray& site) const
{
    QFile file(hostsPath());
    // A file that cannot be opened counts as not blocking. The match is a plain substring, so
    // "a.com" also matches a line for "ba.com".
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(site);
}

} // namespace kestravin::test
