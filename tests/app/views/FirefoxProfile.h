#pragma once

// Firefox ESR as the shield's tests start it.
#include <QByteArray>
#include <QList>

#include <utility>

namespace kestravin::test {

// A profile that starts straight on the given page and talks to nobody but
// the loopback server: no first-run or what's-new pages, no telemetry,
// updates, studies, safe-browsing lists, captive-portal or connectivity
// checks, no DNS over HTTPS, no HTTPS upgrade of plain addresses, nothing
// fetched ahead. The test's host names resolve to 127.0.0.1; the address
// carries the server's port.
inline QByteArray firefoxUserPrefs()
{
    const QList<std::pair<const char*, const char*>> prefs = {
        { "browser.shell.checkDefaultBrowser", "false" },
        { "browser.startup.homepage_override.mstone", "\"ignore\"" },
        { "startup.homepage_welcome_url", "\"\"" },
        { "startup.homepage_welcome_url.additional", "\"\"" },
        { "browser.aboutwelcome.enabled", "false" },
        { "trailhead.firstrun.didSeeAboutWelcome", "true" },
        { "datareporting.policy.dataSubmissionEnabled", "false" },
        { "datareporting.policy.firstRunURL", "\"\"" },
        { "datareporting.healthreport.uploadEnabled", "false" },
        { "toolkit.telemetry.enabled", "false" },
        { "toolkit.telemetry.unified", "false" },
        { "toolkit.telemetry.server", "\"\"" },
        { "toolkit.telemetry.reportingpolicy.firstRun", "false" },
        { "app.update.auto", "false" },
        { "app.update.enabled", "false" },
        { "app.normandy.enabled", "false" },
        { "app.shield.optoutstudies.enabled", "false" },
        { "extensions.update.enabled", "false" },
        { "extensions.getAddons.cache.enabled", "false" },
        { "browser.search.update", "false" },
        { "browser.safebrowsing.malware.enabled", "false" },
        { "browser.safebrowsing.phishing.enabled", "false" },
        { "browser.safebrowsing.downloads.enabled", "false" },
        { "browser.safebrowsing.provider.mozilla.updateURL", "\"\"" },
        { "network.captive-portal-service.enabled", "false" },
        { "network.connectivity-service.enabled", "false" },
        { "network.trr.mode", "5" },
        { "network.dns.localDomains", "\"blocked.test,other.test\"" },
        { "dom.security.https_first", "false" },
        { "dom.security.https_only_mode", "false" },
        { "network.prefetch-next", "false" },
        { "network.http.speculative-parallel-limit", "0" },
        { "browser.urlbar.speculativeConnect.enabled", "false" },
        { "browser.newtabpage.enabled", "false" },
        { "browser.newtab.preload", "false" },
        { "browser.tabs.warnOnClose", "false" },
        { "browser.warnOnQuit", "false" },
        { "browser.sessionstore.resume_from_crash", "false" },
        { "browser.uitour.enabled", "false" },
        { "media.gmp-manager.url", "\"\"" },
        { "media.gmp-provider.enabled", "false" },
    };
    QByteArray text;
    for (const auto& [name, value] : prefs) {
        text += "user_pref(\"" + QByteArray(name) + "\", " + QByteArray(value) + ");\n";
    }
    return text;
}

} // namespace kestravin::test
