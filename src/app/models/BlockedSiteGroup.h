#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestravin {

// One row of the blocked list as shown: a catalogue service with those of its
// own domains that are listed, or a plain host with its "www." form (a host
// under a service's root, such as "noticias.uol.com.br", is a plain host).
struct BlockedSiteGroup {
    // "service:<entry id>" or "host:<host without www.>".
    QString id;
    QString title;
    // The catalogue entry's id; none for a plain host.
    std::optional<QString> platform;
    // The list's own strings, untouched, in list order.
    QStringList domains;

    // Groups in order of first appearance.
    static QList<BlockedSiteGroup> make(const QStringList& blockedSites);

    bool operator==(const BlockedSiteGroup&) const = default;
};

} // namespace kestravin
