/*
 * Shared helpers for the account store. run prepares a statement, binds values in order and
 * executes it, turning any driver error into AccountStore::Failure. compact writes JSON with no
 * whitespace. The token helpers make random secrets and their SHA-256 hex digests, and the time
 * helpers turn epoch milliseconds into calendar days of a given zone.
 */
#include "AccountStoreSql.h"

#include "AccountStore.h"
#include "app/models/InternetDateTime.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QVariant>

#include <array>

using namespace Qt::StringLiterals;

namespace kestravin::accountsql {

QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    // A prepare or exec error carries the driver's message text. The returned query sits before
    // its first row, so callers call next() before reading.
    if (!query.prepare(sql))
        throw AccountStore::Failure(query.lastError().text().toStdString());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw AccountStore::Failure(query.lastError().text().toStdString());
    return query;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString randomToken()
{
    std::array<quint32, 8> words {};
    // Eight 32-bit words fill 32 bytes, which unpadded base64url writes as 43 characters.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString digest(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool sameToken(const QString& a, const QString& b)
{
    // Compares digests so that the time taken says nothing about the token.
    return digest(a) == digest(b);
}

QString isoInstant(qint64 ms)
{
    return InternetDateTime::format(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
}

QString dayKey(qint64 ms, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).date().toString(u"yyyy-MM-dd"_s);
}

qint64 startOfDay(qint64 ms, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).date().startOfDay(zone).toMSecsSinceEpoch();
}

qint64 endOfWeek(qint64 ms, const QTimeZone& zone)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms, zone).date();
    // dayOfWeek runs from Monday 1 to Sunday 7, so 8 minus it steps to the next Monday: a
    // Wednesday adds 5 and a Sunday adds 1. The start of that Monday is the instant the Sunday
    // ends.
    return day.addDays(8 - day.dayOfWeek()).startOfDay(zone).toMSecsSinceEpoch();
}

} // namespace kestravin::accountsql
