/*
 * Runs one update session at a time, from fetching the feed to relaunching, and talks to the user
 * only through UpdateUserDriver callbacks. start checks the address, key and bundle marker, runs
 * BundleSwap::recover and schedules checks. After that, feedArrived picks the newest item,
 * download streams the archive beside the bundle, and a worker thread verifies and extracts it.
 * unpacked checks the bundle's own version and stages it, and install swaps and relaunches. m_busy
 * marks an open session, every failure goes through fail, and m_ready lets a later check offer a
 * staged version without downloading it again.
 */
#include "app/services/update/BundleUpdateDriver.h"

#include "app/services/update/Appcast.h"
#include "app/services/update/BundleSwap.h"
#include "app/services/update/InstallLocation.h"
#include "app/services/update/UpdateArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

#ifndef KESTRAVIN_UPDATE_PUBLIC_KEY
// The build can define the key; otherwise this literal stands in, and start refuses any key that
// does not decode to exactly 32 bytes.
#define KESTRAVIN_UPDATE_PUBLIC_KEY ""
#endif

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "com.kestravin.app.Update")

constexpr int transferTimeoutMs = 60000;

// A function-local static, created on first use. It lets the capture-less relaunch lambda in
// forRunningBundle reach what setInstanceHandOff stored.
std::function<void()>& releaseInstance()
{
    static std::function<void()> release;
    return release;
}

std::function<void()>& reclaimInstance()
{
    static std::function<void()> reclaim;
    return reclaim;
}

// The version a bundle.ini names ("version=" under "[bundle]"), empty when
// none. Read directly rather than through QSettings, whose cache of files
// could answer for an earlier file of the same name, size and time.
QString bundleVersion(const QString& path)
{
    QFile file(path);
    // An unreadable file, or one above 64 KiB, yields an empty version, which unpacked treats as
    // an archive error.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) {
        return {};
    }
    QString section;
    // For "[bundle]" then "version = 2.1.0": the section becomes "bundle", '=' is at index 8,
    // "version " trims to "version", and " 2.1.0" trims to "2.1.0". Lines before any section are
    // ignored, and the first match wins.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
        } else if (section == u"bundle"_s) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0 && line.first(equals).trimmed() == u"version"_s) {
                return line.mid(equals + 1).trimmed();
            }
        }
    }
    return {};
}

} // namespace

BundleUpdateDriver::BundleUpdateDriver(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_network(new QNetworkAccessManager(this))
{
    // Refuses redirects from https to http, so the address check made on the first URL still holds
    // after redirects.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_network->setTransferTimeout(transferTimeoutMs);
    // Falls back to the system scheduler, so start can always schedule checks.
    if (!m_config.scheduler) {
        m_config.scheduler = &Scheduler::system();
    }
}

BundleUpdateDriver::~BundleUpdateDriver()
{
    // m_reply is a QPointer, so it is null here once the reply has been deleted; an open transfer
    // is aborted.
    if (m_reply) {
        m_reply->abort();
    }
}

QByteArray BundleUpdateDriver::builtInPublicKey()
{
    return QByteArray::fromBase64(QByteArray(KESTRAVIN_UPDATE_PUBLIC_KEY));
}

std::unique_ptr<UpdateDriver> BundleUpdateDriver::forRunningBundle(const QUrl& feedUrl)
{
    const auto bundle = InstallLocation::runningBundle();
    if (!bundle) {
        return nullptr;
    }
    Config config;
    config.feedUrl = feedUrl;
    config.bundlePath = *bundle;
    config.currentVersion = QCoreApplication::applicationVersion();
    config.publicKey = builtInPublicKey();
    // The single instance is released before the new process starts, so the new process can take
    // it; it is reclaimed when startDetached fails. error is written without a null check, and
    // install always passes one.
    config.relaunch = [](const QString& program, QString* error) {
        if (releaseInstance()) {
            releaseInstance()();
        }
        QProcess process;
        process.setProgram(program);
        process.setWorkingDirectory(QFileInfo(program).path());
        if (!process.startDetached()) {
            *error = process.errorString();
            if (reclaimInstance()) {
                reclaimInstance()();
            }
            return false;
        }
        return true;
    };
    // Queued, so quit runs after install has returned and the event loop is running again.
    config.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    return std::make_unique<BundleUpdateDriver>(std::move(config));
}

bool BundleUpdateDriver::isAllowedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == u"https"_s) {
        return true;
    }
    if (url.scheme() != u"http"_s) {
        return false;
    }
    const QString host = url.host();
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

