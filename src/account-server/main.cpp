// kestravin-account: the account service on this computer. It answers the
// application's account API and serves the device-link and account pages.
// --listen ADDRESS:PORT (loopback by default) and --data FOLDER (the SQLite
// file's folder) choose where it answers and keeps its state.

#include "AccountServer.h"
#include "AccountStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

constexpr quint16 defaultPort = 47180;

void say(const QString& message)
{
    std::fprintf(stderr, "kestravin-account: %s\n", message.toLocal8Bit().constData());
}

// Every connection holds a descriptor: take all the system allows, and keep
// the connection cap below it with room for the database and the log.
AccountServer::Limits connectionLimits()
{
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    AccountServer::Limits limits;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const auto room = qint64(files.rlim_cur) - 64;
        limits.total = int(std::clamp<qint64>(room, 16, limits.total));
        limits.perAddress = std::min(limits.perAddress, limits.total);
    }
    return limits;
}

} // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    qSetMessagePattern(u"%{message}"_s);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"kestravin-account"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Kestravin's account service: the account API and its web pages."_s);
    parser.addHelpOption();
    const QCommandLineOption listenOption(
        u"listen"_s, u"Address and port to answer on."_s, u"ADDRESS:PORT"_s, u"127.0.0.1:%1"_s.arg(defaultPort));
    const QCommandLineOption dataOption(u"data"_s, u"Folder of the account database."_s, u"FOLDER"_s,
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Kestravin/account-server"_s);
    parser.addOption(listenOption);
    parser.addOption(dataOption);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        say(u"unexpected arguments: "_s + parser.positionalArguments().join(u' '));
        return 2;
    }

    const QString listen = parser.value(listenOption);
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? listen.left(colon) : QString();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const QHostAddress address(host == u"localhost"_s ? u"127.0.0.1"_s : host);
    if (!portOk || port > 65535 || address.isNull()) {
        say(u"--listen needs ADDRESS:PORT, such as 127.0.0.1:%1"_s.arg(defaultPort));
        return 2;
    }

    // A folder made here is private from the start; one that exists is the
    // person's, so a mode other than 0700 is reported and left as it is.
    const QString folder = parser.value(dataOption);
    const QByteArray folderPath = QFile::encodeName(folder);
    struct stat info { };
    if (::stat(folderPath.constData(), &info) != 0) {
        if (!QDir().mkpath(folder)) {
            say(u"cannot create the data folder "_s + folder);
            return 1;
        }
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else if (!S_ISDIR(info.st_mode)) {
        say(u"the data folder %1 is not a folder"_s.arg(folder));
        return 1;
    } else if ((info.st_mode & 07777) != 0700) {
        say(u"the data folder %1 has mode %2, not 0700: other users of this computer may read the account's "
            "sessions (chmod 700 %1 makes it private)"_s.arg(
                folder, QString::number(info.st_mode & 07777, 8).rightJustified(4, u'0')));
    }
    if (::access(folderPath.constData(), W_OK | X_OK) != 0) {
        say(u"the data folder %1 is read-only for this user: the account cannot be kept there"_s.arg(folder));
        return 1;
    }
    const QString database = QDir(folder).filePath(u"account.sqlite"_s);
    if (QFileInfo::exists(database) && ::access(QFile::encodeName(database).constData(), W_OK) != 0) {
        say(u"the database %1 is read-only for this user: the account cannot be kept there"_s.arg(database));
        return 1;
    }
    AccountStore store;
    QString error;
    if (!store.open(database, &error)) {
        say(u"cannot open the database %1 for writing: %2"_s.arg(database, error));
        return 1;
    }
    // What has expired goes now and every hour after.
    const auto purge = [&store] {
        try {
            store.purge(QDateTime::currentMSecsSinceEpoch());
        } catch (const AccountStore::Failure& failure) {
            say(u"could not purge expired sessions: "_s + QString::fromStdString(failure.what()));
        }
    };
    purge();
    QTimer purging;
    QObject::connect(&purging, &QTimer::timeout, purge);
    purging.start(60 * 60 * 1000);

    const bool loopback = address.isLoopback();
    AccountServer server(
        store, [] { return QDateTime::currentMSecsSinceEpoch(); }, loopback);
    server.setLimits(connectionLimits());
    if (!server.listenOn(address, quint16(port), &error)) {
        say(u"cannot listen on %1: %2"_s.arg(listen, error));
        return 1;
    }
    if (!loopback)
        say(u"answering on %1 without TLS: tokens cross the network in clear text"_s.arg(address.toString()));
    const QString base
        = u"http://%1:%2"_s
              .arg(address.protocol() == QAbstractSocket::IPv6Protocol ? u"["_s + address.toString() + u"]"_s
                                                                       : address.toString())
              .arg(server.port());
    // Printed before the address, so that whoever waits for the address has
    // the code as well.
    if (!store.setupCode().isEmpty()) {
        say(u"setup code %1 (also in %2): creating the account, or choosing the passphrase of an account from "
            "before passphrases, asks for it"_s.arg(store.setupCode(), store.setupCodeFile()));
    }
    say(u"API %1 web %1/web data %2"_s.arg(base, folder));
    return QCoreApplication::exec();
}
