#include "app/models/BrowserShieldPolicy.h"

#include "app/models/StrictUrl.h"
#include "contract/HostsSection.h"
#include "contract/ScheduledSiteAccess.h"

#include <QStringList>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace kestravin::BrowserShieldPolicy {
namespace {

bool isAscii(QStringView text)
{
    // Anything below 0x80 counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Browsers show an international host in Unicode and decode the path
// ("/Notícias"); the splitter accepts only ASCII, so the host part of the
// authority is put in its ACE form first and the rest is percent-encoded as
// it went over the wire. A non-ASCII user name is left for the splitter to
// refuse.
std::optional<QString> withAceHost(QString address)
{
    // Pure ASCII text needs no change.
    if (isAscii(address)) {
        return address;
    }
    const qsizetype start = address.indexOf(u"://"_s) + 3;
    qsizetype end = start;
    // The authority ends at the first "/", "?" or "#", or at the end of the text.
    while (end < address.size() && address.at(end) != u'/' && address.at(end) != u'?' && address.at(end) != u'#') {
        ++end;
    }
    if (!isAscii(QStringView(address).sliced(end))) {
        QString rest;
        for (const QChar c : QStringView(address).sliced(end)) {
            // Each non-ASCII character is percent-encoded from its UTF-8 bytes, so "í" becomes
            // "%C3%AD"; ASCII characters pass through untouched.
            rest += c.unicode() < 0x80 ? QString(c) : QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
        }
        address = address.first(end) + rest;
        // When only the part after the authority was non-ASCII, the address is already done here.
        if (isAscii(address)) {
            return address;
        }
    }
    const QStringView authority = QStringView(address).sliced(start, end - start);
    // With no "@" this is -1, so the host starts at 0; a user name before "@" is skipped over.
    const qsizetype at = authority.lastIndexOf(u'@');
    const qsizetype hostStart = at + 1;
    // A ":" after the host begins a port; without one, the host runs to the end of the authority.
    qsizetype hostEnd = authority.indexOf(u':', hostStart);
    if (hostEnd < 0) {
        hostEnd = authority.size();
    }
    const QString unicodeHost = authority.sliced(hostStart, hostEnd - hostStart).toString();
    if (isAscii(unicodeHost)) {
        return address;
    }
    // An empty ACE result means the name has no ASCII form, so the whole address is refused.
    const QByteArray ace = QUrl::toAce(unicodeHost, QUrl::AceTransitionalProcessing);
    if (ace.isEmpty()) {
        return std::nullopt;
    }
    QString result = address;
    // Only the host's span changes, at its offset within the full address; any user name and port
    // stay as they are.
    result.replace(start + hostStart, unicodeHost.size(), QString::fromLatin1(ace));
    return result;
}

const QStringList& platformKeys()
{
    // The order matters: `platform` returns the first key that covers a host.
    static const QStringList keys = { u"youtube"_s, u"x"_s, u"tiktok"_s };
    return keys;
}

// The parts of an http(s) address with a dotted host and no user or
// password, its host put in ACE form.
std::optional<StrictUrl> webAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Only a plain space is checked for inside the text; surrounding whitespace was already
    // trimmed.
    if (trimmed.isEmpty() || trimmed.contains(u' ')) {
        return std::nullopt;
    }
    const QString address = trimmed.contains(u"://"_s) ? trimmed : u"https://"_s + trimmed;
    const auto ascii = withAceHost(address);
    if (!ascii) {
        return std::nullopt;
    }
    auto parts = StrictUrl::parse(*ascii);
    if (!parts) {
        return std::nullopt;
    }
    const QString scheme = parts->scheme.toLower();
    if (scheme != u"http"_s && scheme != u"https"_s) {
        return std::nullopt;
    }
    // The dot test refuses single-label hosts such as "localhost".
    if (parts->user || parts->password || !parts->host || !parts->host->contains(u'.')) {
        return std::nullopt;
    }
    return parts;
}

} // namespace

std::optional<QString> host(const QString& text)
{
    const auto parts = webAddress(text);
    return parts ? std::optional(parts->host->toLower()) : std::nullopt;
}

std::optional<QString> page(const QString& text)
{
    const auto parts = webAddress(text);
    if (!parts) {
        return std::nullopt;
    }
    QString name = parts->host->toLower();
    // "example.com." and "example.com" give the same page.
    while (name.endsWith(u'.')) {
        name.chop(1);
    }
    return name + (parts->path.isEmpty() ? u"/"_s : parts->path);
}

std::optional<QString> blockedHost(const QString& address, const QString& hostsFile)
{
    const auto h = host(address);
    if (!h) {
        return std::nullopt;
    }
    // With no marked section in the file, no host is reported as blocked.
    const std::optional<QStringView> section = HostsSection::firstSection(hostsFile);
    if (!section) {
        return std::nullopt;
    }
    for (const QStringView line : section->split(u'\n', Qt::SkipEmptyParts)) {
        for (const QStringView name : HostsSection::loopbackHosts(line)) {
            if (name.toString().toLower() == *h) {
                return h;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> platform(const QString& host)
{
    for (const QString& key : platformKeys()) {
        // Each domain is tested with `siteIsCovered`, and the first match returns that domain's
        // key.
        const QSet<QString> domains = ScheduledSiteAccess::domains(key);
        for (const QString& domain : domains) {
            if (siteIsCovered(host, domain)) {
                return key;
            }
        }
    }
    return std::nullopt;
}

} // namespace kestravin::BrowserShieldPolicy
