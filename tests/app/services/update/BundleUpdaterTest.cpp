/*
 * Exercises the bundle updater end to end against a test feed server. The fixture lays out an
 * installed bundle at version 1.0.0 in a temporary folder and publishes a feed and an archive. It
 * then builds an AppUpdater whose driver factory wraps a BundleUpdateDriver, so every user-facing
 * step passes through RecordingUserDriver before it reaches the updater. HeldScheduler swallows
 * scheduled checks, so each test starts a check with checkNow() and spins the event loop until the
 * phase changes. Relaunch and quit are callbacks that only record, so installNow() can be checked
 * without leaving the process. Further tests drive BundleSwap recovery, Appcast parsing and
 * version order, and the signing tool directly.
 */
#include "TestFiles.h"
#include "UpdateFixtures.h"

#include "app/services/update/AppUpdater.h"
#include "app/services/update/Appcast.h"
#include "app/services/update/BundleSwap.h"
#include "app/services/update/BundleUpdateDriver.h"
#include "app/services/update/UpdateArchive.h"
#include "app/services/update/UpdateSignature.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace kestravin;
using namespace kestravin::test;
using Kind = AppUpdater::Phase::Kind;

namespace {

// Signs the whole byte array with the given secret key, in the form the feed's signature field
// carries.
QByteArray signature(const QByteArray& secret, const QByteArray& bytes)
{
    return UpdateSignature::sign(secret, reinterpret_cast<const uchar*>(bytes.constData()), std::size_t(bytes.size()));
}

// Holds timers without running them: the tests start checks themselves.
class HeldScheduler : public Scheduler {
public:
    // A held timer reports active until it is stopped, and the action it was given is dropped.
    struct HeldTimer : Timer {
        void stop() override { active = false; }
        bool isActive() const override { return active; }
        bool active = true;
    };
    // Records what the updater asked for, in call order, so a test can check the first-check delay
    // and the repeat interval without waiting for either.
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::chrono::milliseconds> intervals;
    // The action is discarded, so no check ever starts on its own; the only checks are those a
    // test starts.
    void runLater(std::chrono::milliseconds delay, QObject*, Action) override { delays.push_back(delay); }
    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, bool repeating, Action) override
    {
        // A one-shot timer fails the test here, because the updater's periodic check is expected
        // to repeat.
        EXPECT_TRUE(repeating);
        intervals.push_back(interval);
        return std::make_unique<HeldTimer>();
    }
};

// Passes every call on to the application's updater and records the steps.
class RecordingUserDriver : public UpdateUserDriver {
public:
    // m_next is held by reference, so forwarded calls reach the updater only while it exists.
    explicit RecordingUserDriver(AppUpdater& next) : m_next(next) { }
    // steps gets an entry only for calls that mark a stage; progress calls are passed on without
    // an entry, though their lengths are kept.
    QStringList steps;
    // expectedLength keeps the last announced length, while received sums every data chunk, so a
    // complete download makes the two equal.
    qint64 expectedLength = 0;
    qint64 received = 0;
    QString lastError;

    void showPermissionRequest(std::function<void(UpdatePermission)> reply) override
    {
        steps << u"permission"_s;
        // Each override records first and forwards second, so a step shows up in steps even if the
        // updater's handling of it fails.
        m_next.showPermissionRequest(std::move(reply));
    }
    void showUserInitiatedUpdateCheck(Cancellation c) override { m_next.showUserInitiatedUpdateCheck(std::move(c)); }
    void showUpdateFound(const AppcastItem& item, const UpdateState& state, ChoiceReply reply) override
    {
        steps << u"found "_s + item.version;
        m_next.showUpdateFound(item, state, std::move(reply));
    }
    void showUpdateReleaseNotes(const QByteArray& notes) override { m_next.showUpdateReleaseNotes(notes); }
    void showUpdateReleaseNotesFailedToDownload(const QString& e) override
    {
        m_next.showUpdateReleaseNotesFailedToDownload(e);
    }
    void showUpdateNotFound(const QString& e, Acknowledgement a) override
    {
        steps << u"not found"_s;
        m_next.showUpdateNotFound(e, std::move(a));
    }
    void showUpdaterError(const QString& e, Acknowledgement a) override
    {
        steps << u"error"_s;
        lastError = e;
        m_next.showUpdaterError(e, std::move(a));
    }
    void showDownloadInitiated(Cancellation c) override { m_next.showDownloadInitiated(std::move(c)); }
    void showDownloadDidReceiveExpectedContentLength(qint64 length) override
    {
        expectedLength = length;
        m_next.showDownloadDidReceiveExpectedContentLength(length);
    }
    void showDownloadDidReceiveData(qint64 length) override
    {
        received += length;
        m_next.showDownloadDidReceiveData(length);
    }
    void showDownloadDidStartExtractingUpdate() override
    {
        steps << u"extracting"_s;
        m_next.showDownloadDidStartExtractingUpdate();
    }
    void showExtractionReceivedProgress(double p) override { m_next.showExtractionReceivedProgress(p); }
    void showReadyToInstallAndRelaunch(ChoiceReply reply) override
    {
        steps << u"ready"_s;
        m_next.showReadyToInstallAndRelaunch(std::move(reply));
    }
    void showInstallingUpdate(bool terminated, std::function<void()> retry) override
    {
        steps << u"installing"_s;
        m_next.showInstallingUpdate(terminated, std::move(retry));
    }
    void showUpdateInstalledAndRelaunched(bool relaunched, Acknowledgement a) override
    {
        steps << u"relaunched"_s;
        m_next.showUpdateInstalledAndRelaunched(relaunched, std::move(a));
    }
    void showUpdateInFocus() override { m_next.showUpdateInFocus(); }
    void dismissUpdateInstallation() override
    {
        steps << u"dismiss"_s;
        m_next.dismissUpdateInstallation();
    }

private:
    AppUpdater& m_next;
};

