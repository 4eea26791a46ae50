// The settings window's pages and the week editor, on services of their own
// over a temporary folder (never the user's configuration), with the
// daemon's stand-in where a page shows the helper.
#include "AccountWorld.h"
#include "DemoServices.h"
#include "DemoWorld.h"
#include "Shot.h"
#include "TourDaemon.h"

#include "app/platform/Clock.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/pickers/BlockedAppsView.h"
#include "app/views/pickers/BlockedSitesView.h"
#include "app/views/settings/SettingsPages.h"
#include "app/views/settings/SettingsUpdater.h"
#include "app/views/settings/SettingsView.h"
#include "app/views/settings/WeekGridWidget.h"
#include "app/views/settings/WeekScheduleEditor.h"

#include <QAbstractButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin::tour {
namespace {

struct TourServices {
    DemoServices& demo = demoServices();
    WeekScheduleEditor::Services editorServices()
    {
        return { demo.config, demo.blocking, nullptr, Scheduler::system(), world::clock() };
    }
};

TourServices& services()
{
    static TourServices shared;
    return shared;
}

// The portable bundle, whose updater restarts into a new version
// (menubar-update-ready): at rest, nothing found yet.
class BundleUpdater final : public SettingsUpdater {
public:
    QString version() const override { return QStringLiteral(KESTRAVIN_VERSION); }
    Phase phase() const override { return Phase::idle; }
    void checkNow() override { }
    void installNow() override { }
};

// The settings window on the world's services: its lists and week, the
// helper installed and answering, the account linked, the bundle's updater.
// `pages` may swap single pages for another state of the same moment.
std::unique_ptr<QWidget> settingsOn(
    SettingsTab tab, DemoServices& demo = services().demo, const std::function<void(SettingsPages&)>& swap = {})
{
    SettingsPages pages = SettingsPages::standard();
    pages.schedule = [] { return new WeekScheduleEditor(services().editorServices(), false); };
    pages.helper = [] { return new HelperPermissionPage(installedHelper().installer(), &services().demo.blocking); };
    pages.sites = [&demo] { return new BlockedSitesView(false, demo.config, demo.account, demo.icons); };
    pages.apps = [&demo] { return new BlockedAppsView(false, demo.config, demo.account, demo.apps); };
    pages.missions = [] { return linkedFolgasPage(); };
    pages.ai = [] { return linkedAccountPage(); };
    pages.about = [] { return new AboutPage(*new BundleUpdater); };
    if (swap) {
        swap(pages);
    }
    auto view = std::make_unique<SettingsView>(pages);
    view->setSelectedTab(tab);
    return view;
}

// The same pages before the helper is installed, and with no account linked.
std::unique_ptr<QWidget> helperNotInstalled()
{
    return settingsOn(SettingsTab::helper, services().demo, [](SettingsPages& pages) {
        pages.helper = [] { return new HelperPermissionPage(services().demo.installer, &services().demo.blocking); };
    });
}

// The page during the focus started by hand: it says what a removal would do
// to the focus, before any password.
std::unique_ptr<QWidget> helperDuringTheFocus()
{
    return settingsOn(SettingsTab::helper, services().demo, [](SettingsPages& pages) {
        pages.helper = [] {
            InstalledHelper& helper = helperDuringAFocus();
            return new HelperPermissionPage(helper.installer(), &helper.blocking());
        };
    });
}

// The page after "Remover o ajudante", while the removal runs.
std::unique_ptr<QWidget> helperBeingRemovedNow()
{
    return settingsOn(SettingsTab::helper, services().demo, [](SettingsPages& pages) {
        pages.helper = [] {
            InstalledHelper& helper = helperBeingRemoved();
            auto* page = new HelperPermissionPage(helper.installer(), &helper.blocking());
            if (!helper.installer().isRemoving()) {
                for (auto* button : page->findChildren<QAbstractButton*>()) {
                    if (button->text() == u"Remover o ajudante"_s) {
                        button->click();
                    }
                }
            }
            return page;
        };
    });
}

std::unique_ptr<QWidget> signedOut(SettingsTab tab)
{
    return settingsOn(tab, services().demo, [](SettingsPages& pages) {
        const SettingsPages standard = SettingsPages::standard();
        pages.missions = standard.missions;
        pages.ai = [] { return signedOutAccountPage(); };
    });
}

// The window after a settings file that could not be decoded was kept aside,
// at this start (the world's moment): the defaults stand in for it, and the
// notice across the content names where it went.
std::unique_ptr<QWidget> settingsWithAKeptAsideFile()
{
    static auto* keptAside = [] {
        auto* demo = new DemoServices;
        demo->config.setConfiguration(Configuration::defaultConfig());
        return demo;
    }();
    auto view = settingsOn(SettingsTab::sites, *keptAside);
    static_cast<SettingsView*>(view.get())
        ->setNotice(ConfigurationManager::keptAsideNotice(
            ConfigurationManager::keptAsidePath(u"/home/ana/.local/share/Kestravin/config.json"_s, world::now())));
    return view;
}

// The editor with Wednesday's first block (9h–12h) selected and, optionally, a move
// of Monday's afternoon block to Sunday morning (10h–14h, an empty day) held
// mid-drag; on a page with the margins the settings window gives it.
std::unique_ptr<QWidget> editorWith(bool dragging)
{
    auto page = std::make_unique<QWidget>();
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, BrandPalette::current().paper);
    page->setPalette(palette);
    page->setAutoFillBackground(true);
    auto* margins = new QVBoxLayout(page.get());
    margins->setContentsMargins(28, 28, 28, 20);
    auto* editor = new WeekScheduleEditor(services().editorServices(), false, page.get());
    margins->addWidget(editor);
    page->resize(560 + 56, 600 + 48);
    editor->model().setSelection(BlockRef { 3, 540 });
    if (dragging) {
        // The drag works in minutes and days; the layout only has to be close
        // to the one the editor gets once shown.
        const GridLayout layout { 68, WeekGrid::gap, editor->grid().hourHeight(), 0 };
        const QPointF press(layout.columnLeft(1) + 30, layout.y(900));
        editor->model().begin(press, layout);
        editor->model().update(QPointF(layout.columnLeft(0) + 34, layout.y(660)), layout);
    }
    return page;
}