void BundleUpdateDriver::setInstanceHandOff(std::function<void()> release, std::function<void()> reclaim)
{
    releaseInstance() = std::move(release);
    reclaimInstance() = std::move(reclaim);
}

bool BundleUpdateDriver::start(UpdateUserDriver& userDriver, QString* error)
{
    const auto refuse = [error](const QString& reason) {
        qCWarning(lcUpdate).noquote() << u"Updates are off: "_s + reason;
        if (error) {
            *error = reason;
        }
        return false;
    };
    // Every check runs before recover, so a folder that is not a valid bundle setup is never
    // touched.
    if (!isAllowedAddress(m_config.feedUrl)) {
        return refuse(u"the feed address is not an https address"_s);
    }
    if (m_config.publicKey.size() != 32) {
        return refuse(u"the build carries no public key for updates"_s);
    }
    if (!QFileInfo(m_config.bundlePath + u'/' + InstallLocation::bundleMarker.toString()).isFile()) {
        return refuse(u"not running from a bundle"_s);
    }
    BundleSwap::recover(m_config.bundlePath);
    m_user = &userDriver;
    // m_automaticChecks is read right after this call, so only an answer given before
    // showPermissionRequest returns can stop this start from scheduling checks.
    m_user->showPermissionRequest(
        [this](UpdatePermission permission) { m_automaticChecks = permission.automaticChecks; });
    if (m_automaticChecks) {
        // A first check after 5 s, then one every 24 h through m_timer. A tick during an open
        // session is dropped by beginSession.
        m_config.scheduler->runLater(std::chrono::duration_cast<std::chrono::milliseconds>(firstCheckDelay), this,
            [this] { beginSession(false); });
        m_timer = m_config.scheduler->startTimer(std::chrono::duration_cast<std::chrono::milliseconds>(checkInterval),
            true, [this] { beginSession(false); });
    }
    return true;
}

bool BundleUpdateDriver::canCheckForUpdates() const
{
    // The m_user check stays false until start has succeeded.
    return m_user && !m_busy;
}

void BundleUpdateDriver::checkForUpdates()
{
    if (!canCheckForUpdates()) {
        return;
    }
    beginSession(true);
}

void BundleUpdateDriver::beginSession(bool userInitiated)
{
    // This one guard serves both scheduled and user checks, so only one session is open at a time.
    if (!m_user || m_busy) {
        return;
    }
    m_busy = true;
    m_userInitiated = userInitiated;
    if (userInitiated) {
        // Cancel aborts the feed reply; finished still fires with an error and reaches fail.
        m_user->showUserInitiatedUpdateCheck([this] {
            if (m_reply) {
                m_reply->abort();
            }
        });
    }
    QNetworkRequest request(m_config.feedUrl);
    // Always fetched from the network, so a cached feed never hides a new release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_feed.clear();
    m_feedTooLarge = false;
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // Called with either the Content-Length header or the running total. For example, a header
    // saying 2 MiB is above 1 MiB, so the transfer aborts before any body arrives. The flag makes
    // the abort and the buffer clear happen only once.
    const auto refuseWhenTooLarge = [this, reply](qint64 size) {
        if (size > maximumFeedBytes && !m_feedTooLarge) {
            m_feedTooLarge = true;
            m_feed.clear();
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuseWhenTooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            refuseWhenTooLarge(length.toLongLong());
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, refuseWhenTooLarge] {
        if (m_feedTooLarge) {
            return;
        }
        m_feed += reply->readAll();
        refuseWhenTooLarge(m_feed.size());
    });
    connect(reply, &QNetworkReply::finished, this, &BundleUpdateDriver::feedArrived);
}

