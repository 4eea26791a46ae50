// The settings window's pages and the week editor, on services of their own
// over a temporary folder (never the user's configuration) and no daemon.
#include "DemoServices.h"
#include "Shot.h"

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

std::unique_ptr<QWidget> settingsOn(SettingsTab tab, DemoServices& demo = services().demo)
{
    SettingsPages pages = SettingsPages::standard();
    pages.schedule = [] { return new WeekScheduleEditor(services().editorServices(), false); };
    pages.helper = [] { return new HelperPermissionPage(services().demo.installer); };
    pages.sites = [&demo] { return new BlockedSitesView(false, demo.config, demo.account, demo.icons); };
    pages.apps = [&demo] { return new BlockedAppsView(false, demo.config, demo.account, demo.apps); };
    // The about page as the Debian package shows it.
    pages.about
        = [] { return new AboutPage(*new NoUpdater(QStringLiteral(KESTRAVIN_VERSION), NoUpdater::Build::package)); };
    auto view = std::make_unique<SettingsView>(pages);
    view->setSelectedTab(tab);
    return view;
}

// The window after a settings file that could not be decoded was kept aside:
// the defaults stand in for it, and the notice across the content names
// where it went.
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
            u"/home/ana/.local/share/Kestravin/config.json.corrupt-20261211T120000Z"_s));
    return view;
}

// The editor with Wednesday's first block selected and, optionally, a move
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
    editor->model().setSelection(BlockRef { 3, 480 });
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
    { u"settings-kept-aside"_s, [] { return settingsWithAKeptAsideFile(); } },
    { u"settings-apps"_s, [] { return settingsOn(SettingsTab::apps); } },
    { u"settings-schedule"_s, [] { return settingsOn(SettingsTab::schedule); } },
    { u"settings-folgas"_s, [] { return settingsOn(SettingsTab::missions); } },
    { u"settings-conta"_s, [] { return settingsOn(SettingsTab::ai); } },
    { u"settings-permissoes"_s, [] { return settingsOn(SettingsTab::helper); } },
    { u"settings-sobre"_s, [] { return settingsOn(SettingsTab::about); } },
    { u"settings-week-selection"_s, [] { return editorWith(false); } },
    { u"settings-week-drag"_s, [] { return editorWith(true); } },
};

} // namespace
} // namespace kestravin::tour