// The updater's driver with the recorder in between.
class RecordedDriver : public UpdateDriver {
public:
    // start ignores the user driver it is given and hands the recorder to the wrapped driver
    // instead. Every driver callback therefore goes through the recorder, which forwards it to the
    // updater.
    RecordedDriver(std::unique_ptr<BundleUpdateDriver> driver, RecordingUserDriver& recorder)
        : m_driver(std::move(driver)), m_recorder(recorder)
    {
    }
    bool start(UpdateUserDriver&, QString* error) override { return m_driver->start(m_recorder, error); }
    bool canCheckForUpdates() const override { return m_driver->canCheckForUpdates(); }
    void checkForUpdates() override { m_driver->checkForUpdates(); }

private:
    std::unique_ptr<BundleUpdateDriver> m_driver;
    RecordingUserDriver& m_recorder;
};

// Pumps the event loop in slices of up to 20 ms until condition holds or ms have passed, then
// returns the condition's final value. Network replies and queued calls only make progress while
// events are processed here.
bool waitFor(const std::function<bool()>& condition, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

class BundleUpdater : public ::testing::Test {
protected:
    // Lays out the installed bundle: an owner-executable launcher script, a bundle.ini naming
    // version 1.0.0, and a file under packaging. A fresh key pair per test means a signature made
    // with any other pair must fail.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        keys = UpdateSignature::generateKeyPair();
        parent = root.path() + u"/Applications"_s;
        bundle = parent + u"/Kestravin"_s;
        writeFile(
            bundle + u"/kestravin"_s, "#!/bin/sh\necho old\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(bundle + u"/bundle.ini"_s, "[bundle]\nversion=1.0.0\n");
        writeFile(bundle + u"/packaging/notes.txt"_s, "old");
    }

    // Publishes `archive` as version 2.0.0 with the given feed fields.
    void publish(const QByteArray& archive, qint64 length, const QByteArray& sig, qsizetype cutAfter = -1)
    {
        // The feed lists 1.0.0 and 2.0.0, both with sig. Only 2.0.0 is newer than the bundle, so
        // the 1.0.0 archive, which has no route, should never be requested. length and sig go into
        // the feed as given, so a case can make them disagree with the archive that is served;
        // cutAfter goes to the server route, and the truncated-download case uses it to end the
        // transfer partway.
        server.setRoute(u"/Kestravin-2.0.0.tar.xz"_s, { archive, cutAfter });
        server.setRoute(u"/appcast.xml"_s,
            { makeFeed({ { u"1.0.0"_s, u"1.0"_s, server.url(u"/Kestravin-1.0.0.tar.xz"_s), 10, sig },
                { u"2.0.0"_s, u"2.0"_s, server.url(u"/Kestravin-2.0.0.tar.xz"_s), length, sig } }) });
    }

    // Publishes the archive with its true length and a valid signature from the fixture's key.
    void publishSigned(const QByteArray& archive)
    {
        publish(archive, archive.size(), signature(keys.secretKey, archive));
    }

    std::unique_ptr<AppUpdater> makeUpdater(const QString& feedUrl = {})
    {
        // An empty feedUrl means the fixture server's feed.
        const QString feedAddress = feedUrl.isEmpty() ? server.url(u"/appcast.xml"_s).toString() : feedUrl;
        // The factory builds the driver from fixture members captured through this, so a test can
        // change keys or relaunchWorks before calling makeUpdater and the new driver sees the
        // change.
        auto updater = std::make_unique<AppUpdater>(feedAddress, [this](const QUrl& feed) {
            BundleUpdateDriver::Config config;
            config.feedUrl = feed;
            config.bundlePath = bundle;
            config.currentVersion = u"1.0.0"_s;
            config.publicKey = keys.publicKey;
            config.scheduler = &scheduler;
            // relaunch records the program and, when relaunchWorks is false, reports failure
            // through error. quit only counts, so the test process keeps running after an install.
            config.relaunch = [this](const QString& program, QString* error) {
                relaunched << program;
                if (!relaunchWorks) {
                    *error = u"no such file"_s;
                }
                return relaunchWorks;
            };
            config.quit = [this] { ++quits; };
            return std::make_unique<RecordedDriver>(std::make_unique<BundleUpdateDriver>(config), *recorder);
        });
        // The factory reads *recorder when it builds the driver, so recorder is set before
        // start().
        recorder = std::make_unique<RecordingUserDriver>(*updater);
        updater->start();
        return updater;
    }

    // Hidden entries are listed because the updater's working files beside the bundle have names
    // that start with a dot.
    QStringList parentEntries() const
    {
        return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The untouched state: the old launcher and notes, nothing else in the bundle's parent, no
    // relaunch and no quit.
    void expectBundleUnchanged()
    {
        EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "#!/bin/sh\necho old\n");
        EXPECT_EQ(readFile(bundle + u"/packaging/notes.txt"_s), "old");
        EXPECT_EQ(parentEntries(), QStringList { u"Kestravin"_s });
        EXPECT_TRUE(relaunched.isEmpty());
        EXPECT_EQ(quits, 0);
    }

    QTemporaryDir root;
    UpdateSignature::KeyPair keys;
    QString parent;
    QString bundle;
    FeedServer server;
    HeldScheduler scheduler;
    std::unique_ptr<RecordingUserDriver> recorder;
    QStringList relaunched;
    // relaunchWorks decides the result of the relaunch callback, and quits counts calls to quit.
    bool relaunchWorks = true;
    int quits = 0;
};

} // namespace