const ShotRegistrar shots[] = {
    { u"settings-sites"_s, [] { return settingsOn(SettingsTab::sites); } },
    { u"settings-kept-aside"_s, [] { return settingsWithAKeptAsideFile(); }, Departures { .otherSettings = true } },
    { u"settings-apps"_s, [] { return settingsOn(SettingsTab::apps); } },
    { u"settings-schedule"_s, [] { return settingsOn(SettingsTab::schedule); } },
    { u"settings-folgas"_s, [] { return settingsOn(SettingsTab::missions); } },
    { u"settings-folgas-signed-out"_s, [] { return signedOut(SettingsTab::missions); },
        Departures { .signedOut = true } },
    { u"settings-conta"_s, [] { return settingsOn(SettingsTab::ai); } },
    { u"settings-conta-signed-out"_s, [] { return signedOut(SettingsTab::ai); }, Departures { .signedOut = true } },
    { u"settings-permissoes"_s, [] { return settingsOn(SettingsTab::helper); } },
    { u"settings-permissoes-not-installed"_s, [] { return helperNotInstalled(); },
        Departures { .helperMissing = true } },
    { u"settings-permissoes-focus"_s, [] { return helperDuringTheFocus(); } },
    { u"settings-permissoes-removing"_s, [] { return helperBeingRemovedNow(); } },
    { u"settings-sobre"_s, [] { return settingsOn(SettingsTab::about); } },
    { u"settings-week-selection"_s, [] { return editorWith(false); } },
    { u"settings-week-drag"_s, [] { return editorWith(true); } },
};

} // namespace
} // namespace kestravin::tour
