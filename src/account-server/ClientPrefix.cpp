/*
 * Turns a client address into the key that limits count it under. IPv4 addresses become their /24
 * and IPv6 ones keep a prefix of 8 or 6 bytes. Loopback becomes one this-computer key, which
 * thisComputerUser extends per user and isThisComputer recognises in either form.
 */
#include "ClientPrefix.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestravin::ClientPrefix {

QString thisComputer()
{
    return u"this computer"_s;
}

QString thisComputerUser(std::optional<uint> user)
{
    return thisComputer() + (user ? u", user "_s + QString::number(*user) : u", user unknown"_s);
}

QString serviceUser()
{
    return thisComputerUser(::geteuid());
}

bool isThisComputer(const QString& key)
{
    // Matches the bare key and every per-user key, ", user unknown" included.
    return key == thisComputer() || key.startsWith(thisComputer() + u", user "_s);
}

namespace {

QString prefixOf(const QHostAddress& address, int ipv6Bytes)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped || address.protocol() == QAbstractSocket::IPv4Protocol) {
        if ((v4 >> 24) == 127)
            return thisComputer();
        return QHostAddress(v4 & 0xFFFFFF00u).toString() + u"/24"_s;
    }
    // Anything neither IPv4 nor IPv6 is keyed by its own text, unmasked.
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    if (address.isLoopback())
        return thisComputer();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Keeping 8 bytes gives /64, and keeping 6 gives /48.
    for (int i = ipv6Bytes; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + u'/' + QString::number(ipv6Bytes * 8);
}

} // namespace

QString of(const QHostAddress& address)
{
    return prefixOf(address, 8);
}

QString wide(const QHostAddress& address)
{
    return prefixOf(address, 6);
}

} // namespace kestravin::ClientPrefix
