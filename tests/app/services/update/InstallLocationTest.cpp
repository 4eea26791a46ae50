/*
 * Checks whether a running bundle must be moved into ~/Applications and then walks the move flow
 * through a scripted MoveServices. The table tests call needsMove with a fixed Environment of home
 * folder and runtime folder. MoveFlow builds a temporary home and a bundle under a "media/USB"
 * folder, and points XDG_DATA_HOME inside that home so the trash stays in the temporary root.
 * ScriptedMove records each service call as an event word, so each test checks the exact order of
 * ask, quit, launch, failure, open and terminate, as well as the files left on disk.
 */
#include "app/services/update/InstallLocation.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace kestravin;
using kestravin::test::writeFile;

// Prefixes match whole path components only: "/mediaX" and "/tmpfiles" do not count, and runtime
// folder "/run/user/1000" does not cover "/run/user/10000". "/tmp/../opt/..." must resolve the
// ".." before matching, a trailing slash still matches, and a relative path never needs a move.
TEST(InstallLocation, NeedsMoveOnlyFromRemovableOrTemporaryPlaces)
{
    // The fields are the home folder, then the runtime folder; an empty runtime folder (as in the
    // two checks below) disables that prefix.
    const InstallLocation::Environment environment { u"/home/ana"_s, u"/run/user/1000"_s };
    const struct {
        const char* path;
        bool needsMove;
    } cases[] = {
        { "/media/ana/USB/Kestravin", true },
        { "/run/media/ana/USB/Kestravin", true },
        { "/mnt/usb/Kestravin", true },
        { "/tmp/Kestravin", true },
        { "/tmp/extract.x1/Kestravin/", true },
        { "/run/user/1000/doc/abc/Kestravin", true },
        { "/home/ana/Applications/Kestravin", false },
        { "/home/ana/Downloads/Kestravin", false },
        { "/opt/Kestravin", false },
        { "/mediaX/Kestravin", false },
        { "/tmpfiles/Kestravin", false },
        { "/run/user/10000/Kestravin", false },
        { "/tmp/../opt/Kestravin", false },
        { "Kestravin", false },
    };
    for (const auto& c : cases) {
        // Streaming the path names the failing row in the report.
        EXPECT_EQ(InstallLocation::needsMove(QString::fromUtf8(c.path), environment), c.needsMove) << c.path;
    }
    // A home folder on a mounted disk is still home.
    EXPECT_FALSE(InstallLocation::needsMove(u"/mnt/home/ana/Kestravin"_s, { u"/mnt/home/ana"_s, {} }));
    // Without a runtime folder nothing else counts as temporary.
    EXPECT_FALSE(InstallLocation::needsMove(u"/run/user/1000/Kestravin"_s, { u"/home/ana"_s, {} }));
    // The destination is the home folder plus "/Applications/Kestravin".
    EXPECT_EQ(InstallLocation::destination(environment), u"/home/ana/Applications/Kestravin"_s);
}

namespace {

// Each override appends one fixed word to events, so a test can compare the whole call sequence;
// answer and launchResult choose what askToMove and launch return.
class ScriptedMove : public MoveServices {
public:
    bool answer = true;
    bool launchResult = true;
    QStringList events;
    QStringList reasons;
    QString launched;
    // Checked when the other instances are asked to quit.
    std::function<void()> onQuitOthers;

