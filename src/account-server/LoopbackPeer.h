#pragma once

#include <QHostAddress>
#include <QtGlobal>

#include <optional>

// Who is at the other end of a loopback connection. Every address of this
// computer is one network to the service's limits, but the kernel knows the
// user of each local socket: the client's end of a connection to the service
// is a socket of this computer, found by its address and port.
namespace kestravin::LoopbackPeer {

// The user id of the process that made the socket at `peer`:`peerPort`,
// connected to `local`:`localPort` here; nullopt when the kernel does not
// say (no such socket, or one already closed, whose user the kernel no
// longer keeps). Asks the kernel's socket diagnostics (sock_diag), else
// reads /proc/net/tcp and /proc/net/tcp6.
std::optional<uint> user(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);

} // namespace kestravin::LoopbackPeer
