#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

#include <optional>

// Which user of this computer holds a TCP socket, as the kernel says: its
// socket diagnostics (sock_diag), or /proc/net/tcp and /proc/net/tcp6 on a
// kernel that cannot answer them. An address names nobody: a loopback
// address is the service's only while it listens there, and a link-local
// one is this computer's only on its own link. Only the kernel's socket
// table says who is at either end.
namespace kestravin::SocketOwner {

// Where the answers come from for this run.
enum class Source { sockDiag, procNet };

// The user of the socket that listens for connections to `address`:`port`
// (one bound to that address, or to every address of its family); nullopt
// when nobody listens there or the kernel does not say.
std::optional<uint> listener(const QHostAddress& address, quint16 port);

// This computer's socket at exactly one connection's four addresses and
// ports: its own end `peer`:`peerPort`, its far end `local`:`localPort`.
struct Socket {
    // The user of the process that holds it; none for a socket whose
    // process already closed it (the kernel keeps no user for a stub).
    std::optional<uint> user;
};
// Never a listening socket. Nullopt: no such socket, so the connection is
// another computer's. A link-local peer is matched with its interface.
std::optional<Socket> connection(
    const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);

// Finds out once whether the kernel answers sock_diag by looking up a socket
// known to listen (the caller's own, or, without one, a listener made for
// the purpose); if it cannot find it, /proc/net is read for the rest of the
// run, and that is logged. Later calls return the first answer. The lookups
// above probe by themselves on their first use.
Source probe(const QHostAddress& knownAddress = {}, quint16 knownPort = 0);

// The source in use (after the probe).
Source source();

// For tests: forget the probe, and ask sock_diag with `protocol` in place
// of TCP's (a protocol with no diagnostics handler stands for a kernel
// without sock_diag); 0 restores TCP.
void resetForTests(int protocol = 0);

// The user named `text` ("kestravin" or "1001"), for a service that runs as
// another user; nullopt when there is no such user.
std::optional<uint> userNamed(const QString& text);

// The name of user `uid` ("ana"), or its number when it has none.
QString nameOf(uint uid);

} // namespace kestravin::SocketOwner