void BundleUpdateDriver::feedArrived()
{
    // m_reply is cleared first so a later cancel or session does not touch this reply. deleteLater
    // keeps it readable for the rest of this method.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    // Checked before the error, because the size abort itself leaves an error on the reply.
    if (m_feedTooLarge) {
        fail(u"the feed is larger than %1 bytes"_s.arg(maximumFeedBytes));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(u"the feed could not be read: %1"_s.arg(reply->errorString()));
        return;
    }
    // Bytes not yet taken by readyRead.
    m_feed += reply->readAll();
    if (m_feed.size() > maximumFeedBytes) {
        fail(u"the feed is larger than %1 bytes"_s.arg(maximumFeedBytes));
        return;
    }
    QString error;
    // exchange empties m_feed, so its memory is released.
    const QByteArray feed = std::exchange(m_feed, {});
    const auto items = Appcast::parse(feed, &error);
    if (!items) {
        fail(u"the feed is not valid: %1"_s.arg(error));
        return;
    }
    const auto newest = Appcast::newestUpdate(*items, m_config.currentVersion);
    if (!newest) {
        // Only a check the user asked for reports "no newer version"; a scheduled one ends
        // quietly.
        if (m_userInitiated) {
            m_user->showUpdateNotFound(u"no newer version"_s, [this] { endSession(); });
        } else {
            endSession();
        }
        return;
    }
    // A staged version at least as new as the feed's newest is offered without downloading again.
    // Ready 2.1 with feed 2.1 reuses the staged one; feed 2.2 starts a new download.
    if (m_ready && Appcast::compareVersions(newest->version, m_ready->version) <= 0) {
        // Already unpacked and waiting for "install".
        m_item = m_ready;
        m_user->showUpdateFound(*m_item, { UpdateStage::downloaded, m_userInitiated }, [this](UpdateChoice choice) {
            if (choice != UpdateChoice::install) {
                endSession();
                return;
            }
            m_user->showReadyToInstallAndRelaunch([this](UpdateChoice answer) {
                if (answer == UpdateChoice::install) {
                    install();
                } else {
                    endSession();
                }
            });
        });
        return;
    }
    m_item = newest;
    m_user->showUpdateFound(*m_item, { UpdateStage::notDownloaded, m_userInitiated }, [this](UpdateChoice choice) {
        if (choice == UpdateChoice::install) {
            download(*m_item);
        } else {
            endSession();
        }
    });
}

QString BundleUpdateDriver::downloadPath() const
{
    const QFileInfo bundle(QDir::cleanPath(m_config.bundlePath));
    // For bundle "/home/u/Applications/Kestravin" and version 2.1.0, this gives
    // "/home/u/Applications/.Kestravin-2.1.0.tar.xz.download", which recover's pattern also
    // sweeps.
    return bundle.path() + u"/."_s + bundle.fileName() + u"-"_s + m_item->version + u".tar.xz.download"_s;
}

void BundleUpdateDriver::dropDownload()
{
    if (m_download.isOpen()) {
        m_download.close();
    }
    if (!m_downloadPath.isEmpty()) {
        // exchange clears the stored path, so a second call removes nothing.
        BundleSwap::removeWorkingFile(std::exchange(m_downloadPath, {}));
    }
}

