// kestravin-account: the account service on this computer. It answers the
// application's account API and serves the device-link and account pages.
// --listen ADDRESS:PORT (loopback by default) and --data FOLDER (the SQLite
// file's folder) choose where it answers and keeps its state; --tls-cert and
// --tls-key make it speak HTTPS, and --public-url names the https address of
// a reverse proxy in front of it, whose X-Forwarded-For is believed only from
// --trusted-proxy (loopback by default behind --public-url, else nobody) and,
// with --trusted-proxy-secret, only with the secret the proxy sends.

#include "AccountServer.h"
#include "AccountStore.h"
#include "SocketOwner.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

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

// The certificate chain and key of --tls-cert and --tls-key (PEM), or the
// reason they cannot be used.
std::optional<QSslConfiguration> tlsFrom(const QString& certificatePath, const QString& keyPath, QString* error)
{
    if (!QSslSocket::supportsSsl()) {
        *error = u"this Qt has no TLS backend"_s;
        return std::nullopt;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    if (chain.isEmpty()) {
        *error = u"no PEM certificate in %1"_s.arg(certificatePath);
        return std::nullopt;
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the key %1: %2"_s.arg(keyPath, keyFile.errorString());
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    for (const QSsl::KeyAlgorithm algorithm : { QSsl::Ec, QSsl::Rsa }) {
        key = QSslKey(pem, algorithm, QSsl::Pem);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *error = u"no unencrypted PEM key (EC or RSA) in %1"_s.arg(keyPath);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    return tls;
}

// --public-url: https, a host, at most a port; nothing else.
std::optional<QUrl> publicUrlFrom(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString path = url.path();
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment() || !(path.isEmpty() || path == u"/"_s))
        return std::nullopt;
    QUrl clean;
    clean.setScheme(url.scheme());
    clean.setHost(url.host());
    if (url.port() > 0 && url.port() != 443)
        clean.setPort(url.port());
    return clean;
}

// The secret of --trusted-proxy-secret: the file's text without surrounding
// white space, long enough not to be guessed, and in a file of the
// service's own user that no other user of this computer can read or write.
std::optional<QByteArray> proxySecretFrom(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    struct stat info { };
    if (::fstat(file.handle(), &info) != 0) {
        *error = u"cannot read %1"_s.arg(path);
        return std::nullopt;
    }
    if (info.st_uid != ::geteuid()) {
        *error = u"%1 belongs to another user, who could read or change it and pass for the proxy "
                 "(it must be the service's own: chown it to this user, chmod 600)"_s.arg(path);
        return std::nullopt;
    }
    if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        *error = u"%1 is readable by other users of this computer, who could then pass for the proxy "
                 "(chmod 600 %1)"_s.arg(path);
        return std::nullopt;
    }
    // Whoever may write the file may put a secret of their own in it before
    // the service starts.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = u"%1 is writable by other users of this computer, who could put their own secret in it and "
                 "pass for the proxy (chmod 600 %1)"_s.arg(path);
        return std::nullopt;
    }
    const QByteArray secret = file.readAll().trimmed();
    if (secret.size() < 16 || secret.contains('\n') || secret.contains('\r')) {
        *error = u"%1 must hold one line of at least 16 characters, such as the output of "
                 "openssl rand -hex 32"_s.arg(path);
        return std::nullopt;
    }
    return secret;
}

// The addresses of --listen's host: a literal address, or both addresses
// `localhost` stands for, whatever the hosts file says (clients try them
// all, so the service must hold them all). Empty for anything else.
QList<QHostAddress> listenAddresses(const QString& host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return AccountServer::localhostAddresses();
    const QHostAddress address(host);
    return address.isNull() ? QList<QHostAddress>() : QList<QHostAddress> { address };
}

// "127.0.0.1", "[::1]": an address as it goes in a URL.
QString urlHost(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? u"["_s + address.toString() + u"]"_s
                                                               : address.toString();
}

