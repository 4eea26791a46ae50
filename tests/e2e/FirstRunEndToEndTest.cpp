// The whole product on one computer, as a new person meets it, private to
// this test: the real daemon on a private system-type bus with a temporary
// hosts file, the account service on a free loopback port with its own data
// folder, and the real application with a fresh home. Each home has a desktop
// of its own (a session bus with gnome-keyring unlocked in it, the
// accessibility bus, Xvfb with openbox, a tray watcher), and its browser is
// real Chromium, started by an xdg-open of the test's. The application is
// driven over AT-SPI as a screen-reader user would, the sign-in page over the
// DevTools protocol, and the account is read over its API.
//
// As root the service speaks HTTPS with a certificate of the test's, and the
// application runs in a mount namespace of its own whose /etc/ssl/certs holds
// that certificate alone: the system's trust, as update-ca-certificates would
// set it, without touching the machine's.
#include "AccessibleSession.h"
#include "AtspiWalker.h"
#include "EndToEndProcesses.h"
#include "EventLoop.h"
#include "HelperDaemonProcess.h"
#include "PrivateSystemBus.h"
#include "RequiredProgram.h"
#include "SameRunBound.h"
#include "TestCertificate.h"
#include "ZoneNearNoon.h"
#include "app/models/Configuration.h"
#include "app/models/DayOfWeek.h"
#include "app/models/OnboardingPolicy.h"
#include "app/models/WeekSchedule.h"
#include "contract/HelperConstants.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrlQuery>
#include <QWebSocket>

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::AccessibleSession;
using test::AtspiNode;
using test::AtspiWalker;
using test::dieWithTheTest;
using test::startUnlockedKeyring;
using test::waitUntil;

// Waits are event-driven; these only bound them. A small CI machine that runs
// the whole suite beside this test takes long for a sanitized start on X.
constexpr int slowMs = 180000;
constexpr int stepMs = 60000;
// The account service's sync period on the desktop.
constexpr qint64 syncPeriodMs = 10000;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// ---- The service's certificate, trusted as the system trusts one ----

QByteArray commandOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().trimmed();
}

class TrustedCertificate {
public:
    // Makes the certificate, and a folder laid out as /etc/ssl/certs with it
    // as the one authority. Needs root for the mount namespace it is used in.
    ::testing::AssertionResult make()
    {
        if (::geteuid() != 0)
            return ::testing::AssertionFailure() << "not root: no mount namespace of the test's";
        if (commandOutput(u"unshare"_s, { u"--mount"_s, u"--propagation"_s, u"private"_s, u"echo"_s, u"ok"_s }) != "ok")
            return ::testing::AssertionFailure() << "no mount namespace here (unshare --mount failed)";
        m_certificate = test::makeTestCertificate(m_folder.path());
        if (!m_certificate)
            return ::testing::AssertionFailure() << "openssl made no certificate";
        const QByteArray hash = commandOutput(
            u"openssl"_s, { u"x509"_s, u"-hash"_s, u"-noout"_s, u"-in"_s, m_certificate->certificateFile });
        const QString authorities = m_folder.filePath(u"certs"_s);
        if (hash.isEmpty() || !QDir().mkpath(authorities)
            || !QFile::copy(m_certificate->certificateFile, authorities + u'/' + QString::fromLatin1(hash) + u".0"_s))
            return ::testing::AssertionFailure() << "cannot lay out the authorities' folder";
        m_authorities = QFile::encodeName(authorities).toStdString();
        // This process's own requests to the service trust it too.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_certificate->chain);
        QSslConfiguration::setDefaultConfiguration(tls);
        return ::testing::AssertionSuccess();
    }

    QStringList serviceArguments() const
    {
        return { u"--tls-cert"_s, m_certificate->certificateFile, u"--tls-key"_s, m_certificate->keyFile };
    }

    // What Chromium is told to accept: the key's SHA-256, in base64.
    QString publicKeyPin() const
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(m_certificate->chain.constFirst().publicKey().toDer(), QCryptographicHash::Sha256)
                .toBase64());
    }

    // Starts `process` in a mount namespace whose /etc/ssl/certs is the
    // authorities' folder; it ends with the test.
    void startTrusting(QProcess& process) const
    {
        const char* authorities = m_authorities.c_str();
        process.setChildProcessModifier([authorities] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(authorities, "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0) {
                const char* message = "e2e: cannot bind the test's authorities over /etc/ssl/certs\n";
                static_cast<void>(::write(STDERR_FILENO, message, std::strlen(message)));
                ::_exit(127);
            }
        });
    }

private:
    QTemporaryDir m_folder;
    std::optional<test::TestCertificate> m_certificate;
    std::string m_authorities;
};

// ---- HTTP, for the account API and the DevTools list ----