void BundleUpdateDriver::download(const AppcastItem& item)
{
    // A version in its file name must stay a plain name.
    if (item.version.contains(u'/') || item.version.contains(u".."_s)) {
        fail(u"the feed names an unusable version"_s);
        return;
    }
    if (!isAllowedAddress(item.archiveUrl)) {
        fail(u"the archive's address is not an https address: %1"_s.arg(item.archiveUrl.toDisplayString()));
        return;
    }
    // Checked against the feed's stated length before any file is created.
    if (item.length > maximumArchiveBytes) {
        fail(u"the update is larger than %1 MiB (the feed says %2 bytes) and is not downloaded"_s
                 .arg(maximumArchiveBytes / (1024 * 1024))
                 .arg(item.length));
        return;
    }
    // Never through a symbolic link planted under the download's name.
    const QString path = downloadPath();
    // If the last path component is a link, O_NOFOLLOW makes open fail with ELOOP. O_TRUNC
    // overwrites an earlier partial download, and mode 0600 keeps the file to its owner.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int openError = errno;
        fail(openError == ELOOP
                ? u"%1 is a symbolic link"_s.arg(path)
                : u"cannot write beside the bundle: %1"_s.arg(QString::fromLocal8Bit(std::strerror(openError))));
        return;
    }
    // Stored before the QFile open, so fail's dropDownload still removes the file just created.
    m_downloadPath = path;
    // AutoCloseHandle hands the descriptor to m_download; when that open fails, the descriptor is
    // closed here instead.
    if (!m_download.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(u"cannot write beside the bundle: %1"_s.arg(m_download.errorString()));
        return;
    }
    m_received = 0;
    m_downloadError.clear();
    m_user->showDownloadInitiated([this] {
        if (m_reply) {
            m_reply->abort();
        }
    });
    m_user->showDownloadDidReceiveExpectedContentLength(item.length);
    QNetworkRequest request(item.archiveUrl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_network->get(request);
    // A declared length above the feed's length aborts early. A length within it continues, and
    // readyRead then enforces the limit on the actual bytes.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_item->length) {
            m_downloadError = u"the archive is longer than the feed says"_s;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        const QByteArray chunk = m_reply->readAll();
        // With length 1000, after 900 bytes a 200-byte chunk makes 1100, so the transfer aborts
        // before that chunk is written.
        m_received += chunk.size();
        if (m_received > m_item->length) {
            m_downloadError = u"the archive is longer than the feed says"_s;
            m_reply->abort();
            return;
        }
        // A short write aborts the transfer, so no truncated archive goes on to verification.
        if (m_download.write(chunk) != chunk.size()) {
            m_downloadError = u"cannot write the download: %1"_s.arg(m_download.errorString());
            m_reply->abort();
            return;
        }
        m_user->showDownloadDidReceiveData(chunk.size());
    });
    connect(m_reply, &QNetworkReply::finished, this, &BundleUpdateDriver::downloadFinished);
}

void BundleUpdateDriver::downloadFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    // Remaining bytes are read only without an error; an aborted reply's own reason is already in
    // m_downloadError.
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray rest = reply->readAll();
        m_received += rest.size();
        if (m_received > m_item->length) {
            m_downloadError = u"the archive is longer than the feed says"_s;
        } else if (m_download.write(rest) != rest.size()) {
            m_downloadError = u"cannot write the download"_s;
        }
    }
    // Flushed even after an error, so close below never meets buffered data.
    if (!m_download.flush()) {
        m_downloadError = u"cannot write the download"_s;
    }
    m_download.close();
    // The network error is used only when no reason of its own was recorded, since every abort
    // above also sets an error.
    if (m_downloadError.isEmpty() && reply->error() != QNetworkReply::NoError) {
        m_downloadError = u"the download failed: %1"_s.arg(reply->errorString());
    }
    if (!m_downloadError.isEmpty()) {
        fail(m_downloadError);
        return;
    }
    m_user->showDownloadDidStartExtractingUpdate();
    const QString archive = m_downloadPath;
    const QString partial = BundleSwap::partialFolder(m_config.bundlePath);
    // Leftovers from an earlier attempt are removed first; a link under either name stops the
    // update.
    for (const QString& working : { partial, BundleSwap::stagingFolder(m_config.bundlePath) }) {
        if (!BundleSwap::removeWorkingFile(working)) {
            fail(BundleSwap::isSymLink(working) ? u"%1 is a symbolic link"_s.arg(working)
                                                : u"cannot remove %1"_s.arg(working));
            return;
        }
    }
    // Copies are taken, so the worker thread reads no members. The unpack step treats an empty
    // result as success.
    const AppcastItem item = *m_item;
    const QByteArray key = m_config.publicKey;
    auto* watcher = new QFutureWatcher<QString>(this);
    // The watcher lives on this object's thread, so unpacked runs there after the worker ends.
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        watcher->deleteLater();
        unpacked(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([archive, partial, item, key] {
        return UpdateArchive::verifyAndExtract(archive, item.length, key, item.edSignature, partial);
    }));
}

