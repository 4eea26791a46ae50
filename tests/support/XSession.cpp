/*
 * Runs an X session for a test through m_display, under the calling user's own uid, and reads and
 * changes the active window with xprop and xdotool. start creates a home folder and a 0700 runtime
 * folder under a temporary base, writes the home content and then starts the display. frontApp
 * reads _NET_ACTIVE_WINDOW from the root window and then that window's pid and name. activate asks
 * xdotool to activate a client's window and waits until the front changes.
 */
#include "support/XSession.h"

#include "support/EventLoop.h"
#include "support/SameRunBound.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin::test {

XSession::~XSession()
{
    stop();
}

uint XSession::uid() const
{
    return ::geteuid();
}

bool XSession::start(const Home& content, QString* error)
{
    if (!m_base.isValid() || !QDir().mkpath(home()) || !QDir().mkpath(runtimeDir())) {
        *error = u"no temporary folder"_s;
        return false;
    }
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return writeHome(home(), content, error) && m_display.start(error);
}

QProcessEnvironment XSession::environment() const
{
    // Builds on the display's environment but removes DBUS_SESSION_BUS_ADDRESS, so programs of
    // this session inherit no session bus from the caller.
    QProcessEnvironment env = m_display.environment();
    env.remove(u"QT_QPA_PLATFORM"_s);
    addSessionPlaces(env, u"x11"_s, u"openbox"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    return env;
}

QString XSession::xprop(const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(u"xprop"_s, arguments);
    return process.waitForFinished(5000) ? QString::fromLocal8Bit(process.readAllStandardOutput()) : QString();
}

// No active window, or the root's 0x0, gives nullopt. A window lacking either property gives pid 0
// or an empty title rather than failing.
std::optional<HeadlessSession::FrontApp> XSession::frontApp()
{
    static const QRegularExpression windowId(u"window id # (0x[0-9a-fA-F]+)"_s);
    const QString active = windowId.match(xprop({ u"-root"_s, u"_NET_ACTIVE_WINDOW"_s })).captured(1);
    if (active.isEmpty() || active == u"0x0"_s) {
        return std::nullopt;
    }
    const QString said = xprop({ u"-id"_s, active, u"_NET_WM_PID"_s, u"WM_NAME"_s });
    static const QRegularExpression pid(u"_NET_WM_PID\\(CARDINAL\\) = (\\d+)"_s);
    static const QRegularExpression name(u"WM_NAME\\(\\w+\\) = \"(.*)\""_s);
    return FrontApp { pid.match(said).captured(1).toLongLong(), name.match(said).captured(1) };
}

// A client without an X window fails at once. The wait after xdotool lasts up to hangGuardMs, so a
// slow window manager delays the result but does not fail it.
bool XSession::activate(const SessionClient& client)
{
    if (client.xWindow() == 0) {
        return false;
    }
    const auto front = [this] {
        const auto app = frontApp();
        return app ? *app : FrontApp {};
    };
    const FrontApp before = front();
    const bool wasIconic = client.isIconic();
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment());
    xdotool.start(u"xdotool"_s, { u"windowactivate"_s, QString::number(client.xWindow()) });
    if (!xdotool.waitForFinished(5000) || xdotool.exitCode() != 0) {
        return false;
    }
    // xdotool ends once it has asked; the window manager may still drop the
    // request. What counts is the front: the client's window there, another
    // that came at once (a cover), or the client's window minimized since.
    const auto cameForward = [&] {
        const FrontApp now = front();
        return now.pid == client.pid() || now.pid != before.pid || now.title != before.title
            || (!wasIconic && client.isIconic());
    };
    if (!waitUntil(cameForward, hangGuardMs)) {
        qWarning("xdotool windowactivate left \"%s\" in front", qPrintable(before.title));
        return false;
    }
    return true;
}

} // namespace kestravin::test
