// The consent to read a browser built on Chromium, on temporary XDG data
// folders: what the account page and the popover offer and say, and the
// copies the consent writes, follows and removes.
#include "app/services/shield/ChromiumConsent.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

const QByteArray browserEntry = "[Desktop Entry]\nName=Chromium\nExec=/usr/bin/chromium %U\nType=Application\n";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class ChromiumConsentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeAll(systemPath(u"chromium"_s), browserEntry);
        writeAll(
            systemPath(u"brave-browser"_s), "[Desktop Entry]\nName=Brave\nExec=brave-browser %U\nType=Application\n");
        consent = std::make_unique<ChromiumConsent>(
            std::make_unique<DesktopEntryOverrides>(
                ChromiumConsent::argument, XdgDataFolders { tmp.filePath(u"home"_s), { tmp.filePath(u"system"_s) } }),
            nullptr, QStringList { stampPath(u"removed"_s), stampPath(u"installed"_s) });
    }
    QString systemPath(const QString& id) const { return tmp.filePath(u"system/applications/"_s + id + u".desktop"_s); }
    QString stampPath(const QString& name) const { return tmp.filePath(u"stamps/"_s + name); }
    QString copyPath(const QString& id) const { return tmp.filePath(u"home/applications/"_s + id + u".desktop"_s); }

    QTemporaryDir tmp;
    std::unique_ptr<ChromiumConsent> consent;
};

// Offered for the browser read by its titles; given, the line says the
// browser open since before keeps showing titles until restarted; read in
// full, the line says so; "stop" removes exactly the copies written.
TEST_F(ChromiumConsentTest, GivenForTheBrowserInFrontAndStoppedForAll)
{
    EXPECT_EQ(consent->offer(), ChromiumConsent::Offer::none);
    EXPECT_EQ(consent->line(), QString());

    int changes = 0;
    QObject::connect(consent.get(), &ChromiumConsent::changed, [&changes] { ++changes; });
    consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
    EXPECT_EQ(consent->offer(), ChromiumConsent::Offer::give);
    EXPECT_EQ(consent->buttonText(), u"Deixar a Orla ver os endereços no Chromium"_s);
    EXPECT_EQ(consent->line(),
        u"Com a permissão, a Orla vê o endereço da página que está na frente no Chromium, nunca o que você digita. "
        u"O navegador pode ficar um pouco mais lento enquanto você digita."_s);

    consent->give();
    EXPECT_TRUE(QFile::exists(copyPath(u"chromium"_s)));
    EXPECT_EQ(consent->consented(), QStringList { u"chromium"_s });
    EXPECT_EQ(consent->offer(), ChromiumConsent::Offer::stop);
    EXPECT_EQ(consent->buttonText(), u"Parar de mostrar à Orla os endereços do Chromium"_s);
    EXPECT_EQ(consent->line(),
        u"Permissão concedida. Feche e abra o Chromium para a Orla ver os endereços; até lá ela reconhece as páginas "
        u"bloqueadas pelo título da janela."_s);

    consent->setTitleOnly(u"brave-browser"_s, u"Brave"_s);
    EXPECT_EQ(consent->offer(), ChromiumConsent::Offer::give);
    consent->give();
    // Restarted, both read in full.
    consent->setTitleOnly({}, {});
    EXPECT_EQ(consent->buttonText(), u"Parar de mostrar à Orla os endereços do Brave e do Chromium"_s);
    EXPECT_EQ(consent->line(),
        u"A Orla vê o endereço da página da frente no Brave e no Chromium abertos pelo menu, pela barra de tarefas "
        u"ou por um link, nunca o que você digita."_s);
    EXPECT_GE(changes, 4);

    // A person's own entry beside ours stays.
    writeAll(copyPath(u"vivaldi-stable"_s), "[Desktop Entry]\nName=Mine\nExec=vivaldi %U\n");
    consent->stop();
    EXPECT_FALSE(QFile::exists(copyPath(u"chromium"_s)));
    EXPECT_FALSE(QFile::exists(copyPath(u"brave-browser"_s)));
    EXPECT_TRUE(QFile::exists(copyPath(u"vivaldi-stable"_s)));
    EXPECT_EQ(readAll(systemPath(u"chromium"_s)), browserEntry);
    EXPECT_EQ(consent->offer(), ChromiumConsent::Offer::none);
}