// Walks the whole path. Starting schedules one delayed check and one repeating check; checkNow
// downloads the archive and unpacks it into a staging folder beside the bundle; installNow swaps
// it in, relaunches the launcher and quits.
TEST_F(BundleUpdater, FindsDownloadsVerifiesInstallsAndRelaunches)
{
    const QByteArray archive = makeArchive(bundleEntries("new", u"2.0.0"_s));
    publishSigned(archive);
    auto updater = makeUpdater();
    ASSERT_TRUE(updater->isStarted());
    // Checked at start and every 24 h.
    EXPECT_EQ(scheduler.delays, std::vector { std::chrono::milliseconds(BundleUpdateDriver::firstCheckDelay) });
    EXPECT_EQ(scheduler.intervals, std::vector { std::chrono::milliseconds(BundleUpdateDriver::checkInterval) });

    updater->checkNow();
    // Waiting for failed as well lets a failure end the wait early, and the recorded steps are
    // printed if the wait times out.
    ASSERT_TRUE(waitFor([&] { return updater->phase().kind == Kind::ready || updater->phase().kind == Kind::failed; }))
        << qPrintable(recorder->steps.join(u", "_s));
    ASSERT_EQ(updater->phase(), AppUpdater::Phase::ready(u"2.0"_s)) << qPrintable(recorder->lastError);
    EXPECT_EQ(recorder->expectedLength, archive.size());
    EXPECT_EQ(recorder->received, archive.size());
    // Nothing is installed before the user says so; the new bundle waits
    // unpacked beside it, and the download is gone.
    EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "#!/bin/sh\necho old\n");
    // The staging folder is the only entry added beside the bundle, so the downloaded archive has
    // already been removed.
    EXPECT_EQ(parentEntries(), (QStringList { u".Kestravin-update"_s, u"Kestravin"_s }));
    EXPECT_TRUE(relaunched.isEmpty());
    // Only the newest item's archive is requested.
    EXPECT_EQ(server.hits(u"/Kestravin-1.0.0.tar.xz"_s), 0);

    updater->installNow();
    // The relaunched program is the launcher path inside the bundle, which by now holds the new
    // content.
    EXPECT_EQ(relaunched, QStringList { bundle + u"/kestravin"_s });
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "#!/bin/sh\necho new\n");
    EXPECT_TRUE(QFileInfo(bundle + u"/kestravin"_s).isExecutable());
    // The swapped-in bundle holds the archive's files, including a file the old bundle did not
    // have.
    EXPECT_EQ(readFile(bundle + u"/notes"_s), "new");
    EXPECT_EQ(parentEntries(), QStringList { u"Kestravin"_s });
    // The stages come in a fixed order, with the permission request before the first found update.
    EXPECT_EQ(recorder->steps,
        (QStringList {
            u"permission"_s, u"found 2.0.0"_s, u"extracting"_s, u"ready"_s, u"installing"_s, u"relaunched"_s }));
}

