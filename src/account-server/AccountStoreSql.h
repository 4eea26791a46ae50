#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTimeZone>
#include <QVariantList>

// The small pieces the account store's parts share: running a statement,
// compact JSON, tokens and their digests, and days in a zone.
namespace kestravin::accountsql {

// Prepares and runs `sql` with `values` bound in order; a failure throws
// AccountStore::Failure, so the transaction around it rolls back.
QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

QByteArray compact(const QJsonObject& object);
QByteArray compact(const QJsonArray& array);

// 256 random bits from the system's source, as unpadded base64url.
QString randomToken();
QString digest(const QString& token);
bool sameToken(const QString& a, const QString& b);

QString isoInstant(qint64 ms);
QString dayKey(qint64 ms, const QTimeZone& zone);
qint64 startOfDay(qint64 ms, const QTimeZone& zone);
// Folgas stay valid until the end of the Sunday of the week they were earned in.
qint64 endOfWeek(qint64 ms, const QTimeZone& zone);

} // namespace kestravin::accountsql