// The person's own entry of the browser: no offer; the line says what to add
// to it, and where.
TEST_F(ChromiumConsentTest, ThePersonsOwnEntryGetsAnInstructionNotAButton)
{
    const QByteArray own = "[Desktop Entry]\nName=Chromium\nExec=chromium --incognito %U\n";
    writeAll(copyPath(u"chromium"_s), own);
    consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
    EXPECT_EQ(consent->offer(), ChromiumConsent::Offer::none);
    EXPECT_TRUE(consent->line().contains(copyPath(u"chromium"_s))) << consent->line().toStdString();
    EXPECT_TRUE(consent->line().contains(u"Acrescente --force-renderer-accessibility às linhas Exec"_s));
    consent->give();
    consent->stop();
    EXPECT_EQ(readAll(copyPath(u"chromium"_s)), own);
}

// The person writes an entry of their own while the offer is up: once the
// folder settles the offer gives way to the instruction, and a press that
// came first says the same instruction, never the writer's own error.
TEST_F(ChromiumConsentTest, AnOwnEntryWrittenWhileTheOfferIsUpTakesItsPlace)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copyPath(u"chromium"_s)).path()));
    consent->start(true);
    consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
    ASSERT_EQ(consent->offer(), ChromiumConsent::Offer::give);
    int changes = 0;
    QObject::connect(consent.get(), &ChromiumConsent::changed, [&changes] { ++changes; });
    const QByteArray own = "[Desktop Entry]\nName=Chromium\nExec=chromium --incognito %U\n";
    writeAll(copyPath(u"chromium"_s), own);
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 5000)) << "the page hears of it";
    EXPECT_EQ(consent->offer(), ChromiumConsent::Offer::none);

    // Pressed before the watch noticed: the instruction, not an error.
    consent->setTitleOnly({}, {});
    consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
    consent->give();
    EXPECT_TRUE(consent->line().startsWith(u"O Chromium abre pelo atalho que você mesmo criou"_s))
        << consent->line().toStdString();
    EXPECT_EQ(readAll(copyPath(u"chromium"_s)), own);
}

// At the start: the copies follow the entries changed or removed while the
// application was not running, or go when the shield is off; while it runs,
// an update of the browser is followed as it lands.
TEST_F(ChromiumConsentTest, CopiesFollowTheirEntriesFromTheStartOn)
{
    consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
    consent->give();
    consent->setTitleOnly(u"brave-browser"_s, u"Brave"_s);
    consent->give();
    const QByteArray updated = browserEntry + "Comment=Access the Internet\n";
    writeAll(systemPath(u"chromium"_s), updated);
    ASSERT_TRUE(QFile::remove(systemPath(u"brave-browser"_s)));

    consent->start(true);
    EXPECT_EQ(readAll(copyPath(u"chromium"_s)),
        DesktopEntryOverrides::copyOf(u"chromium"_s, updated, ChromiumConsent::argument));
    EXPECT_FALSE(QFile::exists(copyPath(u"brave-browser"_s)));

    // An update while running: rewritten once the folder settles.
    const QByteArray again = updated + "Keywords=web;\n";
    writeAll(systemPath(u"chromium"_s) + u".new"_s, again);
    ASSERT_TRUE(QFile::remove(systemPath(u"chromium"_s)));
    ASSERT_TRUE(QFile::rename(systemPath(u"chromium"_s) + u".new"_s, systemPath(u"chromium"_s)));
    EXPECT_TRUE(test::waitUntil([&] { return readAll(copyPath(u"chromium"_s)).contains("Keywords=web;"); }, 5000));

    // The shield off at the next start: every copy goes.
    consent->start(false);
    EXPECT_TRUE(consent->consented().isEmpty());
    EXPECT_EQ(readAll(systemPath(u"chromium"_s)), again);
}

// The package removed (or installed afresh) since a copy was written: the
// next start removes it; a copy written after that stays.
TEST_F(ChromiumConsentTest, TheStartAfterThePackageWasRemovedTakesTheCopiesAway)
{
    for (const QString& stamp : { u"removed"_s, u"installed"_s }) {
        SCOPED_TRACE(stamp.toStdString());
        QDir(tmp.filePath(u"stamps"_s)).removeRecursively();
        consent->setTitleOnly(u"chromium"_s, u"Chromium"_s);
        consent->give();
        ASSERT_TRUE(QFile::exists(copyPath(u"chromium"_s)));
        QFile copy(copyPath(u"chromium"_s));
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        copy.close();
        writeAll(stampPath(stamp), {});
        consent->start(true);
        EXPECT_FALSE(QFile::exists(copyPath(u"chromium"_s)));

        consent->give();
        consent->start(true);
        EXPECT_TRUE(QFile::exists(copyPath(u"chromium"_s)));
        consent->stop();
    }
}

} // namespace
} // namespace kestravin
