#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

// The network a client address belongs to, as the service's limits count
// it: one person's connection usually has a whole IPv4 /24 or IPv6 /64 to
// choose addresses from, so limits keyed on each address would let one
// stranger pass them by changing its own.
namespace kestravin::ClientPrefix {

// "192.0.2.0/24", "2001:db8:1:2::/64"; every loopback address (127.0.0.0/8,
// ::1 and their IPv4-mapped forms) is thisComputer().
QString of(const QHostAddress& address);

// The same, with an IPv6 address by its /48 ("2001:db8:1::/48"): what one
// customer of a provider usually holds, so that the networks of one
// stranger count as one where several networks share a bound.
QString wide(const QHostAddress& address);

// The key of every address of the computer the service runs on.
QString thisComputer();

// This computer's network as one user of it counts for sign-ins: the
// kernel knows who is behind each loopback connection, so other users of
// the computer neither share the owner's failures nor fill its turns.
// Without a user (the kernel did not say) it is one network of its own.
QString thisComputerUser(std::optional<uint> user);

// The key of the user the service runs as: the person who started it.
QString serviceUser();

// Whether `key` is this computer's, as a whole or one user's of it.
bool isThisComputer(const QString& key);

} // namespace kestravin::ClientPrefix
