#include "LocalPeer.h"

#include "SocketOwner.h"

#include <QList>

#include <mutex>

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestravin::LocalPeer {

namespace {

std::optional<quint32> ipv4Of(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? std::optional(v4) : std::nullopt;
}

bool loopback(const QHostAddress& address)
{
    if (address.isLoopback())
        return true;
    const auto v4 = ipv4Of(address);
    return v4 && (*v4 >> 24) == 127;
}

// IPv4 ones (and the IPv4 addresses IPv6 ones map) as IPv4, so that either
// spelling compares equal; without the scope, which the caller has decided.
QHostAddress plain(const QHostAddress& address)
{
    if (const auto v4 = ipv4Of(address))
        return QHostAddress(*v4);
    return QHostAddress(address.toIPv6Address());
}

// This computer's addresses, read once and again only after the kernel
// announced a change of them (rtnetlink's address groups, read without
// waiting when asked): a connection costs no walk of every interface, on a
// host with hundreds of them too.
class Addresses {
public:
    bool contains(const QHostAddress& address)
    {
        const std::lock_guard lock(m_mutex);
        if (m_stale || changed())
            read();
        return m_addresses.contains(plain(address));
    }

private:
    bool changed()
    {
        if (m_watch < 0) {
            m_watch = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
            sockaddr_nl groups {};
            groups.nl_family = AF_NETLINK;
            groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
            if (m_watch >= 0 && ::bind(m_watch, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
                ::close(m_watch);
                m_watch = -1;
            }
            // Without the kernel's word, every question reads afresh.
            return true;
        }
        bool any = false;
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::recv(m_watch, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                any = true;
                continue;
            }
            // ENOBUFS: more changes than the queue kept; read afresh.
            if (got < 0 && errno == ENOBUFS) {
                any = true;
                continue;
            }
            break;
        }
        return any;
    }

    void read()
    {
        // Subscribed before the read, so that no change slips between.
        m_stale = m_watch < 0;
        m_addresses.clear();
        ifaddrs* all = nullptr;
        if (::getifaddrs(&all) != 0) {
            m_stale = true;
            return;
        }
        for (const ifaddrs* each = all; each; each = each->ifa_next) {
            if (!each->ifa_addr)
                continue;
            const int family = each->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6)
                continue;
            const QHostAddress address(each->ifa_addr);
            if (!address.isLinkLocal() || ipv4Of(address))
                m_addresses.append(plain(address));
        }
        ::freeifaddrs(all);
    }

    std::mutex m_mutex;
    int m_watch = -1;
    bool m_stale = true;
    QList<QHostAddress> m_addresses;
};

} // namespace

Peer of(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    const auto socket = SocketOwner::connection(peer, peerPort, local, localPort);
    if (loopback(peer))
        return { true, socket ? socket->user : std::nullopt };
    if (!socket)
        return {};
    return { true, socket->user };
}

bool ofThisComputer(const QHostAddress& named)
{
    if (named.isNull())
        return false;
    if (loopback(named))
        return true;
    // An IPv4 link-local address (169.254/16) is as much a link's as an
    // IPv6 one.
    if (named.isLinkLocal())
        return false;
    static Addresses addresses;
    return addresses.contains(named);
}

} // namespace kestravin::LocalPeer