struct HttpReply {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

HttpReply http(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
    const QList<std::pair<QByteArray, QByteArray>>& headers = {})
{
    // Goes with the application object, before the statics.
    static auto* network = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"_ba))
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    std::unique_ptr<QNetworkReply> reply(network->sendCustomRequest(request, method, body));
    waitUntil([&] { return reply->isFinished(); }, 40000);
    return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() };
}

// ---- The account service ----

class AccountService {
public:
    // Over HTTPS with `certificate`, else plain loopback http.
    bool start(const TrustedCertificate* certificate, QString* error)
    {
        m_process.setProgram(QStringLiteral(KESTRAVIN_ACCOUNT_BINARY));
        QStringList arguments { u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, m_data.path() };
        if (certificate)
            arguments << certificate->serviceArguments();
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        dieWithTheTest(m_process);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += m_process.readAll(); });
        m_process.start();
        // "kestravin-account: API http(s)://127.0.0.1:PORT web …" once it answers.
        static const QRegularExpression ready(uR"(API (https?://127\.0\.0\.1:\d+) )"_s);
        QRegularExpressionMatch match;
        waitUntil(
            [&] {
                match = ready.match(QString::fromUtf8(m_log));
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            stepMs);
        if (!match.hasMatch()) {
            *error = u"the account service did not start: "_s + QString::fromUtf8(m_log);
            return false;
        }
        m_base = QUrl(match.captured(1));
        return true;
    }
    ~AccountService() { endProcess(m_process); }

    QUrl apiBase() const { return m_base; }
    // The one-time code the service keeps in its data folder while the
    // account is not created, as scripts/run reads it.
    QString setupCode() const
    {
        QFile file(m_data.filePath(u"setup-code"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
    }
    QUrl webBase() const { return QUrl(m_base.toString() + u"/web"_s); }
    QUrl url(const QString& path) const { return QUrl(m_base.toString() + path); }
    QString log() const { return QString::fromUtf8(m_log); }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_log;
    QUrl m_base;
};

// A device of the test's own on the account, linked through the API and the
// confirmation form as a browser would post it: it reads the account and
// edits it as another computer would.
class AccountPeer {
public:
    explicit AccountPeer(const AccountService& service) : m_service(service) { }

    ::testing::AssertionResult link()
    {
        const HttpReply begin = http("POST"_ba, m_service.url(u"/api/device/begin"_s), "{}"_ba);
        if (begin.status != 200)
            return ::testing::AssertionFailure() << "begin: " << begin.status << " " << begin.body.constData();
        const QUrl page(begin.json().value(u"webURL"_s).toString());
        const QString code = begin.json().value(u"code"_s).toString();
        const QString secret = begin.json().value(u"secret"_s).toString();
        const HttpReply form = http("GET"_ba, page);
        static const QRegularExpression token(uR"re(name="token" value="([^"]+)")re"_s);
        const QRegularExpressionMatch match = token.match(QString::fromUtf8(form.body));
        if (form.status != 200 || !match.hasMatch())
            return ::testing::AssertionFailure() << "page: " << form.status << " " << form.body.constData();
        QUrlQuery fields;
        fields.addQueryItem(u"code"_s, code);
        fields.addQueryItem(u"token"_s, match.captured(1));
        fields.addQueryItem(u"action"_s, u"confirm"_s);
        fields.addQueryItem(u"name"_s, u"Teste"_s);
        fields.addQueryItem(u"email"_s, u"ana@example.com"_s);
        fields.addQueryItem(u"passphrase"_s, u"correct horse battery"_s);
        const QByteArray origin = m_service.url({}).toString(QUrl::RemovePath | QUrl::StripTrailingSlash).toUtf8();
        const HttpReply confirmed
            = http("POST"_ba, m_service.url(u"/web/link"_s), fields.toString(QUrl::FullyEncoded).toUtf8(),
                { { "Content-Type"_ba, "application/x-www-form-urlencoded"_ba }, { "Origin"_ba, origin } });
        if (confirmed.status != 200)
            return ::testing::AssertionFailure() << "confirm: " << confirmed.status;
        const HttpReply poll = http("POST"_ba, m_service.url(u"/api/device/poll"_s),
            QJsonDocument(QJsonObject { { u"secret"_s, secret } }).toJson(QJsonDocument::Compact));
        m_token = poll.json().value(u"session"_s).toObject().value(u"accessToken"_s).toString().toUtf8();
        if (poll.status != 200 || m_token.isEmpty())
            return ::testing::AssertionFailure() << "poll: " << poll.status << " " << poll.body.constData();
        return ::testing::AssertionSuccess();
    }

    QJsonObject bootstrap() const
    {
        return http("GET"_ba, m_service.url(u"/api/bootstrap"_s), {}, { bearer() }).json();
    }

    int saveSettings(const QJsonObject& settings, qint64 revision) const
    {
        const QJsonObject body { { u"settings"_s, settings }, { u"revision"_s, revision } };
        return http("PUT"_ba, m_service.url(u"/api/settings"_s), QJsonDocument(body).toJson(QJsonDocument::Compact),
            { bearer() })
            .status;
    }

private:
    std::pair<QByteArray, QByteArray> bearer() const { return { "Authorization"_ba, "Bearer "_ba + m_token }; }

    const AccountService& m_service;
    QByteArray m_token;
};

// ---- Chromium over the DevTools protocol ----

class DevToolsPage {
public:
    // Attaches to the first page of the browser with profile `profile` whose
    // address holds `urlPart`.
    ::testing::AssertionResult attach(const QString& profile, const QString& urlPart)
    {
        QString port;
        QJsonArray targets;
        QString socketUrl;
        const bool found = waitUntil(
            [&] {
                // The first line of DevToolsActivePort is the port chosen for 0.
                port = QString::fromUtf8(readFile(profile + u"/DevToolsActivePort"_s).split('\n').value(0));
                if (port.isEmpty())
                    return false;
                const HttpReply list = http("GET"_ba, QUrl(u"http://127.0.0.1:%1/json/list"_s.arg(port)));
                for (const QJsonValue& target : QJsonDocument::fromJson(list.body).array()) {
                    const QJsonObject object = target.toObject();
                    if (object.value(u"type"_s).toString() == u"page"_s
                        && object.value(u"url"_s).toString().contains(urlPart)) {
                        socketUrl = object.value(u"webSocketDebuggerUrl"_s).toString();
                        return true;
                    }
                }
                test::spin(200);
                return false;
            },
            slowMs);
        if (!found)
            return ::testing::AssertionFailure() << "no Chromium page at " << urlPart.toStdString();
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(u"id"_s))
                m_replies.insert(message.value(u"id"_s).toInt(), message);
        });
        m_socket.open(QUrl(socketUrl));
        if (!waitUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, stepMs))
            return ::testing::AssertionFailure() << "DevTools did not answer: " << m_socket.errorString().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Runs `expression` in the page; its value, or undefined when the page
    // was between documents or the script failed.
    QJsonValue evaluate(const QString& expression)
    {
        const int id = ++m_lastId;
        const QJsonObject call { { u"id"_s, id }, { u"method"_s, u"Runtime.evaluate"_s },
            { u"params"_s, QJsonObject { { u"expression"_s, expression }, { u"returnByValue"_s, true } } } };
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
        if (!waitUntil([&] { return m_replies.contains(id); }, stepMs))
            return QJsonValue::Undefined;
        const QJsonObject reply = m_replies.take(id);
        const QJsonObject result = reply.value(u"result"_s).toObject();
        if (result.contains(u"exceptionDetails"_s))
            return QJsonValue::Undefined;
        return result.value(u"result"_s).toObject().value(u"value"_s);
    }

    bool waitFor(const QString& condition, int timeoutMs = slowMs)
    {
        return waitUntil(
            [&] {
                if (evaluate(condition).toBool())
                    return true;
                test::spin(200);
                return false;
            },
            timeoutMs);
    }

private:
    QWebSocket m_socket;
    QHash<int, QJsonObject> m_replies;
    int m_lastId = 0;
};