// The feed's only item is the current version, so the check must end up to date with the bundle
// untouched.
TEST_F(BundleUpdater, ReportsUpToDateWhenTheFeedHasNothingNewer)
{
    server.setRoute(u"/appcast.xml"_s,
        { makeFeed({ { u"1.0.0"_s, u"1.0"_s, server.url(u"/old.tar.xz"_s), 10, QByteArray(64, 'x') } }) });
    auto updater = makeUpdater();
    updater->checkNow();
    ASSERT_TRUE(waitFor([&] { return updater->phase().kind == Kind::upToDate; }));
    // canCheckNow may become true only after the phase has changed, hence a second wait.
    EXPECT_TRUE(waitFor([&] { return updater->canCheckNow(); }));
    expectBundleUnchanged();
}

TEST_F(BundleUpdater, AFeedOverItsSizeLimitIsRefusedUnparsed)
{
    // A valid feed with a newer version, made too large by the white space
    // that XML allows after the root element.
    const QByteArray feed
        = makeFeed({ { u"2.0.0"_s, u"2.0"_s, server.url(u"/new.tar.xz"_s), 10, QByteArray(64, 'x') } });
    for (const bool tooLarge : { false, true }) {
        SCOPED_TRACE(tooLarge);
        // padding brings the feed to exactly maximumFeedBytes in the first round and one byte past
        // it in the second. For example, a 900-byte feed under a limit of L gets L − 900 newlines,
        // then L − 899. This shows the limit itself is accepted.
        const qsizetype padding = BundleUpdateDriver::maximumFeedBytes - feed.size() + (tooLarge ? 1 : 0);
        server.setRoute(u"/appcast.xml"_s, { feed + QByteArray(padding, '\n') });
        // A fresh updater is made each round, after the route has been replaced.
        auto updater = makeUpdater();
        updater->checkNow();
        ASSERT_TRUE(waitFor(
            [&] { return recorder->steps.contains(u"error"_s) || recorder->steps.contains(u"found 2.0.0"_s); }));
        // Parsed or refused; what follows a parsed feed (the download,
        // which this server does not serve) may have failed by now.
        EXPECT_EQ(recorder->steps.contains(u"found 2.0.0"_s), !tooLarge) << qPrintable(recorder->steps.join(u", "_s));
        if (tooLarge) {
            EXPECT_TRUE(recorder->steps.contains(u"error"_s)) << qPrintable(recorder->steps.join(u", "_s));
            // The error names the size, which separates a size refusal from a failure to read the
            // XML.
            EXPECT_TRUE(recorder->lastError.contains(u"larger than"_s)) << qPrintable(recorder->lastError);
        }
    }
}

