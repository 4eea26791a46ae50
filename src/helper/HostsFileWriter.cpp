#include "HostsFileWriter.h"

#include "AtomicFile.h"
#include "DnsCacheFlush.h"
#include "HostLimits.h"
#include "contract/HostName.h"
#include "contract/HostsSection.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {

HostsFileWriter::HostsFileWriter(QString path, Hooks hooks) : m_path(std::move(path)), m_hooks(std::move(hooks))
{
    if (!m_hooks.dnsFlush)
        m_dnsFlush = std::make_unique<DnsCacheFlush>(DnsCacheFlush::installedCommands());
}

HostsFileWriter::~HostsFileWriter() = default;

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

HostsFileWriter::Checked HostsFileWriter::check(const QStringList& sites) const
{
    const HostLimits::ReservedNames reserved(HostLimits::machineHostName());
    Checked checked;
    qsizetype characters = 0;
    for (const QString& site : sites)
        characters += site.size();
    checked.characters = characters;
    // Every host's bytes go into one buffer, sized once; a host that fails
    // takes its bytes back out.
    QByteArray& buffer = checked.bytes.buffer;
    buffer.resize(characters);
    QList<qsizetype> ends;
    ends.reserve(sites.size());
    qsizetype at = 0;
    // The list itself while every host passes; from the first that does
    // not, the passing ones one by one.
    bool allPass = true;
    for (qsizetype i = 0; i < sites.size(); ++i) {
        const QString& site = sites.at(i);
        const qsizetype size = site.size();
        const bool safe = copySafeHostName(buffer.data() + at, site);
        const bool passes = safe && !reserved.contains(QByteArrayView(buffer.constData() + at, size));
        if (!passes) {
            ++(safe ? checked.reserved : checked.invalid);
            if (allPass) {
                allPass = false;
                checked.sites = sites.first(i);
            }
            continue;
        }
        if (!allPass)
            checked.sites.append(site);
        at += size;
        ends.append(at);
    }
    if (allPass)
        checked.sites = sites;
    buffer.truncate(at);
    checked.bytes.views.reserve(ends.size());
    qsizetype begin = 0;
    for (qsizetype end : ends) {
        checked.bytes.views.append(QByteArrayView(buffer.constData() + begin, end - begin));
        begin = end;
    }
    return checked;
}

void HostsFileWriter::logIgnored(const Checked& checked) const
{
    if (checked.invalid > 0)
        log(u"Ignored %1 invalid host names"_s.arg(checked.invalid));
    if (checked.reserved > 0)
        log(u"Ignored %1 host names this machine relies on (localhost, ip6-*, its own name)"_s.arg(checked.reserved));
}

QStringList HostsFileWriter::checkedHosts(const QStringList& sites) const
{
    Checked checked = check(sites);
    logIgnored(checked);
    return std::move(checked.sites);
}

QByteArray HostsFileWriter::makeBlockEntries(const QStringList& sites) const
{
    return HostsSection::makeBlockEntries(sites, loopbackAddresses());
}

bool HostsFileWriter::writeSection(const QStringList& sites)
{
    return writeSection(sites, HostsSection::HostBytes(sites));
}

bool HostsFileWriter::writeCheckedSection(const QStringList& requested)
{
    const Checked checked = check(requested);
    logIgnored(checked);
    return writeSection(checked.sites, checked.bytes);
}

bool HostsFileWriter::writeSection(const QStringList& sites, const HostsSection::HostBytes& hosts)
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
    m_writeBuffer.reserve(text->size() + hosts.buffer.size() * 2 + hosts.views.size() * 2 * 12 + 128);
    HostsSection::appendWithoutSections(m_writeBuffer, *text, loopbackAddresses());
    HostsSection::appendSection(m_writeBuffer, hosts, loopbackAddresses());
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
    // Otherwise each host must have a line for every loopback address: a host
    // left with 127.0.0.1 alone is still looked up elsewhere for IPv6.
    const HostsSection::HostBytes wanted(sites);
    const QSet<QByteArrayView> wantedSet(wanted.views.cbegin(), wanted.views.cend());
    // A section that does not end its last line is written again.
    if (exactly && !HostsSection::sectionsEndTheirLines(*text))
        return false;
    for (const QString& address : loopbackAddresses()) {
        const QSet<QByteArrayView> present = HostsSection::blockedHostSet(*text, { address });
        if (!std::all_of(wantedSet.cbegin(), wantedSet.cend(),
                [&present](QByteArrayView host) { return present.contains(host); }))
            return false;
        // Every present host is wanted too: compare the sizes of the two sets.
        if (exactly && present.size() != wantedSet.size())
            return false;
    }
    return true;
}

void HostsFileWriter::flushDNSCache()
{
    if (m_hooks.dnsFlush) {
        m_hooks.dnsFlush();
        return;
    }
    // In the background: a slow or hung cache must not hold the caller, the
    // state lock or the daemon's other calls. The file is already in place,
    // so every lookup that does not come from a cache sees the block.
    m_dnsFlush->request();
}

} // namespace kestravin
