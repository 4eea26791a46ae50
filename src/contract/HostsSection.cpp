#include "contract/HostsSection.h"

#include "contract/HelperConstants.h"
#include "contract/HostName.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>

using namespace Qt::StringLiterals;

namespace kestravin::HostsSection {

namespace {

bool isFieldSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// The first two whitespace-separated fields of a line, and whether more follow.
struct LeadingFields {
    QByteArrayView first;
    QByteArrayView second;
    bool more = false;
};

LeadingFields leadingFields(QByteArrayView line)
{
    LeadingFields result;
    qsizetype i = 0;
    const auto next = [&line, &i]() {
        while (i < line.size() && isFieldSpace(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isFieldSpace(line[i]))
            ++i;
        return line.sliced(start, i - start);
    };
    result.first = next();
    result.second = next();
    result.more = !next().isEmpty();
    return result;
}

// The addresses as bytes; the list is tiny, so a linear look is fastest.
QList<QByteArray> addressBytes(const QStringList& loopbackAddresses)
{
    QList<QByteArray> out;
    out.reserve(loopbackAddresses.size());
    for (const QString& address : loopbackAddresses)
        out.append(address.toUtf8());
    return out;
}

bool isLoopback(QByteArrayView field, const QList<QByteArray>& addresses)
{
    return std::any_of(
        addresses.cbegin(), addresses.cend(), [field](const QByteArray& address) { return field == address; });
}

// Exactly the shape of a line this daemon writes: an address and one host.
bool isEntryLine(QByteArrayView line, const QList<QByteArray>& addresses)
{
    const LeadingFields fields = leadingFields(line);
    return !fields.second.isEmpty() && !fields.more && isLoopback(fields.first, addresses);
}

std::optional<QByteArrayView> hostBytesOf(QByteArrayView line, const QList<QByteArray>& addresses)
{
    qsizetype i = 0;
    while (i < line.size() && isFieldSpace(line[i]))
        ++i;
    const qsizetype firstStart = i;
    while (i < line.size() && !isFieldSpace(line[i]))
        ++i;
    if (!isLoopback(line.sliced(firstStart, i - firstStart), addresses))
        return std::nullopt;
    while (i < line.size() && isFieldSpace(line[i]))
        ++i;
    const qsizetype secondStart = i;
    while (i < line.size() && !isFieldSpace(line[i]))
        ++i;
    if (i == secondStart)
        return std::nullopt;
    return line.sliced(secondStart, i - secondStart);
}

// Line breaks as the reader sees them: LF, CR, VT, FF, and in UTF-8 the next-line
// character and the line and paragraph separators. Returns the break's length
// at `i`, or 0.
qsizetype lineBreakAt(const char* text, qsizetype size, qsizetype i)
{
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
        return 1;
    if (c == '\xC2' && i + 1 < size && text[i + 1] == '\x85')
        return 2;
    if (c == '\xE2' && i + 2 < size && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))
        return 3;
    return 0;
}

// Bytes that may begin a line break; everything else is skipped at once.
constexpr std::array<bool, 256> breakStarts = [] {
    std::array<bool, 256> table {};
    for (unsigned char c : { '\n', '\r', '\v', '\f' })
        table[c] = true;
    table[0xC2] = true;
    table[0xE2] = true;
    return table;
}();

// Calls `onHost` with the host of every entry inside the sections, in order.
template <typename OnHost>
void forEachSectionHost(const QByteArray& text, const QList<QByteArray>& addresses, OnHost&& onHost)
{
    const QByteArray start = startMarker();
    const QByteArray end = endMarker();
    bool inside = false;
    const auto handleLine = [&](QByteArrayView line) {
        // Both markers begin with '#': most lines are ruled out by one scan.
        const bool mayHoldMarker = line.contains('#');
        if (mayHoldMarker && line.contains(QByteArrayView(start))) {
            inside = true;
            return;
        }
        if (!inside || (mayHoldMarker && line.contains(QByteArrayView(end)))) {
            inside = false;
            return;
        }
        if (const std::optional<QByteArrayView> host = hostBytesOf(line, addresses))
            onHost(*host);
    };
    const char* data = text.constData();
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < size;) {
        if (!breakStarts[static_cast<unsigned char>(data[i])]) {
            ++i;
            continue;
        }
        const qsizetype breakLength = lineBreakAt(data, size, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        handleLine(QByteArrayView(data + lineStart, i - lineStart));
        i += breakLength;
        lineStart = i;
    }
    if (lineStart < size)
        handleLine(QByteArrayView(data + lineStart, size - lineStart));
}

// The first `needle` in text[from, to), or -1. glibc's memmem is much faster
// than a generic search on the multi-megabyte files of very long block lists.
qsizetype find(const QByteArray& text, const QByteArray& needle, qsizetype from, qsizetype to = -1)
{
    if (to < 0)
        to = text.size();
    if (from < 0 || to - from < needle.size())
        return -1;
    const void* hit = ::memmem(text.constData() + from, static_cast<size_t>(to - from), needle.constData(),
        static_cast<size_t>(needle.size()));
    return hit ? static_cast<const char*>(hit) - text.constData() : -1;
}

QByteArray commonPrefix(const QByteArray& a, const QByteArray& b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return a.left(n);
}

// Appends the bytes the file holds for `host`: its UTF-8, which for a safe
// host name (every host that passed the check) is its characters one to one.
void appendHost(QByteArray& out, const QString& host)
{
    const qsizetype at = out.size();
    out.resize(at + host.size());
    if (!copySafeHostName(out.data() + at, host)) {
        out.truncate(at);
        out += host.toUtf8();
    }
}

} // namespace

QByteArray startMarker()
{
    return HelperConstants::blockMarkerStart.toUtf8();
}

QByteArray endMarker()
{
    return HelperConstants::blockMarkerEnd.toUtf8();
}

QStringList loopbackAddresses()
{
    return { QStringLiteral("127.0.0.1"), QStringLiteral("::1") };
}

QByteArray makeBlockEntries(const QStringList& sites, const QStringList& loopbackAddresses)
{
    QByteArray out;
    appendBlockEntries(out, sites, loopbackAddresses);
    return out;
}

void appendBlockEntries(QByteArray& out, const QStringList& sites, const QStringList& loopbackAddresses)
{
    appendBlockEntries(out, HostBytes(sites), loopbackAddresses);
}

void appendBlockEntries(QByteArray& out, const HostBytes& hosts, const QStringList& loopbackAddresses)
{
    const QList<QByteArray> addresses = addressBytes(loopbackAddresses);
    if (addresses.isEmpty())
        return;
    // Size the text once and fill it in place with one copy per line part,
    // which matters for very long lists.
    qsizetype addressBytesPerHost = 0;
    for (const QByteArray& address : addresses)
        addressBytesPerHost += address.size() + 2; // the space and the line feed
    qsizetype length = 0;
    for (QByteArrayView host : hosts.views)
        length += addressBytesPerHost + host.size() * addresses.size();
    if (length == 0)
        return;
    length -= 1; // no line feed after the last entry
    const qsizetype at = out.size();
    out.resize(at + length);
    char* cursor = out.data() + at;
    bool first = true;
    for (QByteArrayView host : hosts.views) {
        for (const QByteArray& address : addresses) {
            if (!first)
                *cursor++ = '\n';
            first = false;
            std::memcpy(cursor, address.constData(), static_cast<size_t>(address.size()));
            cursor += address.size();
            *cursor++ = ' ';
            std::memcpy(cursor, host.data(), static_cast<size_t>(host.size()));
            cursor += host.size();
        }
    }
}

void appendSection(QByteArray& out, const QStringList& sites, const QStringList& loopbackAddresses)
{
    appendSection(out, HostBytes(sites), loopbackAddresses);
}

void appendSection(QByteArray& out, const HostBytes& hosts, const QStringList& loopbackAddresses)
{
    out += '\n';
    out += startMarker();
    out += '\n';
    appendBlockEntries(out, hosts, loopbackAddresses);
    out += '\n';
    out += endMarker();
    out += '\n';
}

bool sectionMatches(const QByteArray& text, const QStringList& sites, const QStringList& loopbackAddresses)
{
    return sectionMatches(text, HostBytes(sites), loopbackAddresses);
}

bool sectionMatches(const QByteArray& text, const HostBytes& hosts, const QStringList& loopbackAddresses)
{
    const QByteArray start = startMarker() + '\n';
    const QByteArray end = '\n' + endMarker() + '\n';
    const qsizetype s = find(text, start, 0);
    if (s < 0)
        return false;
    // Walk the section and the expected lines side by side; the lines are
    // checked byte for byte, so no marker can hide among them.
    const QList<QByteArray> addresses = addressBytes(loopbackAddresses);
    const char* p = text.constData() + s + start.size();
    const char* const stop = text.constData() + text.size();
    bool first = true;
    for (QByteArrayView host : hosts.views) {
        for (const QByteArray& address : addresses) {
            if (!first) {
                if (p >= stop || *p != '\n')
                    return false;
                ++p;
            }
            first = false;
            if (stop - p < address.size() + 1 + host.size()
                || std::memcmp(p, address.constData(), static_cast<size_t>(address.size())) != 0)
                return false;
            p += address.size();
            if (*p++ != ' ' || std::memcmp(p, host.data(), static_cast<size_t>(host.size())) != 0)
                return false;
            p += host.size();
        }
    }
    // Then the end marker, and no other section after it.
    if (stop - p < end.size() || std::memcmp(p, end.constData(), static_cast<size_t>(end.size())) != 0)
        return false;
    return QByteArrayView(p, stop - p).indexOf(QByteArrayView(startMarker())) < 0;
}

QByteArray withoutSections(const QByteArray& text, const QStringList& loopbackAddresses)
{
    QByteArray out;
    appendWithoutSections(out, text, loopbackAddresses);
    return out;
}

namespace {

// One pass of appendWithoutSections over `text`; what this pass keeps starts
// at out[from].
void appendWithoutSectionsOnce(
    QByteArray& out, qsizetype from, const QByteArray& text, const QList<QByteArray>& addresses)
{
    const QByteArray start = startMarker();
    const QByteArray end = endMarker();
    const QByteArray prefix = commonPrefix(start, end);
    // Whether the last line kept so far still waits for its line feed.
    const auto keptLineOpen = [&out, from]() { return out.size() > from && out.back() != '\n'; };
    qsizetype pos = 0;
    while (true) {
        const qsizetype s = find(text, start, pos);
        if (s < 0)
            break;
        qsizetype cutFrom = s;
        if (s > pos && text[s - 1] == '\n')
            cutFrom = s - 1;
        out += QByteArrayView(text).sliced(pos, cutFrom - pos);

        // One scan for the shared prefix of both markers finds whichever
        // comes first; long sections make a second scan costly.
        qsizetype e = -1;
        for (qsizetype at = find(text, prefix, s + start.size()); at >= 0; at = find(text, prefix, at + 1)) {
            const QByteArrayView rest = QByteArrayView(text).sliced(at);
            if (rest.startsWith(QByteArrayView(end))) {
                e = at;
                break;
            }
            if (rest.startsWith(QByteArrayView(start)))
                break;
        }
        if (e >= 0) {
            // The section ends at its end marker; the marker's line feed goes
            // with it, anything else on that line stays.
            pos = e + end.size();
            if (pos < text.size() && text[pos] == '\n')
                ++pos;
        } else {
            // No end marker belongs to this start: drop the marker's line and
            // the entry lines right after it, keep everything else.
            qsizetype lineEnd = text.indexOf('\n', s);
            if (lineEnd < 0)
                lineEnd = text.size();
            while (lineEnd < text.size()) {
                qsizetype nextEnd = text.indexOf('\n', lineEnd + 1);
                if (nextEnd < 0)
                    nextEnd = text.size();
                const QByteArrayView next = QByteArrayView(text).sliced(lineEnd + 1, nextEnd - lineEnd - 1);
                if (next.contains(QByteArrayView(start)) || !isEntryLine(next, addresses))
                    break;
                lineEnd = nextEnd;
            }
            // The line feed after the dropped lines goes too, unless what is
            // kept of the marker's line needs it.
            pos = (!keptLineOpen() && lineEnd < text.size()) ? lineEnd + 1 : lineEnd;
        }
        // What follows a cut never runs into the line before it: text
        // appended after the section (or after an end marker without its line
        // feed) stays a line of its own.
        if (pos < text.size() && text[pos] != '\n' && keptLineOpen())
            out += '\n';
    }
    out += QByteArrayView(text).sliced(pos);
}

} // namespace

void appendWithoutSections(QByteArray& out, const QByteArray& text, const QStringList& loopbackAddresses)
{
    const QList<QByteArray> addresses = addressBytes(loopbackAddresses);
    const qsizetype from = out.size();
    appendWithoutSectionsOnce(out, from, text, addresses);
    // Should the bytes on both sides of a cut ever join into a new start
    // marker, cut again until none is left, so that a removal never leaves a
    // section behind. Each pass removes at least one marker, so this ends.
    while (find(out, startMarker(), from) >= 0) {
        const QByteArray rest = out.sliced(from);
        out.truncate(from);
        appendWithoutSectionsOnce(out, from, rest, addresses);
    }
}

QByteArray withSection(const QByteArray& text, const QByteArray& entries)
{
    QByteArray out;
    out.reserve(text.size() + entries.size() + 80);
    out += text;
    out += '\n';
    out += startMarker();
    out += '\n';
    out += entries;
    out += '\n';
    out += endMarker();
    out += '\n';
    return out;
}

bool containsStartMarker(const QByteArray& text)
{
    return text.contains(startMarker());
}

QString removalShellFunction(const QString& name, const QString& runAs)
{
    // The same rule as appendWithoutSections, in Perl (always present on
    // Debian, as perl-base is essential) so that it keeps the file's exact
    // bytes: one line feed before the start marker and the end marker's own
    // line feed go with a section, and what follows the end marker stays a line
    // of its own. A start marker without its end loses only its own line. The
    // new text goes to a file beside the real target, given the target's mode
    // and owner through its open handle (never by a name someone could swap
    // for a link meanwhile), and is renamed over it (a symbolic link stays a link); a
    // bind-mounted file, which cannot be replaced, is rewritten in place. The
    // program holds no single quote: it stands inside one in the script.
    static const QString program = uR"PERL(
        use strict;
        use warnings;
        use Fcntl;
        use IO::Handle;
        my ($target, $start, $end) = @ARGV;
        open(my $in, "<:raw", $target) or die "Cannot read $target: $!\n";
        my $text = do { local $/; <$in> };
        close($in);
        $text = "" unless defined $text;
        exit 0 if index($text, $start) < 0;
        my ($out, $pos) = ("", 0);
        my $lineOpen = sub { length($out) > 0 && substr($out, -1) ne "\n" };
        while ((my $s = index($text, $start, $pos)) >= 0) {
            my $from = ($s > $pos && substr($text, $s - 1, 1) eq "\n") ? $s - 1 : $s;
            $out .= substr($text, $pos, $from - $pos);
            my $e = index($text, $end, $s + length($start));
            my $next = index($text, $start, $s + length($start));
            if ($e >= 0 && ($next < 0 || $e < $next)) {
                $pos = $e + length($end);
                $pos++ if substr($text, $pos, 1) eq "\n";
            } else {
                my $lineEnd = index($text, "\n", $s);
                $pos = $lineEnd < 0 ? length($text) : $lineOpen->() ? $lineEnd : $lineEnd + 1;
            }
            $out .= "\n" if $pos < length($text) && substr($text, $pos, 1) ne "\n" && $lineOpen->();
        }
        $out .= substr($text, $pos);
        my @info = stat($target) or die "Cannot read $target: $!\n";
        my $tmp = "$target.kestravin.$$";
        sysopen(my $new, $tmp, O_WRONLY | O_CREAT | O_EXCL, 0600) or die "Cannot write $tmp: $!\n";
        binmode($new);
        unless ((print {$new} $out) && $new->flush && $new->sync
            && (chown($info[4], $info[5], $new) || $> != 0) && chmod($info[2] & 07777, $new) && close($new)) {
            my $error = "$!";
            unlink($tmp);
            die "Cannot write $tmp: $error\n";
        }
        exit 0 if rename($tmp, $target);
        unlink($tmp);
        open(my $same, "+<:raw", $target) or die "Cannot write $target: $!\n";
        (print {$same} $out) && truncate($same, length($out)) && close($same) or die "Cannot write $target: $!\n";
    )PERL"_s;
    const QString prefix = runAs.isEmpty() ? QString() : runAs + u' ';
    return uR"SH(# Removes every marked section from the hosts file.
%1() {
    local target
    target="$(readlink -f -- "$HOSTS_FILE")" || return 1
    [ -f "$target" ] || return 0
    %2perl -e '%3' -- "$target" "$MARKER_START" "$MARKER_END"
})SH"_s.arg(name, prefix, program);
}