// Each case publishes a broken archive or feed entry and expects the generic failure text, no file
// at the escape path and an unchanged bundle.
TEST_F(BundleUpdater, RefusesBadArchivesAndLeavesTheBundleAlone)
{
    using EntryKind = ArchiveEntry::Kind;
    const QByteArray good = makeArchive(bundleEntries("new", u"2.0.0"_s));
    // withExtra appends one entry to an otherwise good bundle, so that extra entry alone is what
    // must be refused.
    const auto withExtra = [](ArchiveEntry extra) {
        auto entries = bundleEntries("new", u"2.0.0"_s);
        entries.push_back(std::move(extra));
        return makeArchive(entries);
    };
    // outside is where the escaping entries aim; after any case it must exist neither as a file
    // nor as a link.
    const QString outside = root.path() + u"/escaped"_s;
    struct Case {
        const char* name;
        QByteArray archive;
        qint64 lengthChange;
        bool foreignKey;
        qsizetype cutAfter;
    };
    // lengthChange is added to the declared length, so −1 declares one byte less than is served
    // and +1 one byte more. foreignKey signs with a newly generated pair instead of the trusted
    // one. cutAfter of half the size makes the server stop partway through the archive.
    const std::vector<Case> cases = {
        { "bad signature", good, 0, true, -1 },
        { "longer than the feed says", good, -1, false, -1 },
        { "shorter than the feed says", good, +1, false, -1 },
        { "truncated download", good, 0, false, good.size() / 2 },
        { "dot-dot path", withExtra({ u"Kestravin/../../escaped"_s, EntryKind::file, "x", {}, 0644 }), 0, false, -1 },
        { "absolute path", withExtra({ outside, EntryKind::file, "x", {}, 0644 }), 0, false, -1 },
        { "link leaving the folder",
            withExtra({ u"Kestravin/out"_s, EntryKind::symlink, {}, u"../../escaped"_s, 0777 }), 0, false, -1 },
        { "absolute link", withExtra({ u"Kestravin/out"_s, EntryKind::symlink, {}, outside, 0777 }), 0, false, -1 },
        { "hard link outside", withExtra({ u"Kestravin/hard"_s, EntryKind::hardlink, {}, u"../escaped"_s, 0644 }), 0,
            false, -1 },
        { "entry beside the folder", withExtra({ u"Other/file"_s, EntryKind::file, "x", {}, 0644 }), 0, false, -1 },
        { "no bundle inside", makeArchive({ { u"Kestravin/readme"_s, EntryKind::file, "x", {}, 0644 } }), 0, false,
            -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new key pair is generated only for the foreign-key case; every other case signs with
        // the fixture's secret key.
        const QByteArray secret = c.foreignKey ? UpdateSignature::generateKeyPair().secretKey : keys.secretKey;
        publish(c.archive, c.archive.size() + c.lengthChange, signature(secret, c.archive), c.cutAfter);
        auto updater = makeUpdater();
        updater->checkNow();
        ASSERT_TRUE(waitFor([&] { return updater->phase().kind == Kind::failed; }))
            << int(updater->phase().kind) << " " << qPrintable(recorder->steps.join(u", "_s));
        // Every refusal shows the same phase text, failureMessage, whatever its cause; the cause
        // is only in the reported error.
        EXPECT_EQ(updater->phase().text, AppUpdater::failureMessage.toString());
        EXPECT_TRUE(waitFor([&] { return updater->canCheckNow(); }));
        // isSymLink is checked as well because exists follows a link and reports false for a link
        // whose target is missing.
        EXPECT_FALSE(QFileInfo::exists(outside) || QFileInfo(outside).isSymLink());
        expectBundleUnchanged();
    }
}

// Cases that must fail with a specific reason: a signed archive whose version is wrong or missing,
// a download address that is not allowed, a declared length over the cap, and links planted beside
// the bundle under the updater's working names.
TEST_F(BundleUpdater, NeverGoesBackNorReachesPastItsBounds)
{
    const QByteArray good = makeArchive(bundleEntries("new", u"2.0.0"_s));
    // withoutVersion keeps the bundle entries but cuts bundle.ini down to its section header.
    const auto withoutVersion = [] {
        auto entries = bundleEntries("new", u"2.0.0"_s);
        for (ArchiveEntry& entry : entries) {
            if (entry.path.endsWith(u"bundle.ini"_s)) {
                entry.content = "[bundle]\n";
            }
        }
        return makeArchive(entries);
    }();
    // What the links planted beside the bundle point at.
    const QString victimFile = root.path() + u"/victim"_s;
    const QString victimFolder = root.path() + u"/victim-folder"_s;
    // Links go into the bundle's parent under the names the updater uses for its download, its
    // unpacking folder and its staging folder.
    const auto plantLink
        = [&](const QString& name, const QString& target) { ASSERT_TRUE(QFile::link(target, parent + u"/"_s + name)); };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* refusal; // in the error the updater reports
        // Refusals based on the feed or on the download path happen before any fetch; the
        // unpacking and staging links are only met after the archive has been fetched.
        bool downloads; // whether the archive is fetched at all
    };
    const std::vector<Case> cases = {
        { "an older archive, validly signed, offered as newer",
            [&] { publishSigned(makeArchive(bundleEntries("older", u"0.9.0"_s))); },
            "the archive holds version 0.9.0, the feed says 2.0.0", true },
        { "an archive of another version than the feed's",
            [&] { publishSigned(makeArchive(bundleEntries("new", u"2.0.1"_s))); },
            "the archive holds version 2.0.1, the feed says 2.0.0", true },
        { "an archive without a version", [&] { publishSigned(withoutVersion); }, "the archive holds version (none)",
            true },
        { "plain http outside this computer",
            [&] {
                // The feed offers a download over plain http on another host; the feed itself is
                // still served by the fixture server.
                server.setRoute(u"/appcast.xml"_s,
                    { makeFeed({ { u"2.0.0"_s, u"2.0"_s, QUrl(u"http://192.0.2.1/Kestravin-2.0.0.tar.xz"_s),
                        good.size(), signature(keys.secretKey, good) } }) });
            },
            "not an https address", false },
        { "a declared length over the cap",
            [&] { publish(good, BundleUpdateDriver::maximumArchiveBytes + 1, signature(keys.secretKey, good)); },
            "larger than 512 MiB", false },
        { "a symbolic link as the download",
            [&] {
                publishSigned(good);
                plantLink(u".Kestravin-2.0.0.tar.xz.download"_s, victimFile);
            },
            "is a symbolic link", false },
        { "a symbolic link as the unpacking folder",
            [&] {
                publishSigned(good);
                plantLink(u".Kestravin-update.partial"_s, victimFolder);
            },
            "is a symbolic link", true },
        { "a symbolic link as the staging folder",
            [&] {
                publishSigned(good);
                plantLink(u".Kestravin-update"_s, victimFolder);
            },
            "is a symbolic link", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The link targets are reset to known content before each case.
        writeFile(victimFile, "keep");
        writeFile(victimFolder + u"/precious"_s, "keep");
        // before and planted bracket arrange(), so the cleanup at the end removes only the entries
        // this case added.
        const QStringList before = parentEntries();
        // The server keeps counting hits across cases, so fetched is the count before this case
        // and the check below compares against it.
        const int fetched = server.hits(u"/Kestravin-2.0.0.tar.xz"_s);
        c.arrange();
        const QStringList planted = parentEntries();
        auto updater = makeUpdater();
        updater->checkNow();
        ASSERT_TRUE(waitFor([&] { return updater->phase().kind == Kind::failed; }))
            << int(updater->phase().kind) << " " << qPrintable(recorder->steps.join(u", "_s));
        EXPECT_TRUE(recorder->lastError.contains(QString::fromUtf8(c.refusal))) << qPrintable(recorder->lastError);
        EXPECT_EQ(server.hits(u"/Kestravin-2.0.0.tar.xz"_s) > fetched, c.downloads);
        // Nothing a link points at is written or removed, and the links stay.
        EXPECT_EQ(readFile(victimFile), "keep");
        EXPECT_EQ(readFile(victimFolder + u"/precious"_s), "keep");
        // The parent holds exactly what arrange left: the planted links remain, and no download or
        // working folder is left behind.
        EXPECT_EQ(parentEntries(), planted);
        EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "#!/bin/sh\necho old\n");
        EXPECT_EQ(quits, 0);
        for (const QString& name : planted) {
            if (!before.contains(name)) {
                QFile::remove(parent + u"/"_s + name);
            }
        }
    }
}

