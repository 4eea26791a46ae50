#pragma once

#include "ShellDoorSection.h"

#include "SettingsUpdater.h"
#include "app/views/shared/SettingsNavigation.h"

#include <QWidget>

#include <functional>

class QLabel;

class QUrl;

namespace kestravin {

class BlockingService;
class BrandButton;
class DisclosureLink;
class HelperInstaller;
class TechnicalNotice;

// A page of the settings window, made when the window is first built.
using SettingsPageMaker = std::function<QWidget*()>;

// Which widget stands for each page. standard() builds the application's;
// tests and the screenshot tour swap single pages.
struct SettingsPages {
    SettingsPageMaker sites;
    SettingsPageMaker apps;
    SettingsPageMaker schedule;
    SettingsPageMaker missions;
    SettingsPageMaker helper;
    SettingsPageMaker about;
    SettingsPageMaker ai;

    const SettingsPageMaker& maker(SettingsTab tab) const;
    static SettingsPages standard();
    // A page that only names itself, for pages not built into this window yet.
    static QWidget* placeholder(const QString& title, const QString& body = {});
};

// A page whose content is built the first time it is shown, not with the
// window: the folgas page loads the account's history only once the person
// opens it, and a request for one of its pages waits until then.
class DeferredPage : public QWidget {
    Q_OBJECT
public:
    DeferredPage(const QString& title, SettingsPageMaker make, QWidget* parent = nullptr);
    // The built content, or null before the first showing.
    QWidget* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsPageMaker m_make;
    QWidget* m_content = nullptr;
};

// The daemon page: whether the system service is in place, and the install
// and removal actions with their failures, each said once in the person's
// words (AdministratorOutcome). Removing the daemon lifts the block at once,
// so during a block the page says so before anyone is asked for the
// password, and that the password does not hold the focus either.
class HelperPermissionPage : public QWidget {
    Q_OBJECT
public:
    // What removing the daemon does to a running block, beside the button.
    static const QString removalEndsFocusText;
    // Who else can end a block: this session, through the daemon, without
    // the administrator's password.
    static const QString sessionEndsFocusText;

    // `blocking`: whether a block is in force; none where the page is shown
    // without one (it then never speaks of a running focus). `doors`: the
    // line on Kestravin's door into the desktop (GNOME, Plasma); none when
    // empty.
    HelperPermissionPage(HelperInstaller& installer, const BlockingService* blocking, QWidget* parent = nullptr,
        ShellDoorSection::Services doors = {});

    QString statusText() const;
    // The line under the status; empty when hidden.
    QString detailText() const;
    // What went wrong in the last install or removal, empty when it went
    // well or was called off; the command shown with it, empty when none.
    QString errorText() const;
    QString errorCommand() const;
    // What the desktop keeps the app blocker from doing; empty when nothing.
    QString desktopLimitsText() const;
    // What removing the daemon would do to the running focus; empty when it
    // is not said (no focus runs, or no removal is offered).
    QString removalNoteText() const;

private:
    void refresh();
    // Installs (or removes) the service; the installer's state shows how it
    // went.
    void run(bool install);
    // An install, a removal or the wait for an approval runs.
    bool busy() const;
    // A removal now would end the running focus.
    bool endsFocus() const;

    HelperInstaller& m_installer;
    const BlockingService* m_blocking;
    QLabel* m_status;
    QLabel* m_detail;
    TechnicalNotice* m_error;
    QLabel* m_removalNote;
    QLabel* m_desktopTitle;
    QLabel* m_desktopLimits;
    BrandButton* m_install;
    BrandButton* m_uninstall;
    ShellDoorSection* m_doors = nullptr;
};

// The about page: name, version, how this build is updated (with the
// updater's check and install where there is one), the way back to the
// first-run wizard, the project's site, the copyright and, behind a
// disclosure, the credits.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    static const QString reviewWelcomeLabel;

    explicit AboutPage(SettingsUpdater& updater, QWidget* parent = nullptr);

    static const QString projectUrl;

    // What "Rever as boas-vindas" does; the application points it at the
    // first-run window, which lives above the settings.
    static std::function<void()>& reviewWelcomeHook();
    // What the site's button does: opens the address in the browser; tests
    // replace it.
    static std::function<void(const QUrl&)>& openUrlHook();

    QString phaseText() const;
    static QString phaseText(const SettingsUpdater& updater);
    // The copyright and the credits, as the page shows them.
    static QString copyrightText();
    static QString creditsText();
    static const QString creditsLabel;
    BrandButton* checkButton() const { return m_check; }
    // "Créditos e licenças": shows and hides the credits under it.
    DisclosureLink* creditsToggle() const { return m_creditsToggle; }
    QLabel* credits() const { return m_credits; }
    BrandButton* siteButton() const { return m_site; }

private:
    void refresh();

    SettingsUpdater& m_updater;
    QLabel* m_version;
    QLabel* m_phase;
    BrandButton* m_check;
    BrandButton* m_install;
    BrandButton* m_reviewWelcome;
    BrandButton* m_site;
    DisclosureLink* m_creditsToggle;
    QLabel* m_credits;
};

} // namespace kestravin
