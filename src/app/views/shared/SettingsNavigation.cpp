/*
 * Holds the one settings-navigation request object, a function-local static returned by
 * `shared()`. Each setter stores the new value and emits its change signal only when the value
 * differs, so repeating a request for the same page, or nullopt, sends nothing.
 */
#include "app/views/shared/SettingsNavigation.h"

using namespace Qt::StringLiterals;

namespace kestravin {

QString settingsTabTitle(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::sites:
        return u"Sites bloqueados"_s;
    case SettingsTab::apps:
        return u"Apps bloqueados"_s;
    case SettingsTab::schedule:
        return u"Horários"_s;
    case SettingsTab::missions:
        return u"Folgas"_s;
    case SettingsTab::helper:
        return u"Permissões"_s;
    case SettingsTab::about:
        return u"Sobre"_s;
    case SettingsTab::ai:
        return u"IA"_s;
    }
    // Reached only for a value outside the enum's listed cases; it gives an empty title.
    return {};
}

SettingsNavigation& SettingsNavigation::shared()
{
    static SettingsNavigation navigation;
    return navigation;
}

void SettingsNavigation::setTab(std::optional<SettingsTab> tab)
{
    if (m_tab == tab) {
        return;
    }
    m_tab = tab;
    Q_EMIT tabChanged();
}

void SettingsNavigation::setFolgaPage(std::optional<FolgaPage> page)
{
    if (m_folgaPage == page) {
        return;
    }
    m_folgaPage = page;
    Q_EMIT folgaPageChanged();
}

} // namespace kestravin