// isAllowedAddress accepts https with a host and allows plain http only for loopback hosts, with
// localhost matched regardless of case. Lookalike hosts that merely start with a loopback name,
// other schemes, and https without a host are all refused.
TEST_F(BundleUpdater, FeedsOnlyOverHttpsOrFromThisComputer)
{
    const struct {
        const char* url;
        bool allowed;
    } addresses[] = {
        { "https://updates.example/appcast.xml", true },
        { "http://127.0.0.1:8080/appcast.xml", true },
        { "http://127.9.9.9/appcast.xml", true },
        { "http://[::1]/appcast.xml", true },
        { "http://LocalHost/appcast.xml", true },
        { "http://updates.example/appcast.xml", false },
        { "http://127.0.0.1.example/appcast.xml", false },
        { "http://localhost.example/appcast.xml", false },
        { "ftp://127.0.0.1/appcast.xml", false },
        { "file:///tmp/appcast.xml", false },
        { "https:///appcast.xml", false },
    };
    for (const auto& address : addresses) {
        SCOPED_TRACE(address.url);
        EXPECT_EQ(BundleUpdateDriver::isAllowedAddress(QUrl(QString::fromUtf8(address.url))), address.allowed);
    }
    // The updater does not start on a plain http feed from elsewhere.
    EXPECT_FALSE(makeUpdater(u"http://updates.example/appcast.xml"_s)->isStarted());
    // An updater whose feed address is refused reports itself as not started, while one with an
    // https address starts.
    EXPECT_TRUE(makeUpdater(u"https://updates.example/appcast.xml"_s)->isStarted());
}

