#pragma once

#include "AccountServer.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <utility>

// The replies the account server gives, shared by its routes and its
// connection handling: JSON answers and refusals, pages, and the headers a
// reply carries.
namespace kestravin::AccountReplies {

Q_DECLARE_LOGGING_CATEGORY(lcServer)

using Method = QHttpServerRequest::Method;
using Reply = AccountServer::Reply;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

QByteArray methodName(Method method);
Reply json(const QJsonObject& object, int status = 200);
Reply failure(int status, const QString& text, const QString& code = {});
Reply page(const QByteArray& html, int status = 200);
Reply badInput(const QString& detail);

// A body that is not empty must at least be a JSON object.
bool emptyOrObject(const QByteArray& body);

extern const QString listTooLarge;
extern const QString signedOut;

Headers pageHeaders(const Reply& reply);
// A reply written straight to its connection, for an answer given after the
// HTTP server has moved on from the request; the connection ends after it.
QByteArray closingReply(const Reply& reply, bool secure = false);
// Over https, browsers are told to come back only over https for a year.
std::pair<QByteArray, QByteArray> strictTransport();

} // namespace kestravin::AccountReplies
