#include "SocketOwner.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSocketOwner, "kestravin.socketowner")

using namespace Qt::StringLiterals;

namespace kestravin::SocketOwner {

namespace {

enum : int { unprobed = 0, bySockDiag = 1, byProcNet = 2 };
std::atomic<int> g_source { unprobed };
std::atomic<int> g_protocol { IPPROTO_TCP };

// Only a socket that a process still holds has its user: one its process
// closed (or that is only a stub of the kernel's, in TIME_WAIT) has no inode
// any more, and the kernel says user 0 for a stub, which is root, not the
// truth.
bool held(quint64 inode)
{
    return inode != 0;
}

// An IPv4 address, or the IPv4 address an IPv6 one maps.
std::optional<quint32> ipv4Of(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? std::optional(v4) : std::nullopt;
}

void copyAddress(const QHostAddress& address, bool v4, __be32 (&into)[4])
{
    std::memset(into, 0, sizeof into);
    if (address.isNull())
        return;
    if (v4) {
        into[0] = htonl(ipv4Of(address).value_or(0));
        return;
    }
    // An IPv4 address in its mapped form, as an IPv6 socket holds it.
    if (address.protocol() == QAbstractSocket::IPv4Protocol && address.toIPv4Address() != 0) {
        into[2] = htonl(0xFFFFu);
        into[3] = htonl(address.toIPv4Address());
        return;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(into, bytes.c, sizeof bytes.c);
}

// The interface a link-local address belongs to, 0 for any other address
// (or one without its interface).
uint interfaceOf(const QHostAddress& address)
{
    if (!address.isLinkLocal() || ipv4Of(address))
        return 0;
    const QString scope = address.scopeId();
    bool number = false;
    const uint index = scope.toUInt(&number);
    if (number)
        return index;
    return scope.isEmpty() ? 0 : ::if_nametoindex(scope.toLocal8Bit().constData());
}

struct Answer {
    // The kernel was asked and said: found, or no such socket.
    bool answered = false;
    std::optional<inet_diag_msg> found;
};

// One exact lookup through NETLINK_SOCK_DIAG: the socket whose own end is
// `source`:`sourcePort` and far end `dest`:`destPort` (the far end all
// zeros for a listener). Where no such connection is, the kernel answers
// the listener at `source`:`sourcePort`, if any: the caller decides.
Answer askKernel(
    const QHostAddress& source, quint16 sourcePort, const QHostAddress& dest, quint16 destPort, bool v4, uint interface)
{
    Answer answer;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return answer;
    timeval wait { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = v4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = quint8(g_protocol.load());
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(sourcePort);
    message.request.id.idiag_dport = htons(destPort);
    message.request.id.idiag_if = interface;
    copyAddress(source, v4, message.request.id.idiag_src);
    copyAddress(dest, v4, message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        == ssize_t(sizeof message)) {
        alignas(nlmsghdr) std::array<char, 8192> buffer {};
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            // One message: its header, then its body (the header's size is
            // already aligned).
            const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer.data());
            const char* body = buffer.data() + sizeof(nlmsghdr);
            if (size_t(got) >= sizeof(nlmsghdr) && reply->nlmsg_len <= size_t(got)) {
                if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY
                    && reply->nlmsg_len >= sizeof(nlmsghdr) + sizeof(inet_diag_msg)) {
                    answer.answered = true;
                    inet_diag_msg found {};
                    std::memcpy(&found, body, sizeof found);
                    answer.found = found;
                } else if (reply->nlmsg_type == NLMSG_ERROR) {
                    // ENOENT: no such socket (or, on a kernel without the
                    // handler, no answer at all: the probe tells which).
                    const auto* error = reinterpret_cast<const nlmsgerr*>(body);
                    answer.answered = error->error == -ENOENT;
                }
            }
        }
    }
    ::close(fd);
    return answer;
}

bool sameWords(const __be32 (&one)[4], const __be32 (&other)[4], bool v4)
{
    return std::memcmp(one, other, v4 ? sizeof one[0] : sizeof one) == 0;
}

// The address and port as /proc/net/tcp{,6} write them: each 32-bit word
// of the address in the kernel's byte order, in hexadecimal.
QByteArray procForm(const QHostAddress& address, quint16 port, bool v4)
{
    __be32 words[4];
    copyAddress(address, v4, words);
    QByteArray text;
    for (int word = 0; word < (v4 ? 1 : 4); ++word)
        text += QByteArray::number(words[word], 16).rightJustified(8, '0');
    return (text + ':' + QByteArray::number(port, 16).rightJustified(4, '0')).toUpper();
}

struct ProcRow {
    QByteArray local;
    QByteArray remote;
    int state = 0;
    uint uid = 0;
    quint64 inode = 0;
};

constexpr int procListen = 0x0A;

std::vector<ProcRow> readProc(bool v4)
{
    std::vector<ProcRow> rows;
    QFile table(v4 ? u"/proc/net/tcp"_s : u"/proc/net/tcp6"_s);
    if (!table.open(QIODevice::ReadOnly))
        return rows;
    table.readLine();
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10)
            continue;
        bool stateRead = false;
        bool uidRead = false;
        bool inodeRead = false;
        ProcRow row { fields.at(1), fields.at(2), fields.at(3).toInt(&stateRead, 16), fields.at(7).toUInt(&uidRead),
            fields.at(9).toULongLong(&inodeRead) };
        if (stateRead && uidRead && inodeRead)
            rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<uint> listenerFromProc(const QHostAddress& address, quint16 port)
{
    const bool v4 = ipv4Of(address).has_value();
    // The socket bound to the address itself takes its connections before
    // one bound to every address; an IPv6 one on every address takes IPv4
    // ones too.
    struct Where {
        bool v4;
        QByteArray local;
    };
    std::vector<Where> places { { v4, procForm(address, port, v4) } };
    places.push_back(
        { v4, procForm(v4 ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::AnyIPv6), port, v4) });
    if (v4) {
        places.push_back({ false, procForm(address, port, false) });
        places.push_back({ false, procForm(QHostAddress(QHostAddress::AnyIPv6), port, false) });
    }
    for (const Where& where : places) {
        for (const ProcRow& row : readProc(where.v4)) {
            if (row.state == procListen && row.local == where.local)
                return held(row.inode) ? std::optional(row.uid) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<Socket> connectionFromProc(
    const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort, bool v4)
{
    // An IPv4 connection's client end may be an IPv6 socket that reached
    // the address in its mapped form: /proc/net/tcp6 lists it so, where
    // sock_diag finds it by its IPv4 addresses.
    for (const bool table : v4 ? std::vector { true, false } : std::vector { false }) {
        const QByteArray from = procForm(peer, peerPort, table);
        const QByteArray to = procForm(local, localPort, table);
        for (const ProcRow& row : readProc(table)) {
            if (row.state != procListen && row.local == from && row.remote == to)
                return Socket { held(row.inode) ? std::optional(row.uid) : std::nullopt };
        }
    }
    return std::nullopt;
}

std::optional<uint> listenerFromKernel(const QHostAddress& address, quint16 port, bool& answered)
{
    const bool v4 = ipv4Of(address).has_value();
    const Answer answer = askKernel(address, port, {}, 0, v4, 0);
    answered = answer.answered;
    if (!answer.found || answer.found->idiag_state != TCP_LISTEN || !held(answer.found->idiag_inode))
        return std::nullopt;
    return answer.found->idiag_uid;
}

} // namespace

Source probe(const QHostAddress& knownAddress, quint16 knownPort)
{
    if (const int known = g_source.load(); known != unprobed)
        return known == bySockDiag ? Source::sockDiag : Source::procNet;
    QHostAddress address = knownAddress;
    quint16 port = knownPort;
    int made = -1;
    if (port == 0) {
        // A listener of this process's own, which the kernel must find.
        made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof where;
        if (made < 0 || ::bind(made, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(made, 1) != 0
            || ::getsockname(made, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
            if (made >= 0)
                ::close(made);
            // Nothing to look up: sock_diag is the one that can answer a
            // link-local peer's interface, so it stays.
            return Source::sockDiag;
        }
        address = QHostAddress(QHostAddress::LocalHost);
        port = ntohs(where.sin_port);
    }
    // A listener on every address is asked for at loopback, where it
    // takes connections too.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const bool everyAddress = ipv4Of(address)
        ? *ipv4Of(address) == 0
        : std::all_of(std::begin(bytes.c), std::end(bytes.c), [](quint8 b) { return b == 0; });
    if (everyAddress)
        address = address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                                      : QHostAddress(QHostAddress::LocalHost);
    bool answered = false;
    const auto found = listenerFromKernel(address, port, answered);
    if (made >= 0)
        ::close(made);
    const bool works = found.has_value();
    int expected = unprobed;
    g_source.compare_exchange_strong(expected, works ? bySockDiag : byProcNet);
    if (!works && expected == unprobed)
        qCWarning(lcSocketOwner).noquote()
            << u"The kernel's socket diagnostics (sock_diag) did not find the listener at %1 port %2; who holds "
               "a socket is read from /proc/net/tcp and /proc/net/tcp6 for this run."_s.arg(address.toString())
                   .arg(port);
    return source();
}

Source source()
{
    return g_source.load() == byProcNet ? Source::procNet : Source::sockDiag;
}

void resetForTests(int protocol)
{
    g_source = unprobed;
    g_protocol = protocol ? protocol : int(IPPROTO_TCP);
}

std::optional<uint> listener(const QHostAddress& address, quint16 port)
{
    if (address.isNull() || port == 0)
        return std::nullopt;
    if (probe() == Source::procNet)
        return listenerFromProc(address, port);
    bool answered = false;
    return listenerFromKernel(address, port, answered);
}

std::optional<Socket> connection(
    const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    if (peer.isNull() || local.isNull())
        return std::nullopt;
    const bool v4 = ipv4Of(peer).has_value() && ipv4Of(local).has_value();
    if (probe() == Source::procNet)
        return connectionFromProc(peer, peerPort, local, localPort, v4);
    const uint interface = interfaceOf(peer);
    // The client's socket: its own end is the peer, its far end is here.
    const Answer answer = askKernel(peer, peerPort, local, localPort, v4, interface);
    if (!answer.found)
        return std::nullopt;
    const inet_diag_msg& found = *answer.found;
    // Without such a connection the kernel answers the socket that listens
    // at the peer's address and port, which says nothing of who connected.
    // Only the very socket asked for is this computer's end.
    // An IPv6 socket found by IPv4 addresses holds them in their mapped form.
    const bool words = v4 && found.idiag_family == AF_INET;
    __be32 peerWords[4];
    __be32 localWords[4];
    copyAddress(peer, words, peerWords);
    copyAddress(local, words, localWords);
    if (found.idiag_state == TCP_LISTEN || found.id.idiag_sport != htons(peerPort)
        || found.id.idiag_dport != htons(localPort) || !sameWords(found.id.idiag_src, peerWords, words)
        || !sameWords(found.id.idiag_dst, localWords, words))
        return std::nullopt;
    // A link-local address is this computer's only on its own link: a
    // socket held to another interface is not this connection's.
    if (interface != 0 && found.id.idiag_if != 0 && found.id.idiag_if != interface)
        return std::nullopt;
    return Socket { held(found.idiag_inode) ? std::optional(found.idiag_uid) : std::nullopt };
}

std::optional<uint> userNamed(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool number = false;
    const uint uid = trimmed.toUInt(&number);
    if (number)
        return uid;
    std::array<char, 4096> buffer {};
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwnam_r(trimmed.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->pw_uid;
}

QString nameOf(uint uid)
{
    std::array<char, 4096> buffer {};
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString::number(uid);
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace kestravin::SocketOwner