    bool askToMove() override
    {
        events << u"ask"_s;
        return answer;
    }
    // Always reports success and requires a positive time limit; onQuitOthers lets a test look at
    // the disk at the moment of quitting, before any copying.
    bool quitOtherInstances(std::chrono::milliseconds limit) override
    {
        events << u"quit others"_s;
        EXPECT_GT(limit.count(), 0);
        if (onQuitOthers) {
            onQuitOthers();
        }
        return true;
    }
    // The error text is written only when launchResult is false, and the program path is kept so
    // tests can check what was started.
    bool launch(const QString& program, QString* error) override
    {
        events << u"launch"_s;
        launched = program;
        if (!launchResult) {
            *error = u"exec format error"_s;
        }
        return launchResult;
    }
    void showMoveFailure(const QString& reason) override
    {
        events << u"failure"_s;
        reasons << reason;
    }
    // Only the last path component is recorded, so "open Applications" means the Applications
    // folder itself was opened, not the Kestravin folder in it.
    void openFolder(const QString& path) override { events << u"open "_s + QFileInfo(path).fileName(); }
    void terminate() override { events << u"terminate"_s; }
};

// A missing file gives an empty array, so content checks fail instead of aborting.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MoveFlow : public ::testing::Test {
protected:
    // Gives every test a fresh home with no .local folder, and a bundle with an executable owner
    // rwx / other r-x, an ini file, a packaging folder and a relative "share" link to it.
    // environment has no runtime folder.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        home = root.path() + u"/home"_s;
        QDir().mkpath(home);
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + u"/.local/share"_s));
        bundle = root.path() + u"/media/USB/Kestravin"_s;
        writeFile(bundle + u"/kestravin"_s, "new app",
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        writeFile(bundle + u"/bundle.ini"_s, "[bundle]\nversion=2.0.0\n");
        writeFile(bundle + u"/packaging/com.kestravin.app.desktop"_s, "[Desktop Entry]\n");
        // A relative link: the copy is later expected to keep it pointing at its own packaging
        // folder.
        QFile::link(u"packaging"_s, bundle + u"/share"_s);
        environment = { home, {} };
        target = InstallLocation::destination(environment);
    }

    // The old install is a single file, so its content tells whether it was replaced, kept or
    // trashed.
    void installOldCopy() { writeFile(target + u"/kestravin"_s, "old app"); }

    QStringList applicationsEntries() const
    {
        // Hidden entries are listed too, so a hidden leftover from a copy would make the
        // single-entry checks fail.
        return QDir(home + u"/Applications"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
    QString home;
    QString bundle;
    QString target;
    InstallLocation::Environment environment;
    ScriptedMove services;
};

} // namespace

