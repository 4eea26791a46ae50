#include "LocalPeer.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <array>
#include <cstring>

#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestravin::LocalPeer {

namespace {

// Only a socket that a process still holds has its user: one its process
// closed (or that is only a stub of the kernel's, in TIME_WAIT) has no inode
// any more, and the kernel says user 0 for a stub, which is root, not the
// truth. A client that closes before the service takes its connection is
// not known.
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

void copyAddress(const QHostAddress& address, __be32 (&into)[4])
{
    if (const auto v4 = ipv4Of(address)) {
        into[0] = htonl(*v4);
        return;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(into, bytes.c, sizeof bytes.c);
}

// One exact lookup through NETLINK_SOCK_DIAG. `known` is false when the
// kernel could not be asked at all.
std::optional<uint> askKernel(
    const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort, bool& known)
{
    known = false;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    timeval wait { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    const bool v4 = ipv4Of(peer).has_value() && ipv4Of(local).has_value();
    message.request.sdiag_family = v4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The client's socket: its own end is the peer, its far end is here.
    message.request.id.idiag_sport = htons(peerPort);
    message.request.id.idiag_dport = htons(localPort);
    copyAddress(peer, message.request.id.idiag_src);
    copyAddress(local, message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    std::optional<uint> user;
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
                    known = true;
                    const auto* found = reinterpret_cast<const inet_diag_msg*>(body);
                    if (held(found->idiag_inode))
                        user = found->idiag_uid;
                } else if (reply->nlmsg_type == NLMSG_ERROR) {
                    // ENOENT: the kernel was asked and knows no such socket.
                    const auto* error = reinterpret_cast<const nlmsgerr*>(body);
                    known = error->error == -ENOENT;
                }
            }
        }
    }
    ::close(fd);
    return user;
}

// The address as IPv6 bytes, an IPv4 one (or one an IPv6 address maps)
// in its mapped form, so that either family compares by its bytes alone.
Q_IPV6ADDR bytesOf(const QHostAddress& address)
{
    const auto v4 = ipv4Of(address);
    if (!v4)
        return address.toIPv6Address();
    Q_IPV6ADDR mapped {};
    mapped[10] = mapped[11] = 0xff;
    for (int i = 0; i < 4; ++i)
        mapped[12 + i] = quint8(*v4 >> (24 - 8 * i));
    return mapped;
}

bool same(const QHostAddress& one, const QHostAddress& other)
{
    if (one.isNull() || other.isNull())
        return false;
    const Q_IPV6ADDR a = bytesOf(one);
    const Q_IPV6ADDR b = bytesOf(other);
    return std::memcmp(a.c, b.c, sizeof a.c) == 0;
}

bool onAnInterface(const QHostAddress& address)
{
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* each = all; each && !found; each = each->ifa_next) {
        if (!each->ifa_addr)
            continue;
        const int family = each->ifa_addr->sa_family;
        if (family == AF_INET || family == AF_INET6)
            found = same(address, QHostAddress(each->ifa_addr));
    }
    ::freeifaddrs(all);
    return found;
}

// The address and port as /proc/net/tcp{,6} write them: each 32-bit word
// of the address in the kernel's byte order, in hexadecimal.
QByteArray procForm(const QHostAddress& address, quint16 port, bool v4)
{
    QByteArray text;
    if (v4) {
        text = QByteArray::number(htonl(*ipv4Of(address)), 16).rightJustified(8, '0');
    } else {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        for (int word = 0; word < 4; ++word) {
            quint32 value = 0;
            std::memcpy(&value, bytes.c + 4 * word, sizeof value);
            text += QByteArray::number(value, 16).rightJustified(8, '0');
        }
    }
    return (text + ':' + QByteArray::number(port, 16).rightJustified(4, '0')).toUpper();
}

std::optional<uint> readProc(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    const bool v4 = ipv4Of(peer).has_value() && ipv4Of(local).has_value();
    QFile table(v4 ? QStringLiteral("/proc/net/tcp") : QStringLiteral("/proc/net/tcp6"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray from = procForm(peer, peerPort, v4);
    const QByteArray to = procForm(local, localPort, v4);
    table.readLine();
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || fields.at(1) != from || fields.at(2) != to)
            continue;
        bool uidRead = false;
        bool inodeRead = false;
        const uint uid = fields.at(7).toUInt(&uidRead);
        const quint64 inode = fields.at(9).toULongLong(&inodeRead);
        return uidRead && inodeRead && held(inode) ? std::optional(uid) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

bool ofThisComputer(const QHostAddress& peer, const QHostAddress& reached)
{
    if (peer.isLoopback())
        return true;
    if (const auto v4 = ipv4Of(peer); v4 && (*v4 >> 24) == 127)
        return true;
    return same(peer, reached) || onAnInterface(peer);
}

std::optional<uint> user(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    bool known = false;
    const auto found = askKernel(peer, peerPort, local, localPort, known);
    if (known)
        return found;
    return readProc(peer, peerPort, local, localPort);
}

} // namespace kestravin::LocalPeer