// ---- One person's desktop ----

// A StatusNotifierWatcher of the test's: it records the items that register.
class TrayWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    QStringList items;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) { items << service; }
};

class Desktop {
public:
    // With `certificate`, the application trusts it as the system's, and the
    // browser accepts it.
    Desktop(QString name, const TrustedCertificate* certificate) : m_name(std::move(name)), m_certificate(certificate)
    {
    }
    ~Desktop()
    {
        static_cast<void>(endApplication());
        closeBrowser();
        endProcess(m_keyring);
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(u"e2e-desktop-"_s + m_name);
    }

    ::testing::AssertionResult start()
    {
        QString error;
        if (!m_root.isValid() || !m_session.start(&error))
            return ::testing::AssertionFailure() << m_name.toStdString() << ": " << error.toStdString();
        for (const QString& folder : { u"home"_s, u"runtime"_s, u"bin"_s, u"browser"_s })
            QDir(m_root.path()).mkpath(folder);
        QFile::setPermissions(
            path(u"runtime"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The keyring, unlocked with a password of the test's, holds the session.
        startUnlockedKeyring(m_keyring, m_session.sessionBusAddress(), home(), path(u"runtime"_s));

        m_bus = QDBusConnection::connectToBus(m_session.sessionBusAddress(), u"e2e-desktop-"_s + m_name);
        if (!waitUntil(
                [&] { return m_bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s).value(); }, stepMs))
            return ::testing::AssertionFailure() << m_name.toStdString() << ": the keyring did not come up";
        if (!m_bus.registerObject(u"/StatusNotifierWatcher"_s, &m_watcher, QDBusConnection::ExportAllSlots)
            || !m_bus.registerService(u"org.kde.StatusNotifierWatcher"_s))
            return ::testing::AssertionFailure() << m_name.toStdString() << ": no tray watcher";

        // The desktop's browser: Chromium with a profile and DevTools port of
        // this test's; root needs it without the sandbox. Chromium keeps its
        // own roots, so it is told the service's key instead.
        const QString pin = m_certificate
            ? u"--ignore-certificate-errors-spki-list=%1 "_s.arg(m_certificate->publicKeyPin())
            : QString();
        const QString script = uR"(#!/bin/sh
echo $$ > '%1/pid'
exec /usr/bin/chromium --no-sandbox --user-data-dir='%1/profile' --remote-debugging-port=0 \
    --remote-allow-origins='*' --no-first-run --no-default-browser-check --disable-gpu \
    --password-store=basic --disable-background-networking --disable-component-update \
    --disable-sync --disable-dev-shm-usage %2"$@" >>'%1/chromium.log' 2>&1
)"_s.arg(path(u"browser"_s), pin);
        if (!writeFile(path(u"bin/xdg-open"_s), script.toUtf8(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return ::testing::AssertionFailure() << "cannot write the xdg-open of the test";
        m_walker = std::make_unique<AtspiWalker>(m_session.accessibilityBusAddress());
        return ::testing::AssertionSuccess();
    }

    // Starts the application as scripts/run does, on this desktop, in `zone`.
    void startApplication(const QString& systemBus, const AccountService& account, const QString& zone)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TZ"_s, zone);
        environment.insert(u"HOME"_s, home());
        environment.insert(u"XDG_CONFIG_HOME"_s, home() + u"/.config"_s);
        environment.insert(u"XDG_DATA_HOME"_s, home() + u"/.local/share"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, home() + u"/.cache"_s);
        environment.insert(u"XDG_STATE_HOME"_s, home() + u"/.local/state"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_session.sessionBusAddress());
        environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, systemBus);
        environment.insert(u"DISPLAY"_s, m_session.displayName());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        environment.insert(u"KESTRAVIN_REDUCE_MOTION"_s, u"1"_s);
        environment.insert(u"KESTRAVIN_API_URL"_s, account.apiBase().toString());
        environment.insert(u"KESTRAVIN_WEB_URL"_s, account.webBase().toString());
        environment.insert(u"KESTRAVIN_ACCOUNT_SETUP_CODE"_s, account.setupCode());
        environment.insert(u"PATH"_s, path(u"bin"_s) + u':' + environment.value(u"PATH"_s));
        // xcb loads its keymap through libxkbcommon-x11, which strndup()s
        // atom names that X hands over without a terminating NUL.
        QStringList asan = environment.value(u"ASAN_OPTIONS"_s).split(u':', Qt::SkipEmptyParts);
        asan << u"intercept_strndup=0"_s;
        environment.insert(u"ASAN_OPTIONS"_s, asan.join(u':'));
        environment.remove(u"WAYLAND_DISPLAY"_s);
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app.setStandardOutputFile(QProcess::nullDevice());
        if (m_certificate)
            m_certificate->startTrusting(m_app);
        else
            dieWithTheTest(m_app);
        m_app.start(QStringLiteral(KESTRAVIN_APP_BINARY), {});
        m_app.waitForStarted(stepMs);
        m_walker->follow(m_app.processId());
    }

    // Quits as the session's end does (SIGTERM); fails unless it ended
    // cleanly (a sanitizer's report ends it with another code).
    ::testing::AssertionResult endApplication()
    {
        if (m_app.state() == QProcess::NotRunning)
            return ::testing::AssertionSuccess();
        m_app.terminate();
        if (!waitUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepMs)) {
            m_app.kill();
            m_app.waitForFinished(5000);
            return ::testing::AssertionFailure() << m_name.toStdString() << ": SIGTERM did not end the application";
        }
        if (m_app.exitStatus() != QProcess::NormalExit || m_app.exitCode() != 0)
            return ::testing::AssertionFailure()
                << m_name.toStdString() << ": the application ended with " << m_app.exitCode();
        return ::testing::AssertionSuccess();
    }

