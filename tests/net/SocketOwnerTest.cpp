#include "SocketOwner.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QScopeGuard>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kestravin;

namespace {

constexpr int noDiagnosticsProtocol = IPPROTO_GRE;

// A plain socket, closed at the end of the row.
struct Fd {
    int fd = -1;
    explicit Fd(int family) : fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) { }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_storage socketAddress(const QHostAddress& address, quint16 port, socklen_t& size)
{
    sockaddr_storage storage {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        size = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, bytes.c, sizeof bytes.c);
        if (!address.scopeId().isEmpty())
            v6->sin6_scope_id = ::if_nametoindex(address.scopeId().toLocal8Bit().constData());
        size = sizeof *v6;
    }
    return storage;
}

quint16 portOf(int fd)
{
    sockaddr_storage storage {};
    socklen_t size = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
    return storage.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                        : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

int family(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol ? AF_INET : AF_INET6;
}

bool bindTo(int fd, const QHostAddress& address, quint16 port = 0)
{
    socklen_t size = 0;
    const sockaddr_storage where = socketAddress(address, port, size);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&where), size) == 0;
}

bool connectTo(int fd, const QHostAddress& address, quint16 port)
{
    socklen_t size = 0;
    const sockaddr_storage where = socketAddress(address, port, size);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&where), size) == 0;
}

// A port nobody holds: bound, then let go.
quint16 freePort(const QHostAddress& address)
{
    Fd probe(family(address));
    bindTo(probe.fd, address);
    return portOf(probe.fd);
}

// A port on which nobody can listen at any address while `holder` keeps it
// bound, never listening, on every IPv6 address and through them every IPv4
// one. A port let go may be taken by a test running beside this one before
// it is asked about; and one free on 127.0.0.1 alone may be held by a
// listener on [::] for IPv6 alone, which /proc/net does not tell from one
// that takes IPv4 too.
quint16 unlistenedPort(const Fd& holder)
{
    const int ipv4Too = 0;
    if (::setsockopt(holder.fd, IPPROTO_IPV6, IPV6_V6ONLY, &ipv4Too, sizeof ipv4Too) != 0
        || !bindTo(holder.fd, QHostAddress(QHostAddress::AnyIPv6)))
        return 0;
    return portOf(holder.fd);
}

// Each row runs against the kernel's answers and again against /proc/net,
// as a kernel without sock_diag leaves the service and the application.
class SocketOwnerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        SocketOwner::resetForTests(GetParam() ? noDiagnosticsProtocol : 0);
        const SocketOwner::Source found = SocketOwner::probe();
        ASSERT_EQ(found, GetParam() ? SocketOwner::Source::procNet : SocketOwner::Source::sockDiag)
            << "the probe did not find the kernel it runs on";
    }
    void TearDown() override { SocketOwner::resetForTests(); }
};

std::string nameOf(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "WithoutSockDiag" : "WithSockDiag";
}

} // namespace

// Who listens at an address and port: the user whose socket takes its
// connections, bound to the address or to every address of its family,
// or nobody.
TEST_P(SocketOwnerTest, TheListenerAtAnAddressIsItsUserOrNobody)
{
    const uint me = ::geteuid();
    const struct {
        const char* bound;
        const char* asked;
    } cases[] = {
        { "127.0.0.1", "127.0.0.1" },
        { "::1", "::1" },
        { "0.0.0.0", "127.0.0.1" },
        { "::", "::1" },
        { "::", "127.0.0.1" },
    };
    for (const auto& c : cases) {
        const QHostAddress bound(QString::fromLatin1(c.bound));
        Fd listening(family(bound));
        ASSERT_TRUE(bindTo(listening.fd, bound)) << c.bound << ": " << std::strerror(errno);
        ASSERT_EQ(::listen(listening.fd, 4), 0);
        const quint16 port = portOf(listening.fd);
        EXPECT_EQ(SocketOwner::listener(QHostAddress(QString::fromLatin1(c.asked)), port), std::optional(me))
            << c.asked << " held on " << c.bound;
        // A port bound but not listening is nobody's listener.
        Fd idle(AF_INET6);
        const quint16 unlistened = unlistenedPort(idle);
        ASSERT_NE(unlistened, 0) << std::strerror(errno);
        EXPECT_EQ(SocketOwner::listener(QHostAddress(QString::fromLatin1(c.asked)), unlistened), std::nullopt)
            << c.asked << " with nobody there";
    }
}

// Another user's listener on this computer is that user's: the application
// tells its own service from a squatter by this.
TEST_P(SocketOwnerTest, AnotherUsersListenerIsThatUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a socket as another user (65534) needs root";
    ASSERT_EQ(::seteuid(65534), 0);
    Fd listening(AF_INET);
    ASSERT_EQ(::seteuid(0), 0);
    const QHostAddress loopback(u"127.0.0.1"_s);
    ASSERT_TRUE(bindTo(listening.fd, loopback));
    ASSERT_EQ(::listen(listening.fd, 4), 0);
    EXPECT_EQ(SocketOwner::listener(loopback, portOf(listening.fd)), std::optional(65534u));
}

