#include "HostsFileWriter.h"

#include "AtomicFile.h"
#include "HostLimits.h"
#include "contract/HostName.h"
#include "contract/HostsSection.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

HostsFileWriter::HostsFileWriter(QString path, Hooks hooks) : m_path(std::move(path)), m_hooks(std::move(hooks))
{
}

QStringList HostsFileWriter::loopbackAddresses()
{
    return HostsSection::loopbackAddresses();
}

const QByteArray* HostsFileWriter::read(QString* error) const
{
    // One buffer, reused: a large hosts file is then read without fresh memory
    // on every check.
    if (!AtomicFile::read(m_path, m_readBuffer, error))
        return nullptr;
    return &m_readBuffer;
}

std::optional<FileStamp> HostsFileWriter::stamp() const
{
    return FileStamp::of(m_path);
}

bool HostsFileWriter::write(const QByteArray& text, QString* error)
{
    // A new hosts file must stay readable by everyone, or name lookups break.
    if (!AtomicFile::write(m_path, text, 0644, error))
        return false;
    const bool present = HostsSection::containsStartMarker(text);
    if (m_writtenPresence != present) {
        m_writtenPresence = present;
        if (m_hooks.presenceChanged)
            m_hooks.presenceChanged(present);
    }
    return true;
}

QStringList HostsFileWriter::checkedHosts(const QStringList& sites) const
{
    const QString machine = HostLimits::machineHostName();
    const auto allowed = [&machine](const QString& site) {
        return isSafeHostName(site) && !HostLimits::isReservedName(site, machine);
    };
    if (std::all_of(sites.cbegin(), sites.cend(), allowed))
        return sites;
    QStringList valid;
    valid.reserve(sites.size());
    qsizetype reserved = 0;
    for (const QString& site : sites) {
        if (allowed(site))
            valid.append(site);
        else if (isSafeHostName(site))
            ++reserved;
    }
    if (const qsizetype invalid = sites.size() - valid.size() - reserved; invalid > 0)
        log(u"Ignored %1 invalid host names"_s.arg(invalid));
    if (reserved > 0)
        log(u"Ignored %1 host names this machine relies on (localhost, ip6-*, its own name)"_s.arg(reserved));
    return valid;
}

QByteArray HostsFileWriter::makeBlockEntries(const QStringList& sites) const
{
    return HostsSection::makeBlockEntries(sites, loopbackAddresses());
}

bool HostsFileWriter::writeSection(const QStringList& sites)
{
    if (sites.isEmpty()) {
        log(u"No sites to block"_s);
        return false;
    }
    QString error;
    const QByteArray* text = read(&error);
    if (!text) {
        log(u"Failed to activate blocking: "_s + error);
        return false;
    }
    m_writeBuffer.resize(0);
    m_writeBuffer.reserve(text->size() + sites.size() * 2 * 32 + 128);
    HostsSection::appendWithoutSections(m_writeBuffer, *text, loopbackAddresses());
    HostsSection::appendSection(m_writeBuffer, sites, loopbackAddresses());
    if (!write(m_writeBuffer, &error)) {
        log(u"Failed to activate blocking: "_s + error);
        return false;
    }
    flushDNSCache();
    log(u"Blocking activated for %1 sites"_s.arg(sites.size()));
    return true;
}

void HostsFileWriter::removeSection()
{
    QString error;
    const QByteArray* text = read(&error);
    if (!text) {
        log(u"Failed to deactivate blocking: "_s + error);
        return;
    }
    m_writeBuffer.resize(0);
    HostsSection::appendWithoutSections(m_writeBuffer, *text, loopbackAddresses());
    if (!write(m_writeBuffer, &error)) {
        log(u"Failed to deactivate blocking: "_s + error);
        return;
    }
    flushDNSCache();
    log(u"Blocking deactivated"_s);
}

QStringList HostsFileWriter::blockedSites() const
{
    const QByteArray* text = read();
    if (!text)
        return {};
    return HostsSection::blockedSites(*text, loopbackAddresses());
}

std::optional<QString> HostsFileWriter::blockedSite(QByteArrayView line) const
{
    return HostsSection::blockedSite(line, loopbackAddresses());
}

bool HostsFileWriter::isSectionPresent() const
{
    const QByteArray* text = read();
    return text && HostsSection::containsStartMarker(*text);
}

bool HostsFileWriter::sectionHolds(const QStringList& sites, bool exactly) const
{
    const QByteArray* text = read();
    if (!text)
        return false;
    // The section is normally exactly as this daemon wrote it.
    if (HostsSection::sectionMatches(*text, sites, loopbackAddresses()))
        return true;
    const QSet<QByteArrayView> present = HostsSection::blockedHostSet(*text, loopbackAddresses());
    const HostsSection::HostBytes wanted(sites);
    if (!std::all_of(wanted.views.cbegin(), wanted.views.cend(),
            [&present](QByteArrayView host) { return present.contains(host); }))
        return false;
    if (!exactly)
        return true;
    // A section that does not end its last line is written again.
    if (!HostsSection::sectionsEndTheirLines(*text))
        return false;
    // Every present host is wanted too: compare the sizes of the two sets.
    const QSet<QByteArrayView> wantedSet(wanted.views.cbegin(), wanted.views.cend());
    return wantedSet.size() == present.size();
}

void HostsFileWriter::flushDNSCache()
{
    if (m_hooks.dnsFlush) {
        m_hooks.dnsFlush();
        return;
    }
    // Each cache only when it is installed, and never waiting long: the flush
    // runs under the state lock, and a hung command must not freeze the daemon.
    const QStringList searchPath { u"/usr/bin"_s, u"/usr/sbin"_s, u"/bin"_s, u"/sbin"_s };
    const QList<QStringList> commands { { u"resolvectl"_s, u"flush-caches"_s },
        { u"nscd"_s, u"--invalidate=hosts"_s } };
    for (const QStringList& command : commands) {
        QString program = QStandardPaths::findExecutable(command.first());
        if (program.isEmpty())
            program = QStandardPaths::findExecutable(command.first(), searchPath);
        if (program.isEmpty())
            continue;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, command.mid(1));
        if (!process.waitForStarted(2000))
            continue;
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(1000);
        }
    }
}

} // namespace kestravin
