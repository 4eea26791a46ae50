/*
 * Reads single fields of account API JSON objects and writes objects as compact text for request
 * bodies. The optional readers treat a missing or null key as absent and reset their output. A
 * value that is present must pass the same checks as a required one, and failures are reported
 * through ContractJson's error setter.
 */
#include "app/models/AccountJson.h"

#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin::AccountJson {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isAbsent(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // QJsonObject::value gives Undefined for a key that is not there, so this one test covers both
    // missing and null.
    return value.isUndefined() || value.isNull();
}

bool readNumber(const QJsonObject& object, const QString& key, double& out, QString* error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        ContractJson::setError(error, u"missing key \"%1\""_s.arg(key));
        return false;
    }
    // Every JSON number counts as a double to Qt, so this rejects strings, booleans, arrays and
    // objects, plus any non-finite value.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        ContractJson::setError(error, u"key \"%1\" is not a number"_s.arg(key));
        return false;
    }
    if (!ContractJson::isWritableNumber(value.toDouble())) {
        ContractJson::setError(error, u"key \"%1\" is outside the 64-bit range"_s.arg(key));
        return false;
    }
    // `out` is written only on success, so a rejected value leaves the caller's previous value as
    // it was.
    out = value.toDouble();
    return true;
}

bool readOptionalNumber(const QJsonObject& object, const QString& key, std::optional<double>& out, QString* error)
{
    if (isAbsent(object, key)) {
        out.reset();
        return true;
    }
    // A local is used so that `out` keeps its old contents when a present value is rejected.
    double number = 0;
    if (!readNumber(object, key, number, error))
        return false;
    out = number;
    return true;
}

bool readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out, QString* error)
{
    if (isAbsent(object, key)) {
        out.reset();
        return true;
    }
    QString text;
    if (!ContractJson::readString(object, key, text, error))
        return false;
    out = std::move(text);
    return true;
}

} // namespace kestravin::AccountJson
