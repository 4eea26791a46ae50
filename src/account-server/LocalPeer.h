#pragma once

#include <QHostAddress>
#include <QtGlobal>

#include <optional>

// Who is at the other end of a connection from this computer. Every address
// of this computer is one network to the service's limits, but the kernel
// knows the user of each local socket: the client's end of a connection to
// the service is a socket of this computer, found by its address and port.
namespace kestravin::LocalPeer {

// Whether `peer` is an address of this computer: a loopback one, `reached`
// (the address the connection came in on, which a local client uses as its
// own unless it chose another), or an address of any of its interfaces,
// read afresh. A local user who connects through this computer's LAN
// address is still a user of this computer, not that LAN. IPv4-mapped IPv6
// addresses count as their IPv4 address.
bool ofThisComputer(const QHostAddress& peer, const QHostAddress& reached);

// The user id of the process that made the socket at `peer`:`peerPort`,
// connected to `local`:`localPort` here; nullopt when the kernel does not
// say (no such socket, or one already closed, whose user the kernel no
// longer keeps). Asks the kernel's socket diagnostics (sock_diag), else
// reads /proc/net/tcp and /proc/net/tcp6.
std::optional<uint> user(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);

} // namespace kestravin::LocalPeer