    bool applicationRunning() const { return m_app.state() != QProcess::NotRunning; }
    bool overTls() const { return m_certificate != nullptr; }

    // The person closes the browser.
    void closeBrowser()
    {
        const qint64 pid = readFile(path(u"browser/pid"_s)).trimmed().toLongLong();
        if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0)
            return;
        if (!waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 30000))
            ::kill(pid_t(pid), SIGKILL);
        QFile::remove(path(u"browser/pid"_s));
    }

    // Brings the window titled `title` to the front, as a click on it would.
    void activateWindow(const QString& title)
    {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_session.displayName());
        xdotool.setProcessEnvironment(environment);
        xdotool.start(u"xdotool"_s, { u"search"_s, u"--name"_s, u'^' + title + u'$', u"windowactivate"_s });
        xdotool.waitForFinished(30000);
    }

    // The tray item's Activate, as the panel sends it for a click.
    bool clickTray()
    {
        if (!waitUntil(
                [&] {
                    return !m_watcher.items.isEmpty()
                        && m_bus.interface()->isServiceRegistered(m_watcher.items.constLast()).value();
                },
                slowMs))
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_watcher.items.constLast(), u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s, u"Activate"_s);
        call << 200 << 10;
        QDBusPendingCall pending = m_bus.asyncCall(call, 30000);
        waitUntil([&] { return pending.isFinished(); }, 40000);
        return !pending.isError();
    }

    // The popover, opened by the tray item unless it is open already.
    ::testing::AssertionResult openPopover()
    {
        if (!window(popoverMark, 3000).isEmpty())
            return ::testing::AssertionSuccess();
        if (!clickTray())
            return ::testing::AssertionFailure() << m_name.toStdString() << ": the tray item did not answer";
        if (window(popoverMark).isEmpty())
            return ::testing::AssertionFailure() << m_name.toStdString() << ": the tray item opened no popover";
        return ::testing::AssertionSuccess();
    }
    static inline const QString popoverMark = u"Horários automáticos"_s;

    // The window of the application that shows `name`; empty when none does
    // within `timeoutMs`.
    QList<AtspiNode> window(const QString& name, int timeoutMs = slowMs)
    {
        return m_walker->windowContaining(name, timeoutMs);
    }

    // Presses `name` (of `role`) in the window that shows it.
    ::testing::AssertionResult press(const QString& name, const QString& role = {})
    {
        const QList<AtspiNode> tree = window(name);
        const auto node = AtspiWalker::find(tree, name, role);
        if (!node)
            return ::testing::AssertionFailure()
                << m_name.toStdString() << ": nothing named '" << name.toStdString() << "' appeared";
        if (!m_walker->doAction(*node, u"Press"_s))
            return ::testing::AssertionFailure() << "no Press on " << node->describe().toStdString();
        return ::testing::AssertionSuccess();
    }

    bool checked(const QString& name, const QString& role)
    {
        const auto node = AtspiWalker::find(window(name), name, role);
        return node && m_walker->refresh(*node).has(ATSPI_STATE_CHECKED);
    }

    std::optional<Configuration> configuration() const
    {
        return Configuration::fromJsonBytes(readFile(home() + u"/.local/share/Kestravin/config.json"_s));
    }

    QString home() const { return path(u"home"_s); }
    QString browserProfile() const { return path(u"browser/profile"_s); }
    // The command line of the browser xdg-open started, its arguments
    // joined by spaces.
    QByteArray browserCommandLine() const
    {
        const QByteArray pid = readFile(path(u"browser/pid"_s)).trimmed();
        return pid.isEmpty() ? QByteArray()
                             : readFile(u"/proc/%1/cmdline"_s.arg(QString::fromLatin1(pid))).replace('\0', ' ');
    }
    QString browserLog() const { return QString::fromUtf8(readFile(path(u"browser/chromium.log"_s))); }

