#pragma once

#include "contract/FileStamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestravin {

// The daemon's side of the hosts file: it reads the file into a reused
// buffer, writes the block section atomically, answers what the section
// holds and flushes the system's DNS caches after each change.
class HostsFileWriter {
public:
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

    const QString& path() const { return m_path; }
    static QStringList loopbackAddresses();

    // The file's bytes, in a buffer that the next read reuses; null when unreadable.
    const QByteArray* read(QString* error = nullptr) const;
    bool write(const QByteArray& text, QString* error);
    std::optional<FileStamp> stamp() const;

    // The hosts that pass the host-name check, in their order.
    QStringList checkedHosts(const QStringList& sites) const;
    QByteArray makeBlockEntries(const QStringList& sites) const;
    // Writes the section for hosts that passed the check. True when the file
    // was written (the bytes are then in lastWritten()).
    bool writeSection(const QStringList& sites);
    // Removes every block section.
    void removeSection();
    const QByteArray& lastWritten() const { return m_writeBuffer; }

    QStringList blockedSites() const;
    std::optional<QString> blockedSite(QByteArrayView line) const;
    // Whether the file holds a start marker; an unreadable file answers false.
    bool isSectionPresent() const;
    // Whether the section lists every host of `sites` (and, `exactly`, no other).
    bool sectionHolds(const QStringList& sites, bool exactly) const;
    void flushDNSCache();

private:
    void log(const QString& line) const { m_hooks.log(line); }

    QString m_path;
    Hooks m_hooks;
    mutable QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
    // Whether the section was in the file after this writer's last write.
    std::optional<bool> m_writtenPresence;
};

} // namespace kestravin