// The folder the copy goes in, made under a loose umask (002, as some
// sessions start programs), is the person's alone: the copy is what they
// run.
TEST_F(MoveFlow, TheApplicationsFolderIsMadePrivate)
{
    // The mask is restored right after offerMove, so only the move runs under it; the expected
    // 0700 must hold regardless of the umask.
    const mode_t formerMask = ::umask(002);
    const bool moved = InstallLocation::offerMove(bundle, environment, services);
    ::umask(formerMask);
    EXPECT_TRUE(moved);
    struct stat info { };
    ASSERT_EQ(::lstat(QFile::encodeName(home + u"/Applications"_s).constData(), &info), 0);
    // 07777 keeps the setuid, setgid and sticky bits in the comparison as well.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(MoveFlow, SairTouchesNothing)
{
    // Declining gives only ask then terminate; neither Applications nor a trash folder may be
    // created.
    services.answer = false;
    EXPECT_FALSE(InstallLocation::offerMove(bundle, environment, services));
    EXPECT_EQ(services.events, (QStringList { u"ask"_s, u"terminate"_s }));
    EXPECT_FALSE(QFileInfo::exists(home + u"/Applications"_s));
    EXPECT_FALSE(QFileInfo::exists(home + u"/.local/share/Trash"_s));
}

// The data folder the trash goes in, where a fresh home lacks it, is made
// under a loose umask (002) as the application's other folders are: the
// person's alone.
TEST_F(MoveFlow, CopiesWholeThenTrashesTheOlderCopyAndRelaunches)
{
    installOldCopy();
    // Runs inside quitOtherInstances; captured by reference, it reads the target at that instant.
    services.onQuitOthers = [&] {
        // Nothing is copied before the other instances were asked to quit.
        EXPECT_EQ(readFile(target + u"/kestravin"_s), "old app");
    };
    const mode_t formerMask = ::umask(002);
    const bool moved = InstallLocation::offerMove(bundle, environment, services);
    ::umask(formerMask);
    EXPECT_TRUE(moved);
    // Both folders were absent from the fresh home, so offerMove made them, and at 0700 despite
    // the 002 mask.
    for (const QString& made : { u"/.local"_s, u"/.local/share"_s }) {
        struct stat info { };
        ASSERT_EQ(::lstat(QFile::encodeName(home + made).constData(), &info), 0) << made.toStdString();
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made.toStdString();
    }
    // No failure and no folder opening on success; launch comes only after the other instances
    // were asked to quit.
    EXPECT_EQ(services.events, (QStringList { u"ask"_s, u"quit others"_s, u"launch"_s, u"terminate"_s }));
    EXPECT_EQ(services.launched, target + u"/kestravin"_s);

    EXPECT_EQ(readFile(target + u"/kestravin"_s), "new app");
    // The executable bit survives the copy.
    EXPECT_TRUE(QFileInfo(target + u"/kestravin"_s).isExecutable());
    EXPECT_EQ(readFile(target + u"/packaging/com.kestravin.app.desktop"_s), "[Desktop Entry]\n");
    EXPECT_EQ(QFileInfo(target + u"/share"_s).symLinkTarget(), target + u"/packaging"_s);
    // The older copy went to the trash, not away.
    EXPECT_EQ(readFile(home + u"/.local/share/Trash/files/Kestravin/kestravin"_s), "old app");
    EXPECT_EQ(applicationsEntries(), QStringList { u"Kestravin"_s });
    // The running bundle stays as it was.
    EXPECT_EQ(readFile(bundle + u"/kestravin"_s), "new app");
}

TEST_F(MoveFlow, FailedCopyKeepsTheOldInstall)
{
    installOldCopy();
    // Something that cannot be copied, half-way through the bundle.
    ASSERT_EQ(::mkfifo(QFile::encodeName(bundle + u"/packaging/pipe"_s).constData(), 0600), 0);
    EXPECT_FALSE(InstallLocation::offerMove(bundle, environment, services));
    EXPECT_EQ(services.events,
        (QStringList { u"ask"_s, u"quit others"_s, u"failure"_s, u"open Applications"_s, u"terminate"_s }));
    EXPECT_EQ(services.reasons,
        QStringList { u"A cópia para ~/Applications não pôde ser concluída. "_s + InstallLocation::failureText });
    EXPECT_EQ(readFile(target + u"/kestravin"_s), "old app");
    EXPECT_EQ(applicationsEntries(), QStringList { u"Kestravin"_s });
    EXPECT_FALSE(QFileInfo::exists(home + u"/.local/share/Trash/files/Kestravin"_s));
}

// The failure says why in the person's words, with the home folder as "~",
// and the advice that fits the cause: no move by hand mends a full or a
// read-only disk.
TEST(MoveFailureReason, NamesTheCauseThePlaceAndWhatMendsIt)
{
    // The last row: a trailing slash is dropped before "~" is put in, and error number 0 gets the
    // generic text; ENOSPC and EROFS rows carry their own advice instead of failureText.
    const InstallLocation::Environment environment { u"/home/ana"_s, {} };
    const QString moveByHand = InstallLocation::failureText;
    const struct {
        int errorNumber;
        QString path;
        QString reason;
    } cases[] = {
        { EACCES, u"/home/ana/Applications"_s,
            u"Sua conta não tem permissão para escrever em ~/Applications. "_s + moveByHand },
        { ENOSPC, u"/home/ana/Applications"_s,
            u"Não há espaço livre no disco para a cópia em ~/Applications. Libere espaço no disco e abra o Kestravin "
            u"de novo."_s },
        { EROFS, u"/mnt/home/Applications"_s,
            u"O disco de /mnt/home/Applications só permite leitura. Peça a quem cuida deste computador para liberar a "
            u"escrita nele e abra o Kestravin de novo."_s },
        { 0, u"/home/ana/Applications/"_s, u"A cópia para ~/Applications não pôde ser concluída. "_s + moveByHand },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstallLocation::failureReason(c.errorNumber, c.path, environment), c.reason);
    }
}

TEST_F(MoveFlow, ALaunchErrorShowsTheFailureInsteadOfQuittingSilently)
{
    // The copy succeeds but launch fails: offerMove returns false, the reason quotes the text
    // launch wrote into error, and the Applications folder is opened.
    services.launchResult = false;
    EXPECT_FALSE(InstallLocation::offerMove(bundle, environment, services));
    EXPECT_EQ(services.events,
        (QStringList {
            u"ask"_s, u"quit others"_s, u"launch"_s, u"failure"_s, u"open Applications"_s, u"terminate"_s }));
    EXPECT_EQ(services.reasons,
        QStringList {
            u"A cópia foi movida, mas não abriu: exec format error. Tente abri-la de novo em ~/Applications/Kestravin."_s });
    // The copy itself is in place; the user can start it by hand.
    EXPECT_EQ(readFile(target + u"/kestravin"_s), "new app");
}