// The exact lookup names this computer's socket at a connection's four
// addresses and ports, never the listener the kernel falls back to, and no
// socket at all for an end nobody here holds.
TEST_P(SocketOwnerTest, AConnectionIsThisComputersOnlyByItsOwnSocket)
{
    for (const char* text : { "127.0.0.1", "::1" }) {
        const QHostAddress loopback(QString::fromLatin1(text));
        Fd server(family(loopback));
        ASSERT_TRUE(bindTo(server.fd, loopback));
        ASSERT_EQ(::listen(server.fd, 4), 0);
        const quint16 serverPort = portOf(server.fd);
        Fd client(family(loopback));
        ASSERT_TRUE(connectTo(client.fd, loopback, serverPort));
        const quint16 clientPort = portOf(client.fd);

        const auto found = SocketOwner::connection(loopback, clientPort, loopback, serverPort);
        ASSERT_TRUE(found) << text << ": the client's own socket not found";
        EXPECT_EQ(found->user, std::optional(::geteuid())) << text;
        // A peer "from" the listener's own address and port: the kernel
        // answers that listener, which is nobody's connection.
        EXPECT_EQ(SocketOwner::connection(loopback, serverPort, loopback, freePort(loopback)), std::nullopt)
            << text << ": a listener taken for a connection";
        // A far end that matches nothing here.
        EXPECT_EQ(SocketOwner::connection(loopback, freePort(loopback), loopback, serverPort), std::nullopt)
            << text << ": no such socket, yet found";
    }
}

// An IPv6 client socket that reached an IPv4 service by the mapped address
// is this computer's connection as much as an IPv4 one: the service sees the
// IPv4 peer (or its mapped spelling, on a listener of both families), and
// either source names the client's user.
TEST_P(SocketOwnerTest, AnIpv6ClientOfAnIpv4AddressIsFoundByEitherSpelling)
{
    const QHostAddress loopback(u"127.0.0.1"_s);
    const QHostAddress mapped(u"::ffff:127.0.0.1"_s);
    for (const char* text : { "127.0.0.1", "::" }) {
        const QHostAddress bound(QString::fromLatin1(text));
        Fd server(family(bound));
        ASSERT_TRUE(bindTo(server.fd, bound));
        ASSERT_EQ(::listen(server.fd, 4), 0);
        const quint16 serverPort = portOf(server.fd);
        Fd client(AF_INET6);
        ASSERT_TRUE(connectTo(client.fd, mapped, serverPort)) << std::strerror(errno);
        const quint16 clientPort = portOf(client.fd);
        for (const QHostAddress& seen : { loopback, mapped }) {
            const auto found = SocketOwner::connection(seen, clientPort, seen, serverPort);
            ASSERT_TRUE(found) << text << ", seen as " << seen.toString().toStdString()
                               << ": the client's own socket not found";
            EXPECT_EQ(found->user, std::optional(::geteuid())) << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SocketOwnerTest, ::testing::Bool(), nameOf);

// The probe on the caller's own listener finds a kernel that answers, a
// listener on every address too (asked for at loopback, where it listens
// as well), and one that cannot (no diagnostics for the protocol asked)
// sends the run to /proc/net.
TEST(SocketOwnerProbeTest, FindsTheCallersOwnListener)
{
    const auto reset = qScopeGuard([] { SocketOwner::resetForTests(); });
    for (const char* text : { "127.0.0.1", "::1", "0.0.0.0", "::", "[::] alone" }) {
        const bool alone = std::strcmp(text, "[::] alone") == 0;
        const QHostAddress bound(alone ? u"::"_s : QString::fromLatin1(text));
        Fd listening(family(bound));
        // IPv6 alone, as Qt listens on "::".
        const int only = 1;
        if (alone) {
            ASSERT_EQ(::setsockopt(listening.fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only), 0);
        }
        ASSERT_TRUE(bindTo(listening.fd, bound));
        ASSERT_EQ(::listen(listening.fd, 4), 0);
        SocketOwner::resetForTests();
        EXPECT_EQ(SocketOwner::probe(bound, portOf(listening.fd)), SocketOwner::Source::sockDiag) << text;
        SocketOwner::resetForTests(noDiagnosticsProtocol);
        EXPECT_EQ(SocketOwner::probe(bound, portOf(listening.fd)), SocketOwner::Source::procNet) << text;
        EXPECT_EQ(SocketOwner::source(), SocketOwner::Source::procNet) << text;
    }
}

// A link-local address is this computer's only on its own link: in a
// network namespace of its own with two links (veth pairs) holding link-local addresses, a client
// bound to one link's address is found with that link's interface, and the
// same address and port seen on the other link is nobody's connection.
TEST(SocketOwnerScopeTest, ALinkLocalPeerIsMatchedWithItsInterface)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        const int made = std::system("ip link set lo up && ip link add lan type veth peer name lan-far"
                                     " && ip link add wifi type veth peer name wifi-far"
                                     " && ip link set lan-far up && ip link set wifi-far up"
                                     " && ip link set lan up && ip link set wifi up"
                                     " && ip -6 addr add fe80::1/64 dev lan nodad"
                                     " && ip -6 addr add fe80::2/64 dev wifi nodad");
        if (made != 0)
            ::_exit(77);
        SocketOwner::resetForTests();
        const QHostAddress service(u"fe80::2%wifi"_s);
        Fd server(AF_INET6);
        if (!bindTo(server.fd, QHostAddress(QHostAddress::AnyIPv6)) || ::listen(server.fd, 4) != 0)
            ::_exit(2);
        const quint16 serverPort = portOf(server.fd);
        Fd client(AF_INET6);
        if (!bindTo(client.fd, QHostAddress(u"fe80::2%wifi"_s)) || !connectTo(client.fd, service, serverPort))
            ::_exit(3);
        const quint16 clientPort = portOf(client.fd);
        // The client's own link: found, with its user.
        const auto own = SocketOwner::connection(QHostAddress(u"fe80::2%wifi"_s), clientPort, service, serverPort);
        if (!own || own->user != ::geteuid())
            ::_exit(4);
        // The same address and port from the other link: not this socket.
        if (SocketOwner::connection(QHostAddress(u"fe80::2%lan"_s), clientPort, service, serverPort))
            ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no network namespace with two veth links could be made here (needs root, veth and `ip`)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no listener, 3: no connection, 4: the client's own link not found, "
                                         "5: found from another link";
}