void BundleUpdateDriver::unpacked(const QString& unpackError)
{
    // The archive is deleted whatever the outcome.
    dropDownload();
    const QString partial = BundleSwap::partialFolder(m_config.bundlePath);
    QString error = unpackError;
    if (error.isEmpty()) {
        const QString bundle = partial + u"/Kestravin"_s;
        const QString marker = bundle + u'/' + InstallLocation::bundleMarker.toString();
        // The version the signed archive itself names: a feed cannot pass an
        // older signed archive off as a newer one.
        const QString version = bundleVersion(marker);
        // Checks run in order: marker and executable present; bundle.ini version equal to the
        // feed's; that version newer than the running one; then rename to the staging folder. For
        // example, if the feed says 2.1.0 but bundle.ini says 2.0.0, it fails at the second check.
        if (!QFileInfo(marker).isFile()
            || !QFileInfo(bundle + u'/' + InstallLocation::executableName.toString()).isExecutable()) {
            error = u"the archive holds no bundle"_s;
        } else if (version.isEmpty() || Appcast::compareVersions(version, m_item->version) != 0) {
            error = u"the archive holds version %1, the feed says %2"_s.arg(
                version.isEmpty() ? u"(none)"_s : version, m_item->version);
        } else if (Appcast::compareVersions(version, m_config.currentVersion) <= 0) {
            error
                = u"the archive's version %1 is not newer than the running %2"_s.arg(version, m_config.currentVersion);
        } else if (BundleSwap::isSymLink(BundleSwap::stagingFolder(m_config.bundlePath))
            || !QDir().rename(partial, BundleSwap::stagingFolder(m_config.bundlePath))) {
            error = u"cannot keep the unpacked update"_s;
        }
    }
    if (!error.isEmpty()) {
        // On any error the partial folder goes, and the staging folder stays as it was.
        BundleSwap::removeWorkingFile(partial);
        fail(error);
        return;
    }
    m_user->showExtractionReceivedProgress(1.0);
    // Remembered, so a later session can offer this staged version without downloading it again.
    m_ready = m_item;
    m_user->showReadyToInstallAndRelaunch([this](UpdateChoice choice) {
        if (choice == UpdateChoice::install) {
            install();
        } else {
            endSession();
        }
    });
}

void BundleUpdateDriver::install()
{
    m_user->showInstallingUpdate(false, {});
    QString error;
    if (!BundleSwap::swap(m_config.bundlePath, &error)) {
        // The staged bundle is dropped, so the next check downloads the update again.
        m_ready.reset();
        BundleSwap::removeWorkingFile(BundleSwap::stagingFolder(m_config.bundlePath));
        fail(u"the update could not be put in place: %1"_s.arg(error));
        return;
    }
    // The staged bundle has been used up by the swap.
    m_ready.reset();
    const QString program = QDir::cleanPath(m_config.bundlePath) + u'/' + InstallLocation::executableName.toString();
    // Without a relaunch function the message carries no reason, because a successful swap writes
    // nothing into error.
    if (!m_config.relaunch || !m_config.relaunch(program, &error)) {
        // The new bundle is in place; the next start runs it.
        fail(u"the new version did not start: %1"_s.arg(error));
        return;
    }
    m_user->showUpdateInstalledAndRelaunched(true, [] {});
    if (m_config.quit) {
        m_config.quit();
    }
}

void BundleUpdateDriver::fail(const QString& error)
{
    qCWarning(lcUpdate).noquote() << error;
    dropDownload();
    // The session ends only when the user dismisses the error, so m_busy blocks new checks until
    // then.
    m_user->showUpdaterError(error, [this] { endSession(); });
}

void BundleUpdateDriver::endSession()
{
    // Guards against a second dismissal when more than one callback ends the session.
    if (!m_busy) {
        return;
    }
    m_busy = false;
    m_userInitiated = false;
    m_user->dismissUpdateInstallation();
}

} // namespace kestravin
