// The HTTP base of the account service and the tests' HTTP peers: an
// answer arrives whole however a handler gives it, also when the handler
// ends the connection while much of it is still to be written.

#include "AccountServerFixture.h"

#include "HttpServerBase.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

// Answers every request as the test says.
class ScriptedServer final : public HttpServerBase {
public:
    std::function<void(HttpExchange&)> answer;
    // The responders of answers given later.
    std::vector<std::unique_ptr<QHttpServerResponder>> held;
    int withoutConnection = 0;

protected:
    bool handle(const QHttpServerRequest&, HttpExchange& exchange) override
    {
        if (!exchange.socket())
            ++withoutConnection;
        answer(exchange);
        return true;
    }
    void handleMissing(const QHttpServerRequest&, HttpExchange&) override { }
};

// More than the loopback socket takes at once, so that most of it is still
// in the connection's buffer when the handler returns.
QByteArray largeBody()
{
    QByteArray body;
    body.reserve(1 << 20);
    for (int i = 0; body.size() < (1 << 20); ++i)
        body += QByteArray::number(i) + '\n';
    return body;
}

struct AnswerCase {
    const char* name;
    std::function<void(ScriptedServer&, HttpExchange&, const QByteArray&)> answer;
};

TEST(HttpServerBaseTest, AnAnswerArrivesWholeHoweverTheHandlerGivesIt)
{
    const QByteArray expected = largeBody();
    const std::vector<AnswerCase> cases {
        { "through the exchange, then the connection ended",
            [](ScriptedServer&, HttpExchange& exchange, const QByteArray& body) {
                exchange.reply(200, { { "Content-Type"_ba, "text/plain"_ba } }, body);
                exchange.socket()->disconnectFromHost();
            } },
        { "written on the socket by the handler, then the connection ended",
            [](ScriptedServer&, HttpExchange& exchange, const QByteArray& body) {
                exchange.socket()->write("HTTP/1.1 200 OK\r\nContent-Length: "_ba + QByteArray::number(body.size())
                    + "\r\nConnection: close\r\n\r\n"_ba + body);
                exchange.socket()->disconnectFromHost();
            } },
        { "through the responder taken for later",
            [](ScriptedServer& server, HttpExchange& exchange, const QByteArray& body) {
                server.held.push_back(std::make_unique<QHttpServerResponder>(exchange.takeResponder()));
                QTimer::singleShot(50, &server, [&server, body] {
                    server.held.back()->write(body, "text/plain"_ba, QHttpServerResponder::StatusCode::Ok);
                });
            } },
    };
    for (const AnswerCase& answerCase : cases) {
        SCOPED_TRACE(answerCase.name);
        ScriptedServer server;
        const quint16 port = server.openListener(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
        server.answer = [&](HttpExchange& exchange) { answerCase.answer(server, exchange, expected); };

        const HttpReply reply = RawHttp(port).send("GET", u"/big"_s);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.size(), expected.size());
        EXPECT_TRUE(reply.body == expected);
        EXPECT_EQ(server.withoutConnection, 0);
    }
}

// A kept-alive connection is found again for its next request, and the
// answers come in order.
TEST(HttpServerBaseTest, EachRequestOfAKeptAliveConnectionKnowsItsConnection)
{
    ScriptedServer server;
    const quint16 port = server.openListener(QHostAddress::LocalHost);
    ASSERT_NE(port, 0);
    int answered = 0;
    server.answer
        = [&](HttpExchange& exchange) { exchange.reply(200, {}, "answer "_ba + QByteArray::number(++answered)); };

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    const QByteArray request = "GET /one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"_ba;
    client.write(request + request + request);
    QByteArray received;
    EXPECT_TRUE(waitUntil(
        [&] {
            received += client.readAll();
            return received.count("answer ") == 3;
        },
        10000));
    EXPECT_LT(received.indexOf("answer 1"), received.indexOf("answer 2"));
    EXPECT_LT(received.indexOf("answer 2"), received.indexOf("answer 3"));
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.withoutConnection, 0);
}

} // namespace
} // namespace kestravin::test
