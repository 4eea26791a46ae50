#pragma once

// The processes the end-to-end tests start beside the product: each ends
// with the test, and the desktop's keyring holds a linked session.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <sys/prctl.h>

#include <csignal>

namespace kestravin::test {

// Children end with the test, also when it is killed.
inline void dieWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// A keyring of the desktop on `sessionBus` with `home` and `runtime`,
// unlocked with a password of the test's; the caller waits for its
// secrets service on that bus.
inline void startUnlockedKeyring(
    QProcess& keyring, const QString& sessionBus, const QString& home, const QString& runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    keyring.setProcessEnvironment(environment);
    keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    keyring.setStandardOutputFile(QProcess::nullDevice());
    dieWithTheTest(keyring);
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
    keyring.write("kestravin");
    keyring.closeWriteChannel();
}

} // namespace kestravin::test