private:
    QString path(const QString& relative) const { return m_root.filePath(relative); }

    QString m_name;
    const TrustedCertificate* m_certificate;
    QTemporaryDir m_root;
    AccessibleSession m_session;
    QProcess m_keyring;
    QDBusConnection m_bus { QString() };
    TrayWatcher m_watcher;
    std::unique_ptr<AtspiWalker> m_walker;
    QProcess m_app;
};

// The command lines of every process that holds `text`.
QStringList commandLinesWith(const QByteArray& text)
{
    QStringList found;
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        const QByteArray line = readFile(u"/proc/%1/cmdline"_s.arg(pid));
        if (line.contains(text))
            found.append(QString::fromLocal8Bit(QByteArray(line).replace('\0', ' ')));
    }
    return found;
}

// The sign-in as the person does it: the welcome's button, the page in the
// browser, "Confirmar" there (creating the account with name, e-mail and
// passphrase typed twice when it is new, the setup code already given by the
// application when the link began and the page opened through its page file;
// with the e-mail and passphrase when it
// exists), back to the application. With `wrongFirst`, a wrong passphrase is
// tried first and must be refused. `setupCode`, the code the application was
// given, is on no command line and in no address while the link runs.
void signIn(Desktop& desktop, bool wrongFirst = false, const QString& setupCode = {})
{
    ASSERT_TRUE(desktop.window(u"Boas-vindas ao Kestravin"_s).size() > 0)
        << "the wizard did not show" << (desktop.applicationRunning() ? "" : ": the application ended");
    ASSERT_TRUE(desktop.press(u"Entrar ou criar conta"_s, u"push button"_s));
    DevToolsPage page;
    ASSERT_TRUE(page.attach(desktop.browserProfile(), u"/web/link"_s)) << desktop.browserLog().toStdString();
    if (desktop.overTls()) {
        // The tab is on about:blank until the page's first response.
        ASSERT_TRUE(page.waitFor(u"location.protocol !== 'about:'"_s, stepMs));
        EXPECT_EQ(page.evaluate(u"location.protocol"_s).toString(), u"https:"_s);
    }
    if (!setupCode.isEmpty()) {
        ASSERT_TRUE(page.waitFor(u"location.protocol !== 'about:'"_s, stepMs));
        EXPECT_FALSE(page.evaluate(u"location.href"_s).toString().contains(setupCode));
        EXPECT_EQ(commandLinesWith(setupCode.toLatin1()), QStringList()) << "the setup code on a command line";
        // The browser was given the application's page file, not the page's
        // address: its command line does not name the link.
        const QByteArray browser = desktop.browserCommandLine();
        EXPECT_TRUE(browser.contains("file://")) << browser.constData();
        EXPECT_FALSE(browser.contains("/web/link")) << browser.constData();
    }
    const auto confirmWith = [&](const QString& passphrase) {
        ASSERT_TRUE(
            page.waitFor(u"document.readyState === 'complete' && "
                         u"[...document.querySelectorAll('button')].some(b => b.textContent === 'Confirmar')"_s));
        // Creating the account takes the setup code: the application gave it
        // when the link began, so the page does not ask.
        EXPECT_TRUE(page.evaluate(u"!document.getElementById('name') || "
                                  u"(!document.getElementById('setup') && "
                                  u"document.body.innerText.includes('já veio do aplicativo'))"_s)
                        .toBool())
            << page.evaluate(u"document.body.innerHTML"_s).toString().toStdString();
        EXPECT_TRUE(page.evaluate(uR"((() => {
            const set = (id, value) => { const field = document.getElementById(id); if (field) field.value = value; };
            set('name', 'Ana');
            set('email', 'ana@example.com');
            set('passphrase', '%1');
            set('passphrase2', '%1');
            [...document.querySelectorAll('button')].find(b => b.textContent === 'Confirmar').click();
            return true;
        })())"_s.arg(passphrase))
                        .toBool());
    };
    if (wrongFirst) {
        ASSERT_NO_FATAL_FAILURE(confirmWith(u"not the passphrase"_s));
        ASSERT_TRUE(page.waitFor(u"document.body.innerText.includes('E-mail ou senha não conferem.')"_s))
            << page.evaluate(u"location.href + ': ' + document.body.innerText"_s).toString().toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(confirmWith(u"correct horse battery"_s));
    ASSERT_TRUE(page.waitFor(u"document.body.innerText.includes('Pronto, o Kestravin está conectado.')"_s))
        << page.evaluate(u"location.href + ': ' + document.body.innerText"_s).toString().toStdString();
    desktop.closeBrowser();
}