// A port free on every one of `addresses` (one the computer does not have
// aside), for --listen with port 0 on several; 0 when none is found.
quint16 portFreeOnAll(const QList<QHostAddress>& addresses)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer first;
        if (!first.listen(addresses.first(), 0))
            return 0;
        const quint16 port = first.serverPort();
        std::vector<std::unique_ptr<QTcpServer>> others;
        bool free = true;
        for (qsizetype i = 1; i < addresses.size() && free; ++i) {
            others.push_back(std::make_unique<QTcpServer>());
            free = others.back()->listen(addresses.at(i), port)
                || others.back()->serverError() == QAbstractSocket::SocketAddressNotAvailableError;
        }
        if (free)
            return port;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    // The database and everything else the service writes are the person's
    // alone.
    ::umask(077);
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
    const QCommandLineOption certificateOption(
        u"tls-cert"_s, u"Serve HTTPS with this PEM certificate (chain)."_s, u"FILE"_s);
    const QCommandLineOption keyOption(u"tls-key"_s, u"The PEM private key of --tls-cert."_s, u"FILE"_s);
    const QCommandLineOption publicOption(u"public-url"_s,
        u"The https address a TLS-terminating reverse proxy on this computer serves the service at."_s,
        u"https://HOST[:PORT]"_s);
    const QCommandLineOption insecureOption(
        u"insecure-http"_s, u"Allow plain http on an address other computers reach."_s);
    const QCommandLineOption proxyOption(u"trusted-proxy"_s,
        u"The address (or ADDRESS/BITS) of the proxy whose X-Forwarded-For names the client; may be repeated. "
        "Default: loopback with --public-url, else none."_s,
        u"ADDRESS"_s);
    const QCommandLineOption proxySecretOption(u"trusted-proxy-secret"_s,
        u"A file whose text the proxy sends in the X-Kestravin-Proxy-Secret header: only requests that carry it are "
        "the proxy's (other users of this computer connect from loopback too)."_s,
        u"FILE"_s);
    const QCommandLineOption sharedDataOption(
        u"allow-shared-data-dir"_s, u"Start even when the data folder is open to other users."_s);
    for (const auto* option : { &listenOption, &dataOption, &certificateOption, &keyOption, &publicOption,
             &insecureOption, &proxyOption, &proxySecretOption, &sharedDataOption })
        parser.addOption(*option);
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
    const QList<QHostAddress> addresses = listenAddresses(host);
    if (!portOk || port > 65535 || addresses.isEmpty()) {
        say(u"--listen needs ADDRESS:PORT, such as 127.0.0.1:%1"_s.arg(defaultPort));
        return 2;
    }
    const QHostAddress& address = addresses.first();

    std::optional<QSslConfiguration> tls;
    if (parser.isSet(certificateOption) != parser.isSet(keyOption)) {
        say(u"--tls-cert and --tls-key go together"_s);
        return 2;
    }
    QString error;
    if (parser.isSet(certificateOption)) {
        tls = tlsFrom(parser.value(certificateOption), parser.value(keyOption), &error);
        if (!tls) {
            say(u"cannot serve HTTPS: "_s + error);
            return 2;
        }
    }
    QUrl publicUrl;
    if (parser.isSet(publicOption)) {
        const auto url = publicUrlFrom(parser.value(publicOption));
        if (!url) {
            say(u"--public-url needs an https address without a path, such as https://account.example.org"_s);
            return 2;
        }
        publicUrl = *url;
    }
    if (tls && !publicUrl.isEmpty()) {
        say(u"--public-url is for a proxy that ends TLS; with --tls-cert the service ends it itself"_s);
        return 2;
    }
    // Off loopback, passphrases, link secrets and tokens must not cross the
    // network in clear.
    const bool loopback
        = std::all_of(addresses.cbegin(), addresses.cend(), [](const QHostAddress& each) { return each.isLoopback(); });
    const bool insecure = parser.isSet(insecureOption);
    if (!loopback && !tls && publicUrl.isEmpty() && !insecure) {
        say(u"refusing to answer on %1 in plain http: other computers would send passphrases and tokens in clear. "
            "Give --tls-cert FILE --tls-key FILE to serve HTTPS, or --public-url https://HOST behind a "
            "TLS-terminating proxy on this computer (or --insecure-http to allow it anyway)"_s.arg(address.toString()));
        return 2;
    }
    // Behind a proxy the service itself speaks plain http: to the proxy on
    // this computer, not to the network.
    if (!loopback && !publicUrl.isEmpty() && !insecure) {
        say(u"refusing --public-url with --listen %1: the service speaks plain http to its proxy, and on this "
            "address to every other computer too. Listen on 127.0.0.1 (or [::1]) and let the proxy on this "
            "computer forward there (or --insecure-http to allow it anyway)"_s.arg(address.toString()));
        return 2;
    }
    QList<std::pair<QHostAddress, int>> proxies;
    for (const QString& given : parser.values(proxyOption)) {
        auto subnet = QHostAddress::parseSubnet(
            given.contains(u'/') ? given : given + (given.contains(u':') ? u"/128"_s : u"/32"_s));
        if (subnet.first.isNull()) {
            say(u"--trusted-proxy needs an address or ADDRESS/BITS, such as 127.0.0.1"_s);
            return 2;
        }
        proxies.append({ subnet.first, subnet.second });
    }
    if (proxies.isEmpty() && !publicUrl.isEmpty())
        proxies = { { QHostAddress(u"127.0.0.0"_s), 8 }, { QHostAddress::LocalHostIPv6, 128 } };
    QByteArray proxySecret;
    if (parser.isSet(proxySecretOption)) {
        if (proxies.isEmpty()) {
            say(u"--trusted-proxy-secret is the word of a proxy: give --public-url (or --trusted-proxy) too"_s);
            return 2;
        }
        const auto secret = proxySecretFrom(parser.value(proxySecretOption), &error);
        if (!secret) {
            say(u"--trusted-proxy-secret: "_s + error);
            return 2;
        }
        proxySecret = *secret;
    } else if (!proxies.isEmpty()) {
        // Said at every start: the person may not know that the proxy's
        // address is every local user's too.
        QStringList named;
        bool onLoopback = false;
        for (const auto& [proxyAddress, bits] : proxies) {
            named.append(proxyAddress.toString() + u'/' + QString::number(bits));
            onLoopback = onLoopback || QHostAddress(u"127.0.0.1"_s).isInSubnet(proxyAddress, bits)
                || QHostAddress(QHostAddress::LocalHostIPv6).isInSubnet(proxyAddress, bits);
        }
        say(u"without --trusted-proxy-secret, %1 can claim any client address in X-Forwarded-For (whatever "
            "connects from %2) and pass for any network, the owner's too. Give the proxy a secret "
            "(--trusted-proxy-secret FILE) unless no one else uses this computer"_s.arg(
                onLoopback ? u"every local user"_s : u"every process"_s, named.join(u", "_s)));
    }

    // A folder made here is private from the start. One that exists and is
    // open to other users is refused, unless the person says it is so on
    // purpose.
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
    } else if ((info.st_mode & 077) != 0) {
        const QString mode = QString::number(info.st_mode & 07777, 8).rightJustified(4, u'0');
        if (!parser.isSet(sharedDataOption)) {
            say(u"the data folder %1 has mode %2: other users of this computer could reach the account's sessions. "
                "chmod 700 %1 makes it private; --allow-shared-data-dir starts anyway"_s.arg(folder, mode));
            return 1;
        }
        say(u"the data folder %1 has mode %2, open to other users (--allow-shared-data-dir); the database files "
            "stay 0600"_s.arg(folder, mode));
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
    // Files from before are made private too: SQLite gives its -wal and -shm
    // files the database's own mode.
    for (const QString& suffix : { u""_s, u"-wal"_s, u"-shm"_s, u"-journal"_s }) {
        const QByteArray path = QFile::encodeName(database + suffix);
        if (::access(path.constData(), F_OK) == 0 && ::chmod(path.constData(), 0600) != 0) {
            say(u"cannot make %1 private (chmod 600)"_s.arg(database + suffix));
            return 1;
        }
    }
    AccountStore store;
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

    AccountServer server(
        store, [] { return QDateTime::currentMSecsSinceEpoch(); }, loopback);
    server.setLimits(connectionLimits());
    server.setTransport({ tls, publicUrl, proxies, proxySecret });
    if (!loopback && insecure && !tls)
        say(u"answering on %1 in plain http (--insecure-http): passphrases and tokens cross the network in clear"_s.arg(
            address.toString()));
    // `localhost` is several addresses: every one is held on one port, or
    // the service does not start, so that no other program answers in its
    // name.
    const quint16 chosen = port == 0 && addresses.size() > 1 ? portFreeOnAll(addresses) : quint16(port);
    QStringList held;
    QHostAddress heldAddress;
    for (const QHostAddress& each : addresses) {
        QAbstractSocket::SocketError failure = QAbstractSocket::UnknownSocketError;
        const QString where = urlHost(each) + u':' + QString::number(chosen ? chosen : port);
        if (server.listenOn(each, chosen ? chosen : server.port(), &error, &failure)) {
            held.append(urlHost(each));
            if (heldAddress.isNull())
                heldAddress = each;
            continue;
        }
        if (addresses.size() > 1 && failure == QAbstractSocket::SocketAddressNotAvailableError) {
            say(u"%1 is not an address of this computer; left out (%2)"_s.arg(each.toString(), error));
            continue;
        }
        say(u"cannot listen on %1: %2"_s.arg(where, error));
        if (addresses.size() > 1) {
            say(u"%1 stands for %2 here, and clients may try any of them first: the service answers on every "
                "one or not at all (--listen 127.0.0.1:PORT names one address)"_s.arg(host, [&] {
                    QStringList all;
                    for (const QHostAddress& one : addresses)
                        all.append(one.toString());
                    return all.join(u" and "_s);
                }()));
        }
        return 1;
    }
    if (held.isEmpty()) {
        say(u"cannot listen on %1: none of its addresses is this computer's"_s.arg(listen));
        return 1;
    }
    // Who is behind each connection is the kernel's word: whether it can
    // say is found once, on the service's own listener (else /proc/net is
    // read, and the log says so).
    SocketOwner::probe(heldAddress, server.port());
    if (addresses.size() > 1)
        say(u"%1 is %2 here: answering on each, port %3"_s.arg(host, held.join(u" and "_s)).arg(server.port()));
    const QString own = u"%1://%2:%3"_s.arg(tls ? u"https"_s : u"http"_s, held.first()).arg(server.port());
    // Printed before the address, so that whoever waits for the address has
    // the code as well.
    if (!store.setupCode().isEmpty()) {
        say(u"setup code %1 (also in %2): creating the account, or choosing the passphrase of an account from "
            "before passphrases, asks for it"_s.arg(store.setupCode(), store.setupCodeFile()));
    }
    if (publicUrl.isEmpty()) {
        say(u"API %1 web %1/web data %2"_s.arg(own, folder));
    } else {
        const QString base = publicUrl.toString(QUrl::StripTrailingSlash);
        say(u"API %1 web %1/web data %2 (the proxy forwards to %3)"_s.arg(base, folder, own));
    }
    return QCoreApplication::exec();
}
