#pragma once

#include <QHostAddress>
#include <QtGlobal>

#include <optional>

// Who is at the other end of a connection from this computer. Every address
// of this computer is one network to the service's limits, but the kernel
// knows the user of each local socket: the client's end of a connection to
// the service is a socket of this computer, found by its four addresses
// and ports (SocketOwner::connection).
namespace kestravin::LocalPeer {

struct Peer {
    bool thisComputer = false;
    // The user behind it, when the kernel says.
    std::optional<uint> user;
};

// The connection from `peer`:`peerPort` to `local`:`localPort`. A loopback
// peer is this computer (the kernel drops loopback sources from outside);
// any other is this computer only when the kernel names this computer's
// socket at exactly that connection, never a listening one: an address,
// even one this computer holds on another link, names nobody. "No such
// socket" is another computer.
Peer of(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);

// Whether an address a trusted proxy names is this computer's: a loopback
// one, or one of its interfaces' global addresses, kept in memory and read
// again only after the kernel says that addresses changed. A link-local
// address is this computer's only on its own link, which a header does not
// say: never this computer here. IPv4-mapped IPv6 addresses count as their
// IPv4 address.
bool ofThisComputer(const QHostAddress& named);

} // namespace kestravin::LocalPeer