// recover and swap must treat a link under any working name, or under the download name, as
// foreign: swap fails with an error naming the link, recover leaves the links in place, and
// nothing behind them changes.
TEST(BundleSwap, LinksUnderTheWorkingNamesAreNeitherFollowedNorRemoved)
{
    QTemporaryDir root;
    const QString bundle = root.path() + u"/Kestravin"_s;
    writeFile(bundle + u"/kestravin"_s, "current");
    // The link target looks like a bundle folder and like a staging folder.
    const QString victim = root.path() + u"/victim"_s;
    writeFile(victim + u"/kestravin"_s, "keep");
    writeFile(victim + u"/Kestravin/kestravin"_s, "keep");
    // The links cover the old, partial and staging folders plus a partial download, and all point
    // at one folder that contains both a launcher and a nested bundle.
    const QStringList links { BundleSwap::oldFolder(bundle), BundleSwap::partialFolder(bundle),
        BundleSwap::stagingFolder(bundle), root.path() + u"/.Kestravin-2.0.0.tar.xz.download"_s };
    for (const QString& link : links) {
        ASSERT_TRUE(QFile::link(victim, link));
    }
    BundleSwap::recover(bundle);
    QString error;
    EXPECT_FALSE(BundleSwap::swap(bundle, &error));
    EXPECT_TRUE(error.contains(u"symbolic link"_s)) << qPrintable(error);
    for (const QString& link : links) {
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << qPrintable(link);
    }
    EXPECT_EQ(readFile(victim + u"/kestravin"_s), "keep");
    EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "current");

    // With the bundle gone, a staged or old "bundle" behind a link is not
    // moved into its place.
    QDir(bundle).removeRecursively();
    BundleSwap::recover(bundle);
    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_EQ(readFile(victim + u"/kestravin"_s), "keep");
    EXPECT_EQ(readFile(victim + u"/Kestravin/kestravin"_s), "keep");
}

// When the relaunch fails, installNow ends in failed without quitting, and the bundle that was
// already swapped in stays.
TEST_F(BundleUpdater, AFailedRelaunchIsReportedAndTheNewBundleStays)
{
    publishSigned(makeArchive(bundleEntries("new", u"2.0.0"_s)));
    relaunchWorks = false;
    auto updater = makeUpdater();
    updater->checkNow();
    ASSERT_TRUE(waitFor([&] { return updater->phase().kind == Kind::ready; }));
    updater->installNow();
    // The phase is read straight after installNow without waiting, so the install and relaunch
    // attempt run within that call.
    EXPECT_EQ(updater->phase().kind, Kind::failed);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "#!/bin/sh\necho new\n");
}

TEST_F(BundleUpdater, DoesNotStartOutsideABundleOrWithoutAKey)
{
    QFile::remove(bundle + u"/bundle.ini"_s);
    auto updater = makeUpdater();
    EXPECT_FALSE(updater->isStarted());

    writeFile(bundle + u"/bundle.ini"_s, "[bundle]\n");
    keys.publicKey.clear();
    auto keyless = makeUpdater();
    EXPECT_FALSE(keyless->isStarted());
}

// recover decides from which of the bundle, the staged bundle and the old folder exist. A staged
// and an old folder without a bundle finish the swap; an old folder alone is moved back; with a
// bundle present, both leftovers are removed. The partial folder and the partial download are
// removed in every case, leaving only the bundle.
TEST(BundleSwap, AnInterruptedSwapIsFinishedOrRolledBack)
{
    struct Case {
        const char* name;
        bool bundle;
        bool staged;
        bool old;
        QByteArray expected;
    };
    const Case cases[] = {
        { "cut between the renames: finished", false, true, true, "new" },
        { "only the old one left: rolled back", false, false, true, "old" },
        { "swap done, leftovers removed", true, true, true, "current" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString bundle = root.path() + u"/Kestravin"_s;
        if (c.bundle) {
            writeFile(bundle + u"/kestravin"_s, "current");
        }
        if (c.staged) {
            writeFile(BundleSwap::stagedBundle(bundle) + u"/kestravin"_s, "new");
        }
        if (c.old) {
            writeFile(BundleSwap::oldFolder(bundle) + u"/kestravin"_s, "old");
        }
        writeFile(BundleSwap::partialFolder(bundle) + u"/Kestravin/kestravin"_s, "half");
        writeFile(root.path() + u"/.Kestravin-2.0.0.tar.xz.download"_s, "part");
        BundleSwap::recover(bundle);
        EXPECT_EQ(readFile(bundle + u"/kestravin"_s), c.expected);
        EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"Kestravin"_s });
    }
}

// Runs once with the exchange flag set and once without. Both ways must refuse when nothing is
// staged and must leave only the new bundle afterwards.
TEST(BundleSwap, SwapsWithAndWithoutTheExchange)
{
    for (const bool exchange : { true, false }) {
        SCOPED_TRACE(exchange);
        QTemporaryDir root;
        const QString bundle = root.path() + u"/Kestravin"_s;
        writeFile(bundle + u"/kestravin"_s, "old");
        QString error;
        EXPECT_FALSE(BundleSwap::swap(bundle, &error, exchange)); // nothing staged
        EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "old");
        writeFile(BundleSwap::stagedBundle(bundle) + u"/kestravin"_s, "new");
        ASSERT_TRUE(BundleSwap::swap(bundle, &error, exchange)) << qPrintable(error);
        EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "new");
        EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"Kestravin"_s });
    }
}

