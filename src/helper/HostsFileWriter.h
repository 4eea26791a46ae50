#pragma once

#include "contract/FileStamp.h"
#include "contract/HostsSection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestravin {

class DnsCacheFlush;

// The daemon's side of the hosts file: it reads the file into a reused
// buffer, writes the block section atomically, answers what the section
// holds and flushes the system's DNS caches after each change (in the
// background: a write returns before the flush has ended).
class HostsFileWriter {
public:
    // A caller's list after the host-name check, from one pass over it.
    struct Checked {
        // The hosts that pass, in their order, and their bytes.
        QStringList sites;
        HostsSection::HostBytes bytes;
        // The characters of the whole list as given.
        qsizetype characters = 0;
        // Hosts left out: names that fail the check, and names the machine relies on.
        qsizetype invalid = 0;
        qsizetype reserved = 0;
    };

    struct Hooks {
        // Replaces the system's DNS cache flush when set.
        std::function<void()> dnsFlush;
        // Receives each diagnostic line.
        std::function<void(const QString&)> log;
        // Told when a write of this writer brings the section in (true) or
        // takes it out (false).
        std::function<void(bool)> presenceChanged;
    };

    HostsFileWriter(QString path, Hooks hooks);
    ~HostsFileWriter();

    const QString& path() const { return m_path; }
    static QStringList loopbackAddresses();

    // The file's bytes, in a buffer that the next read reuses; null when unreadable.
    const QByteArray* read(QString* error = nullptr) const;
    bool write(const QByteArray& text, QString* error);
    std::optional<FileStamp> stamp() const;

    // The hosts that pass the host-name check, in their order.
    QStringList checkedHosts(const QStringList& sites) const;
    // The same check, with the passing hosts' bytes, and nothing logged:
    // each host's size, characters and reserved names are looked at once.
    Checked check(const QStringList& sites) const;
    // Logs what `check` left out.
    void logIgnored(const Checked& checked) const;
    QByteArray makeBlockEntries(const QStringList& sites) const;
    // Writes the section for hosts that passed the check. True when the file
    // was written (the bytes are then in lastWritten()).
    bool writeSection(const QStringList& sites);
    // The same with the hosts' bytes at hand (`hosts` holds those of `sites`).
    bool writeSection(const QStringList& sites, const HostsSection::HostBytes& hosts);
    // Checks `requested` and writes the section for the hosts that pass.
    bool writeCheckedSection(const QStringList& requested);
    // Removes every block section.
    void removeSection();
    const QByteArray& lastWritten() const { return m_writeBuffer; }

    QStringList blockedSites() const;
    std::optional<QString> blockedSite(QByteArrayView line) const;
    // Whether the file holds a start marker; an unreadable file answers false.
    bool isSectionPresent() const;
    // Whether the section lists every host of `sites` with each loopback
    // address (and, `exactly`, no other host).
    bool sectionHolds(const QStringList& sites, bool exactly) const;
    // Starts the flush and returns; see DnsCacheFlush.
    void flushDNSCache();

private:
    void log(const QString& line) const { m_hooks.log(line); }

    QString m_path;
    Hooks m_hooks;
    mutable QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
    // Whether the section was in the file after this writer's last write.
    std::optional<bool> m_writtenPresence;
    // The system's flush, with its commands looked up once; none with a hook.
    std::unique_ptr<DnsCacheFlush> m_dnsFlush;
};

} // namespace kestravin
