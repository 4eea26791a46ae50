#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace kestravin {

// What a caller may hand the daemon as hosts to block. Every lookup on the
// machine scans the hosts file, so the lists are capped far above any real
// one; and names the machine itself relies on never go into the section.
struct HostLimits {
    // Hosts in one call's list, and in the stored configuration (the
    // schedule's hosts and a manual block's, counted once each).
    static constexpr qsizetype maximumHosts = 10000;
    // The same lists' characters, and the schedule data of one call.
    static constexpr qsizetype maximumBytes = 1000000;

    // Why a list that a caller sends is refused; nothing when it is within bounds.
    static std::optional<QString> callError(const QStringList& sites);
    // The same for a list of `hosts` hosts with `characters` characters in all.
    static std::optional<QString> callError(qsizetype hosts, qsizetype characters);
    // Why a configuration holding these two lists is refused.
    static std::optional<QString> storedError(const QStringList& scheduled, const QStringList& manual);
    // Why a section for `requested` together with a running manual block's
    // hosts is refused: the two lists count once each host, as stored ones do.
    static std::optional<QString> sectionError(const QStringList& requested, const QStringList& manual);

    // The machine's name as the kernel has it now (hostnamectl may change it
    // at any time); empty when it cannot be read.
    static QString machineHostName();

    // The names the machine relies on: localhost, localhost.localdomain, the
    // ip6-* names of the standard hosts file and the machine's name `machine`
    // (with and without its domain), letter case ignored, and each of them
    // written as an absolute name with trailing dots ("LOCALHOST."), which
    // resolves to the same. Worked out once for a call's whole list: a host
    // is compared only with the names of its length, and with "ip6-" only
    // when it begins with an 'i'.
    class ReservedNames {
    public:
        explicit ReservedNames(QStringView machine);
        // `host`: the ASCII bytes of a name that passed isSafeHostName.
        bool contains(QByteArrayView host) const;

    private:
        QByteArray m_machine;
        QByteArray m_machineShort;
    };
};

} // namespace kestravin
