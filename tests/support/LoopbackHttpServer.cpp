/*
 * Implements the scripted loopback HTTP peer. handle() stores each request with its method, path,
 * lower-cased headers and body. It then answers at once, either with the page callback's HTML or
 * with an empty body, using the current status. When holding is on, the responder is kept in
 * m_held instead, and releaseHeld() answers it later. The listening port comes from openListener
 * on the loopback address.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QHttpServerRequest>

using namespace Qt::StringLiterals;

namespace kestravin::test {
namespace {

// Any method other than these five is recorded as "OTHER".
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return u"GET"_s;
    case QHttpServerRequest::Method::Post:
        return u"POST"_s;
    case QHttpServerRequest::Method::Put:
        return u"PUT"_s;
    case QHttpServerRequest::Method::Delete:
        return u"DELETE"_s;
    case QHttpServerRequest::Method::Head:
        return u"HEAD"_s;
    default:
        return u"OTHER"_s;
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    m_port = openListener(QHostAddress::LocalHost);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(m_port));
}

void LoopbackHttpServer::releaseHeld()
{
    // Held requests get the status in force at release time, not at arrival, and no body even when
    // a page is set.
    for (auto& responder : m_held) {
        responder->write(QHttpServerResponder::StatusCode(m_status));
    }
    m_held.clear();
}

bool LoopbackHttpServer::handle(const QHttpServerRequest& request, HttpExchange& exchange)
{
    Request recorded { methodName(request.method()), request.url().path(), {}, request.body() };
    for (const auto& [name, value] : headerList(request)) {
        // Lower-cased so that lookups do not depend on the client's spelling; a repeated header
        // keeps only its last value, because insert replaces.
        recorded.headers.insert(name.toLower(), value);
    }
    m_requests.push_back(std::move(recorded));
    // The responder is moved out of the exchange so that it can outlive this call while it sits in
    // m_held.
    auto responder = std::make_unique<QHttpServerResponder>(exchange.takeResponder());
    if (m_hold) {
        m_held.push_back(std::move(responder));
    } else if (m_page) {
        // The page callback receives the request that was just recorded.
        responder->write(m_page(m_requests.back()), "text/html", QHttpServerResponder::StatusCode(m_status));
    } else {
        responder->write(QHttpServerResponder::StatusCode(m_status));
    }
    // Emitted after the request is answered or held, so a test that waits on it already finds the
    // request in requests().
    Q_EMIT requestReceived();
    return true;
}

void LoopbackHttpServer::handleMissing(const QHttpServerRequest&, HttpExchange&)
{
}

} // namespace kestravin::test