bool sectionsEndTheirLines(const QByteArray& text)
{
    const QByteArray start = startMarker();
    const QByteArray end = endMarker();
    for (qsizetype s = find(text, start, 0); s >= 0;) {
        const qsizetype next = find(text, start, s + start.size());
        const qsizetype e = find(text, end, s + start.size(), next < 0 ? -1 : next);
        if (e >= 0) {
            const qsizetype after = e + end.size();
            if (after >= text.size() || text[after] != '\n')
                return false;
        }
        s = next;
    }
    return true;
}

QStringList blockedSites(const QByteArray& text, const QStringList& loopbackAddresses)
{
    QStringList result;
    QSet<QByteArrayView> seen;
    // Different invalid UTF-8 bytes can decode to the same text: hosts that are
    // not plain ASCII are compared once more as text.
    QSet<QString> seenDecoded;
    forEachSectionHost(text, addressBytes(loopbackAddresses), [&](QByteArrayView host) {
        if (seen.contains(host))
            return;
        seen.insert(host);
        QString site = QString::fromUtf8(host);
        const bool ascii
            = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) {
            if (seenDecoded.contains(site))
                return;
            seenDecoded.insert(site);
        }
        result.append(std::move(site));
    });
    return result;
}

QSet<QByteArrayView> blockedHostSet(const QByteArray& text, const QStringList& loopbackAddresses)
{
    QSet<QByteArrayView> hosts;
    forEachSectionHost(text, addressBytes(loopbackAddresses), [&hosts](QByteArrayView host) { hosts.insert(host); });
    return hosts;
}