// The named elements of a window, for failure messages.
std::string describe(const QList<AtspiNode>& tree)
{
    QStringList names;
    for (const AtspiNode& node : tree) {
        if (!node.name.isEmpty())
            names << node.role + u" '"_s + node.name + u'\'';
    }
    return names.join(u", "_s).toStdString();
}

// Whether the hosts file holds the marked section with `site`.
bool blocks(const QString& hostsPath, const QString& site)
{
    const QString hosts = QString::fromUtf8(readFile(hostsPath));
    const qsizetype start = hosts.indexOf(HelperConstants::blockMarkerStartHead);
    const qsizetype end = hosts.indexOf(HelperConstants::blockMarkerEnd);
    return start >= 0 && end > start && hosts.mid(start, end - start).contains(u' ' + site + u'\n');
}

TEST(FirstRunEndToEnd, ANewPersonSignsInChoosesAndStaysInStepAcrossTwoHomes)
{
    KESTRAVIN_REQUIRE_PROGRAM(u"chromium"_s, u"chromium"_s);

    // The daemon on a private system-type bus, with a temporary hosts file.
    test::PrivateSystemBus systemBus;
    ASSERT_TRUE(systemBus.start()) << systemBus.errorString().toStdString();
    const QString hostsPath = systemBus.directory() + u"/hosts"_s;
    ASSERT_TRUE(writeFile(hostsPath, "127.0.0.1 localhost\n::1 localhost\n"_ba));
    test::HelperDaemonProcess daemon(systemBus.address(), hostsPath, systemBus.directory() + u"/helper.json"_s);
    // The daemon, both homes and so the account read the hours in a zone in
    // which it is noon: hours of a whole day hold for the whole test.
    const QString zone = QString::fromLatin1(test::zoneNearNoonId());
    daemon.setEnvironmentVariable(u"TZ"_s, zone);
    ASSERT_TRUE(daemon.start()) << daemon.errorString().toStdString();

    // The link goes over HTTPS where the test can make the application trust
    // its certificate; elsewhere over plain loopback http, which it accepts.
    TrustedCertificate certificate;
    const ::testing::AssertionResult trusted = certificate.make();
    const TrustedCertificate* tls = trusted ? &certificate : nullptr;
    if (!tls)
        std::printf("linking over plain loopback http: %s\n", trusted.message());
    AccountService account;
    QString error;
    ASSERT_TRUE(account.start(tls, &error)) << error.toStdString();
    if (tls) {
        ASSERT_EQ(account.apiBase().scheme(), u"https"_s);
    }
    AccountPeer peer(account);
    // On a failure, what the service saw: one line per request.
    const auto report = qScopeGuard([&] {
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "account service log:\n%s\n", qPrintable(account.log()));
    });

    Desktop first(u"first"_s, tls);
    ASSERT_TRUE(first.start());

    // a) A fresh home shows the wizard; the sign-in in Chromium links the account.
    const QString setupCode = account.setupCode();
    ASSERT_FALSE(setupCode.isEmpty());
    first.startApplication(systemBus.address(), account, zone);
    ASSERT_NO_FATAL_FAILURE(signIn(first, false, setupCode));
    // Back in the application, the wizard goes on to the sites.
    ASSERT_TRUE(waitUntil(
        [&] {
            first.activateWindow(u"Boas-vindas ao Kestravin"_s);
            return !first.window(u"Etapa 1 de 4: Sites"_s, 3000).isEmpty();
        },
        slowMs))
        << account.log().toStdString();

    // b) Sites, hours, permission and goals, each by its buttons.
    ASSERT_TRUE(first.press(u"Reddit"_s, u"check box"_s));
    ASSERT_TRUE(waitUntil([&] { return first.checked(u"Reddit"_s, u"check box"_s); }, stepMs));
    ASSERT_TRUE(first.press(u"Continuar"_s, u"push button"_s));
    ASSERT_TRUE(first.press(u"Horário comercial, 9h–12h, 13h–18h"_s, u"radio button"_s));
    ASSERT_TRUE(
        waitUntil([&] { return first.checked(u"Horário comercial, 9h–12h, 13h–18h"_s, u"radio button"_s); }, stepMs));
    ASSERT_TRUE(first.press(u"Continuar"_s, u"push button"_s));
    // The daemon answers on the bus the application was given: permitted,
    // so the step offers to go on instead of asking.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<AtspiNode> permission = first.window(u"Etapa 3 de 4: Permissão"_s, 3000);
            return AtspiWalker::find(permission, u"Continuar"_s, u"push button"_s)
                && !AtspiWalker::find(permission, u"Permitir"_s, u"push button"_s);
        },
        stepMs))
        << "the daemon that answers on the given bus does not count as permitted";
    ASSERT_TRUE(first.press(u"Continuar"_s, u"push button"_s));
    ASSERT_FALSE(first.window(u"Etapa 4 de 4: Metas"_s).isEmpty());
    ASSERT_TRUE(first.press(u"Continuar"_s, u"push button"_s));
    ASSERT_TRUE(first.press(u"Fechar"_s, u"push button"_s));
    ASSERT_TRUE(waitUntil([&] { return first.window(u"Boas-vindas ao Kestravin"_s, 1000).isEmpty(); }, stepMs))
        << "the wizard stays open";

    // config.json holds the choices, switched on.
    std::optional<Configuration> configuration;
    ASSERT_TRUE(waitUntil(
        [&] {
            configuration = first.configuration();
            return configuration && configuration->enabled;
        },
        stepMs));
    EXPECT_TRUE(configuration->blockedSites.contains(u"reddit.com"_s));
    EXPECT_TRUE(configuration->blockedSites.contains(u"youtube.com"_s));
    EXPECT_EQ(WeekSchedule::days(configuration->schedule),
        OnboardingPolicy::Preset(OnboardingPolicy::Preset::business).days());

    // The account holds the person as onboarded, with the same choices.
    ASSERT_TRUE(peer.link());
    QJsonObject snapshot;
    ASSERT_TRUE(waitUntil(
        [&] {
            snapshot = peer.bootstrap();
            return snapshot.value(u"settings"_s).toObject().value(u"onboarded"_s).toBool();
        },
        stepMs))
        << QJsonDocument(snapshot).toJson().constData();
    QJsonObject settings = snapshot.value(u"settings"_s).toObject();
    EXPECT_TRUE(settings.value(u"sites"_s).toArray().contains(u"reddit.com"_s));

    // Hours edited on the account (every day, all day) reach config.json and,
    // as they hold now, the daemon's section in the hosts file.
    settings.insert(u"schedule"_s,
        QJsonArray { QJsonObject { { u"days"_s, QJsonArray { 0, 1, 2, 3, 4, 5, 6 } }, { u"start"_s, u"00:00"_s },
            { u"end"_s, u"23:59"_s } } });
    ASSERT_EQ(peer.saveSettings(settings, snapshot.value(u"revision"_s).toInteger()), 200);
    ASSERT_TRUE(waitUntil(
        [&] {
            configuration = first.configuration();
            return configuration
                && WeekSchedule::days(configuration->schedule).value(DayOfWeek(DayOfWeek::sunday).index()).size() == 1;
        },
        slowMs));
    EXPECT_EQ(settings.value(u"timezone"_s).toString(), zone);
    EXPECT_TRUE(waitUntil([&] { return blocks(hostsPath, u"reddit.com"_s); }, slowMs))
        << readFile(hostsPath).constData();
    // The account's focus runs in those hours without a focus started by hand.
    const QJsonObject focus = peer.bootstrap().value(u"focus"_s).toObject();
    EXPECT_TRUE(focus.value(u"enabled"_s).toBool()) << QJsonDocument(focus).toJson().constData();
    EXPECT_EQ(focus.value(u"source"_s).toString(), u"schedule"_s);

    // c) The tray item opens the popover.
    ASSERT_TRUE(first.clickTray());
    ASSERT_FALSE(first.window(Desktop::popoverMark).isEmpty()) << "no popover";
    EXPECT_TRUE(first.checked(u"Horários automáticos"_s, u"check box"_s));

    // d) Stopped and started again: admitted at once, the tray opens the
    // popover, and no wizard comes.
    ASSERT_TRUE(first.endApplication());
    first.startApplication(systemBus.address(), account, zone);
    ASSERT_TRUE(first.clickTray());
    ASSERT_FALSE(first.window(Desktop::popoverMark).isEmpty()) << "no popover after the restart";
    EXPECT_TRUE(first.window(u"Boas-vindas ao Kestravin"_s, 2000).isEmpty());

    // e) A second home linked to the same account is admitted as a returning
    // person and takes the account's settings.
    Desktop second(u"second"_s, tls);
    ASSERT_TRUE(second.start());
    second.startApplication(systemBus.address(), account, zone);
    ASSERT_NO_FATAL_FAILURE(signIn(second, true));
    second.activateWindow(u"Boas-vindas ao Kestravin"_s);
    ASSERT_TRUE(waitUntil(
        [&] {
            configuration = second.configuration();
            return configuration && configuration->enabled && configuration->blockedSites.contains(u"reddit.com"_s);
        },
        slowMs));
    EXPECT_TRUE(waitUntil([&] { return second.window(u"Boas-vindas ao Kestravin"_s, 1000).isEmpty(); }, stepMs))
        << "returning person kept in the wizard: " << describe(second.window(u"Boas-vindas ao Kestravin"_s, 1000));

    // An edit on the first (automatic hours off, from its popover) reaches the
    // second within one sync period after the account holds it.
    ASSERT_TRUE(first.openPopover());
    ASSERT_TRUE(first.press(u"Horários automáticos"_s, u"check box"_s));
    ASSERT_TRUE(waitUntil(
        [&] { return !peer.bootstrap().value(u"settings"_s).toObject().value(u"enabled"_s).toBool(true); }, slowMs));
    QElapsedTimer sinceSaved;
    sinceSaved.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            configuration = second.configuration();
            return configuration && !configuration->enabled;
        },
        slowMs));
    const qint64 seen = sinceSaved.elapsed();
    // What fetching the same snapshot from the same service and saving it as
    // the application saves its settings cost on this machine now, done by
    // the test itself: no path of the application's.
    const QTemporaryDir scratch;
    const qint64 fetchSaveNs = test::fastestRunNs([&] {
        QSaveFile file(scratch.filePath(u"snapshot.json"_s));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(peer.bootstrap()).toJson());
        file.commit();
    });
    std::printf("second home saw the edit %lld ms after the account held it; the test's own fetch and save took "
                "%lld ms\n",
        static_cast<long long>(seen), static_cast<long long>(fetchSaveNs / 1000000));
    // One period (a ten-second timer may fire up to 5 % late), and the second
    // home's fetch and save within ten of the test's. The fault: the second
    // home syncs later than its period, or takes seconds to fetch and apply
    // the edit; a stall in the account client would slow the first home's
    // hand-over alike, so no step of the application's sets this bound.
    EXPECT_LE(seen, syncPeriodMs * 21 / 20 + test::likeBaselineNs(fetchSaveNs) / 1000000)
        << "the test's own fetch and save took " << fetchSaveNs / 1000000 << " ms";
    // The hours' block in force runs on: the switch takes effect when it ends.
    EXPECT_TRUE(blocks(hostsPath, u"reddit.com"_s)) << readFile(hostsPath).constData();

    EXPECT_TRUE(second.endApplication());
    EXPECT_TRUE(first.endApplication());
}

} // namespace
} // namespace kestravin

#include "FirstRunEndToEndTest.moc"
