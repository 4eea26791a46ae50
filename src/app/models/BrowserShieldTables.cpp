/*
 * Holds the browser shield's fixed tables: the browser IDs, the Chromium-based subset, brand names
 * and the panel messages. Each table is a function-local static, built on its first call and then
 * shared. `browsers` includes identifiers from other platforms, while `chromiumBased` and
 * `brandName` cover the same 17 Linux IDs. So every Firefox ID and every other-platform ID gives
 * false and an empty name.
 */
#include "app/models/BrowserShieldTables.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace kestravin::BrowserShieldTables {

const QSet<QString>& browsers()
{
    // The set is returned by reference and lives for the whole program.
    static const QSet<QString> ids = { // Desktop-file IDs of the browsers built for Linux.
        u"chromium"_s, u"chromium-browser"_s, u"org.chromium.Chromium"_s, u"google-chrome"_s, u"google-chrome-beta"_s,
        u"google-chrome-unstable"_s, u"com.google.Chrome"_s, u"microsoft-edge"_s, u"microsoft-edge-beta"_s,
        u"microsoft-edge-dev"_s, u"com.microsoft.Edge"_s, u"brave-browser"_s, u"com.brave.Browser"_s, u"firefox"_s,
        u"firefox-esr"_s, u"org.mozilla.firefox"_s, u"vivaldi-stable"_s, u"com.vivaldi.Vivaldi"_s, u"opera"_s,
        u"com.opera.Opera"_s,
        // The other platforms' identifiers, as data.
        u"com.google.Chrome.beta"_s, u"com.google.Chrome.canary"_s, u"com.microsoft.edgemac"_s, u"com.apple.Safari"_s,
        u"company.thebrowser.Browser"_s, u"company.thebrowser.dia"_s, u"com.operasoftware.Opera"_s
    };
    return ids;
}

bool chromiumBased(const QString& id)
{
    static const QSet<QString> ids
        = { u"chromium"_s, u"chromium-browser"_s, u"org.chromium.Chromium"_s, u"google-chrome"_s,
              u"google-chrome-beta"_s, u"google-chrome-unstable"_s, u"com.google.Chrome"_s, u"microsoft-edge"_s,
              u"microsoft-edge-beta"_s, u"microsoft-edge-dev"_s, u"com.microsoft.Edge"_s, u"brave-browser"_s,
              u"com.brave.Browser"_s, u"vivaldi-stable"_s, u"com.vivaldi.Vivaldi"_s, u"opera"_s, u"com.opera.Opera"_s };
    // Firefox IDs are browsers but return false, and so do all the other-platform IDs.
    return ids.contains(id);
}

QString brandName(const QString& id)
{
    static const QHash<QString, QString> names = { { u"chromium"_s, u"Chromium"_s },
        { u"chromium-browser"_s, u"Chromium"_s }, { u"org.chromium.Chromium"_s, u"Chromium"_s },
        { u"google-chrome"_s, u"Google Chrome"_s }, { u"google-chrome-beta"_s, u"Google Chrome Beta"_s },
        { u"google-chrome-unstable"_s, u"Google Chrome Dev"_s }, { u"com.google.Chrome"_s, u"Google Chrome"_s },
        { u"microsoft-edge"_s, u"Microsoft Edge"_s }, { u"microsoft-edge-beta"_s, u"Microsoft Edge Beta"_s },
        { u"microsoft-edge-dev"_s, u"Microsoft Edge Dev"_s }, { u"com.microsoft.Edge"_s, u"Microsoft Edge"_s },
        { u"brave-browser"_s, u"Brave"_s }, { u"com.brave.Browser"_s, u"Brave"_s },
        { u"vivaldi-stable"_s, u"Vivaldi"_s }, { u"com.vivaldi.Vivaldi"_s, u"Vivaldi"_s }, { u"opera"_s, u"Opera"_s },
        { u"com.opera.Opera"_s, u"Opera"_s } };
    // `value` returns an empty string for an ID the table lacks, such as "firefox" or
    // "com.apple.Safari".
    return names.value(id);
}

const QStringList& messages()
{
    static const QStringList list
        = { u"Esse clique pode esperar."_s, u"Este tempo merece sua atenção."_s, u"Volte para o que importa agora."_s,
              u"Guarde essa curiosidade para depois."_s, u"Mais um passo no que importa."_s };
    // The list's order is the order in which the messages are shown in turn.
    return list;
}

} // namespace kestravin::BrowserShieldTables