// In the cases shown, compareVersions returns 1, 0 or −1, compares parts as numbers, treats
// missing trailing parts as zero, and ignores a suffix after the digits.
TEST(Appcast, ReadsUsableItemsAndOrdersVersionsByNumber)
{
    const struct {
        const char* a;
        const char* b;
        int order;
    } versions[] = {
        { "1.10", "1.9", 1 },
        { "1.2", "1.2.0", 0 },
        { "2.0.1", "2.0", 1 },
        { "1.0", "1.0.1", -1 },
        { "10", "9.9.9", 1 },
        { "1.2b3", "1.2", 0 },
    };
    for (const auto& v : versions) {
        EXPECT_EQ(Appcast::compareVersions(QString::fromUtf8(v.a), QString::fromUtf8(v.b)), v.order)
            << v.a << " vs " << v.b;
    }

    const QByteArray sig(64, 's');
    const QUrl url(u"https://example.invalid/k.tar.xz"_s);
    // Only the first two items survive parsing: the third has a signature of the wrong length and
    // the fourth's address is neither http nor https.
    QByteArray feed = makeFeed({ { u"1.9.0"_s, u"1.9"_s, url, 100, sig }, { u"1.10.0"_s, u"1.10"_s, url, 200, sig },
        { u"3.0.0"_s, u"3.0"_s, url, 300, QByteArray(10, 's') } /* unusable signature */,
        { u"4.0.0"_s, u"4.0"_s, QUrl(u"file:///etc/passwd"_s), 300, sig } /* not http(s) */ });
    const auto items = Appcast::parse(feed);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    // newestUpdate ranks 1.10 above 1.9 by number and returns nothing once the current version is
    // the newest.
    const auto newest = Appcast::newestUpdate(*items, u"1.8"_s);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->displayVersion, u"1.10"_s);
    EXPECT_EQ(newest->length, 200);
    EXPECT_EQ(newest->edSignature, sig);
    EXPECT_FALSE(Appcast::newestUpdate(*items, u"1.10"_s));

    QString error;
    // A document with no rss channel and an unfinished feed are both refused, with error filled
    // in.
    EXPECT_FALSE(Appcast::parse("<html><body>moved</body></html>", &error));
    EXPECT_FALSE(Appcast::parse("<rss><channel><item>", &error));
}

// Runs the signing tool whose path comes from a compile-time definition, for key generation,
// public key export, signing and feed item output. Each result is then checked with the library's
// own verify and parse.
TEST(SigningTool, SignaturesItMakesVerifyWithItsPublicKey)
{
    QTemporaryDir dir;
    const QString tool = QStringLiteral(KESTRAVIN_SIGN_TOOL);
    // run expects exit code 0, prints standard error if the code differs, and returns standard
    // output with surrounding white space removed.
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(QString::fromUtf8(process.readAllStandardError()));
        return process.readAllStandardOutput().trimmed();
    };
    const QString key = dir.filePath(u"key"_s);
    const QByteArray publicKey = QByteArray::fromBase64(run({ u"keygen"_s, key }));
    // Only its owner may read the secret key.
    EXPECT_EQ(QFile::permissions(key) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QByteArray::fromBase64(run({ u"public"_s, key })), publicKey);

    const QByteArray archive = makeArchive(bundleEntries("new", u"2.0.0"_s));
    const QString path = dir.filePath(u"Kestravin.tar.xz"_s);
    writeFile(path, archive);
    const QByteArray signed_ = QByteArray::fromBase64(run({ u"sign"_s, key, path }));
    // An empty string from verify means the length and the signature were both accepted.
    EXPECT_EQ(UpdateArchive::verify(path, archive.size(), publicKey, signed_), QString());

    // The printed feed item reads back as the same release.
    const QByteArray item = run({ u"item"_s, key, path, u"https://example.invalid/K.tar.xz"_s, u"2.0.0"_s, u"2.0"_s });
    // The item is cut from its opening tag and wrapped in a minimal feed that declares the
    // library's namespace, so anything the tool prints before the item is dropped.
    const QByteArray feed = "<rss version=\"2.0\" xmlns:kestravin=\"" + Appcast::xmlNamespace.toString().toUtf8()
        + "\"><channel>" + item.mid(item.indexOf("<item>")) + "</channel></rss>";
    const auto items = Appcast::parse(feed);
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->front().length, archive.size());
    EXPECT_EQ(items->front().edSignature, signed_);
    EXPECT_EQ(items->front().displayVersion, u"2.0"_s);
}
