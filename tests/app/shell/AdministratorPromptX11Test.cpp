// The daemon's administrator step as the application wires it, on Xvfb with
// openbox: without our polkit action installed the prompt of what is asked
// (installing or removing) is shown before pkexec (a stand-in here) and may
// stop it there; after the authentication the window that asked comes back to
// the front.
#include "app/platform/linux/PkexecRunner.h"
#include "app/services/daemon/HelperConnection.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/shell/AppServices.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandDialog.h"

#include "Fakes.h"
#include "support/EventLoop.h"
#include "support/XApplicationMain.h"
#include "support/XDisplay.h"
#include "support/XTestClient.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <grp.h>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// This process as the user `uid` (its group too, and no other), its real
// and effective ids both, as a program that user started; root again when it
// goes, since the saved id stays root's.
class AsAnotherUser {
public:
    explicit AsAnotherUser(uid_t uid)
    {
        m_groups.resize(std::max(::getgroups(0, nullptr), 0));
        m_groups.resize(std::max(::getgroups(int(m_groups.size()), m_groups.data()), 0));
        m_became = ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, 0) == 0 && ::setresuid(uid, uid, 0) == 0;
    }
    ~AsAnotherUser()
    {
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0
            || ::setgroups(m_groups.size(), m_groups.data()) != 0)
            ADD_FAILURE() << "this process did not become root again";
    }
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;
    bool became() const { return m_became; }

private:
    std::vector<gid_t> m_groups;
    bool m_became = false;
};

// Answers the next modal box by the button with `label`, and keeps its title
// and text.
void answerPrompt(const QString& label, AdministratorPrompt* shown)
{
    QTimer::singleShot(100, qApp, [label, shown] {
        auto* box = qobject_cast<BrandDialog*>(QApplication::activeModalWidget());
        if (!box) {
            answerPrompt(label, shown);
            return;
        }
        *shown = { box->title(), box->text() };
        for (BrandButton* button : box->buttons()) {
            if (button->text() == label) {
                button->click();
            }
        }
    });
}

TEST(AdministratorPromptX11, ThePromptComesFirstAndTheAskingWindowReturnsToTheFront)
{
    if (OwnPolkitAction::packaged().installed()) {
        GTEST_SKIP() << "the polkit action is installed here: pkexec shows the prompt itself";
    }
    // A stand-in pkexec first on the PATH: it notes what it was asked to run
    // and waits for the test before it answers as after a granted dialog.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile pkexec(bin.filePath(u"pkexec"_s));
    ASSERT_TRUE(pkexec.open(QIODevice::WriteOnly));
    pkexec.write("#!/bin/sh\n"
                 "dir=$(dirname \"$0\")\n"
                 "echo \"$1\" >> \"$dir/launched\"\n"
                 "for i in $(seq 1 300); do [ -e \"$dir/release\" ] && exit 0; sleep 0.1; done\n"
                 "exit 1\n");
    pkexec.close();
    pkexec.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestravin-test-bus");
    const auto launched = [&] {
        QFile file(bin.filePath(u"launched"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };

    QWidget asker;
    asker.setWindowTitle(u"Kestravin · Ajustes"_s);
    asker.resize(400, 300);
    asker.show();
    asker.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return asker.isActiveWindow(); }, 15000));

    HelperInstaller& installer = HelperInstaller::shared();
    int calls = 0;
    bool succeeded = false;
    QString message;
    const auto done = [&](bool ok, QString text) {
        ++calls;
        succeeded = ok;
        message = std::move(text);
    };

    // Declined at the prompt: pkexec never runs. The removal says that it
    // removes, and what that does.
    AdministratorPrompt shown;
    answerPrompt(u"Cancelar"_s, &shown);
    installer.uninstallHelper(done);
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }, 15000));
    EXPECT_EQ(shown.title, u"Remover o ajudante do sistema"_s);
    EXPECT_EQ(shown.text, AdministratorPrompt::removal().text);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(message, u"cancel"_s);
    EXPECT_TRUE(launched().isEmpty());

    // The install, by an installer in the application's environment that
    // finds a daemon to install, says that it installs.
    {
        QTemporaryDir system;
        ASSERT_TRUE(system.isValid());
        QFile daemon(system.filePath(u"com.kestravin.helper"_s));
        ASSERT_TRUE(daemon.open(QIODevice::WriteOnly));
        daemon.write("#!/bin/sh\n");
        daemon.close();
        daemon.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        HelperInstaller::Environment environment = helperInstallerEnvironment();
        environment.systemRoot = system.filePath(u"root"_s);
        environment.helperSourceCandidates = { daemon.fileName() };
        test::FakeRegistration registration;
        PkexecRunner runner;
        HelperInstaller installing(
            HelperConnection::shared(), registration, runner, Clock::system(), Scheduler::system(), environment);
        shown = {};
        answerPrompt(u"Cancelar"_s, &shown);
        installing.installHelper(done);
        ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }, 15000));
        EXPECT_EQ(shown.title, u"Instalar o ajudante do sistema"_s);
        EXPECT_EQ(shown.text, AdministratorPrompt::install().text);
        EXPECT_EQ(message, u"cancel"_s);
        EXPECT_TRUE(launched().isEmpty());
    }

    // After the system's authentication (its dialog, another client here,
    // held the focus) the window that asked comes back to the front.
    test::XTestClients clients;
    test::XTestClient* dialog = clients.launch(test::applicationDisplay().name(), { u"--class"_s, u"polkit,Polkit"_s });
    const auto dialogTakesTheFocus = [&] {
        return QProcess::execute(u"xdotool"_s, { u"windowactivate"_s, QString::number(dialog->window()) }) == 0
            && test::waitUntil([&] { return !asker.isActiveWindow(); }, 15000);
    };
    ASSERT_TRUE(dialogTakesTheFocus());
    Q_EMIT installer.applicationActivationRequested();
    EXPECT_TRUE(test::waitUntil([&] { return asker.isActiveWindow(); }, 15000)) << "back to the front";

    // Confirmed: pkexec runs the script with bash; once it answers, the
    // asking window is in front again. As root the runner needs no pkexec
    // and would run the script itself, for real: this half runs as an
    // ordinary user (65534), as the application does, and the stand-in's
    // folder is that user's.
    std::optional<AsAnotherUser> ordinary;
    if (::geteuid() == 0) {
        for (const QString& path : { bin.path(), pkexec.fileName() })
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0) << path.toStdString();
        ordinary.emplace(65534);
        ASSERT_TRUE(ordinary->became()) << "cannot run as uid 65534";
        ASSERT_EQ(::geteuid(), 65534u);
    }
    shown = {};
    answerPrompt(u"Continuar"_s, &shown);
    installer.uninstallHelper(done);
    EXPECT_EQ(shown.text, AdministratorPrompt::removal().text);
    ASSERT_TRUE(test::waitUntil([&] { return !launched().isEmpty(); }, 15000));
    EXPECT_EQ(launched(), u"/bin/bash"_s);
    ASSERT_TRUE(dialogTakesTheFocus());
    QFile release(bin.filePath(u"release"_s));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    ASSERT_TRUE(test::waitUntil([&] { return calls == 3; }, 15000));
    EXPECT_TRUE(succeeded) << message.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return asker.isActiveWindow(); }, 15000)) << "back to the front";
}

} // namespace
} // namespace kestravin