HostBytes::HostBytes(const QStringList& sites)
{
    qsizetype characters = 0;
    for (const QString& site : sites)
        characters += site.size();
    buffer.reserve(characters);
    QList<qsizetype> ends;
    ends.reserve(sites.size());
    for (const QString& site : sites) {
        appendHost(buffer, site);
        ends.append(buffer.size());
    }
    views.reserve(sites.size());
    qsizetype begin = 0;
    for (qsizetype end : ends) {
        views.append(QByteArrayView(buffer.constData() + begin, end - begin));
        begin = end;
    }
}

std::optional<QString> blockedSite(QByteArrayView line, const QStringList& loopbackAddresses)
{
    const std::optional<QByteArrayView> host = hostBytesOf(line, addressBytes(loopbackAddresses));
    if (!host)
        return std::nullopt;
    return QString::fromUtf8(*host);
}

std::optional<QStringView> firstSection(QStringView text)
{
    const qsizetype start = text.indexOf(HelperConstants::blockMarkerStartHead);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + HelperConstants::blockMarkerStartHead.size();
    const qsizetype end = text.indexOf(HelperConstants::blockMarkerEnd, from);
    if (end < 0)
        return std::nullopt;
    return text.sliced(from, end - from);
}

QList<QStringView> loopbackHosts(QStringView line)
{
    const qsizetype hash = line.indexOf(u'#');
    const QStringView content = hash >= 0 ? line.first(hash) : line;
    QList<QStringView> fields;
    qsizetype i = 0;
    while (i < content.size()) {
        while (i < content.size() && content.at(i).isSpace())
            ++i;
        const qsizetype fieldStart = i;
        while (i < content.size() && !content.at(i).isSpace())
            ++i;
        if (i > fieldStart)
            fields.append(content.sliced(fieldStart, i - fieldStart));
    }
    static const QStringList addresses = loopbackAddresses();
    if (fields.size() < 2 || !addresses.contains(fields.front()))
        return {};
    fields.removeFirst();
    return fields;
}

} // namespace kestravin::HostsSection
