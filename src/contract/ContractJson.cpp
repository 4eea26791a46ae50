/*
 * Reads typed values out of JSON objects for the contract's decoders under one set of rules, and
 * reports each failure through an optional error string. parseDocument turns bytes into a value
 * and rejects integer literals beyond 64 bits. requireObject then yields an object, and the
 * readers pull keys out of it. Every required reader first goes through presentValue, so a missing
 * key and a null key fail alike, and only then checks the JSON type. The optional readers read a
 * missing or null key as absent and hand anything else to the required reader, so a wrong type
 * still fails.
 */
#include "ContractJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin::ContractJson {

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

namespace {

// The first step of every required reader: an absent key and a key holding JSON null fail with
// different messages, and only a present, non-null value is copied into out.
bool presentValue(const QJsonObject& object, const QString& key, QJsonValue& out, QString* error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        setError(error, u"missing key \"%1\""_s.arg(key));
        return false;
    }
    if (it->isNull()) {
        setError(error, u"null value for key \"%1\""_s.arg(key));
        return false;
    }
    out = *it;
    return true;
}

QString wrongType(const QString& key, const QString& expected)
{
    return u"key \"%1\" is not %2"_s.arg(key, expected);
}

// The first integer literal of the JSON text (outside strings) that lies
// beyond the 64-bit range, if any. The parser reads such a literal as a double
// and gives no sign of it afterwards; -9223372036854775809 would then read as
// the smallest integer while its positive twin fails.
std::optional<QByteArrayView> integerOutOfRange(QByteArrayView text)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the escaped character, so an escaped quote does not close the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        // Bytes that cannot begin a number, such as the letters of true and null, punctuation or
        // whitespace, are passed over.
        if (c != '-' && !isDigit(c))
            continue;
        const qsizetype start = i;
        const bool negative = c == '-';
        qsizetype digitsStart = negative ? i + 1 : i;
        qsizetype end = digitsStart;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        i = end;
        // The scan goes on through fraction and exponent characters. If any follow the digits, the
        // literal is not an integer and is not range-checked.
        while (i < text.size()
            && (isDigit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' || text[i] == '+'
                || text[i] == '-'))
            ++i;
        const bool integer = i == end;
        // Steps back one because the for loop's ++i would otherwise skip the byte right after the
        // literal.
        --i;
        if (!integer)
            continue;
        // Leading zeros are dropped so that the length comparison below is fair; one digit is
        // always kept, so a lone 0 stays "0".
        while (digitsStart + 1 < end && text[digitsStart] == '0')
            ++digitsStart;
        const QByteArrayView digits = text.sliced(digitsStart, end - digitsStart);
        const QByteArrayView limit
            = negative ? QByteArrayView("9223372036854775808") : QByteArrayView("9223372036854775807");
        // Equal-length digit strings compare in numeric order. For example, -9223372036854775808
        // equals the negative limit and passes, while 9223372036854775808 is one above the
        // positive limit and is returned.
        if (digits.size() > limit.size() || (digits.size() == limit.size() && digits.compare(limit) > 0))
            return text.sliced(start, end - start);
    }
    return std::nullopt;
}

} // namespace

bool isWritableNumber(double number)
{
    // 2^63, the first magnitude that the writer prints as an integer literal
    // outside the 64-bit range.
    constexpr double limit = 9223372036854775808.0;
    // The strict comparison rejects -2^63 too, even though that value fits in a qint64.
    return std::isfinite(number) && std::fabs(number) < limit;
}

std::optional<qint64> integerValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double asDouble = value.toDouble();
    // NaN, the infinities and fractions fail here, before toInteger is asked; for example, 3.0
    // goes on and 3.5 stops.
    if (!std::isfinite(asDouble) || std::trunc(asDouble) != asDouble)
        return std::nullopt;
    // toInteger() answers its default for anything that is not an integer in
    // range; two different defaults tell that case apart from a real value.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    // A whole number beyond the qint64 range, such as 1e19, makes toInteger return each default in
    // turn (0, then 1), so the two answers differ.
    if (first != second)
        return std::nullopt;
    return first;
}

bool readBool(const QJsonObject& object, const QString& key, bool& out, QString* error)
{
    QJsonValue value;
    if (!presentValue(object, key, value, error))
        return false;
    if (!value.isBool()) {
        setError(error, wrongType(key, u"a Boolean"_s));
        return false;
    }
    out = value.toBool();
    return true;
}

bool readInteger(const QJsonObject& object, const QString& key, qint64& out, QString* error)
{
    QJsonValue value;
    if (!presentValue(object, key, value, error))
        return false;
    const auto integer = integerValue(value);
    if (!integer) {
        setError(error, wrongType(key, u"an integer"_s));
        return false;
    }
    out = *integer;
    return true;
}

bool readString(const QJsonObject& object, const QString& key, QString& out, QString* error)
{
    QJsonValue value;
    if (!presentValue(object, key, value, error))
        return false;
    if (!value.isString()) {
        setError(error, wrongType(key, u"a string"_s));
        return false;
    }
    out = value.toString();
    return true;
}

bool readStringList(const QJsonObject& object, const QString& key, QStringList& out, QString* error)
{
    QJsonValue value;
    if (!presentValue(object, key, value, error))
        return false;
    if (!value.isArray()) {
        setError(error, wrongType(key, u"an array"_s));
        return false;
    }
    const QJsonArray array = value.toArray();
    QStringList result;
    result.reserve(array.size());
    // The first element that is not a string fails the whole read, and out keeps its previous
    // contents.
    for (const QJsonValue& element : array) {
        if (!element.isString()) {
            setError(error, u"key \"%1\" holds a value that is not a string"_s.arg(key));
            return false;
        }
        result.append(element.toString());
    }
    // out is written only once every element has passed.
    out = std::move(result);
    return true;
}

bool readInstant(const QJsonObject& object, const QString& key, Instant& out, QString* error)
{
    QJsonValue value;
    if (!presentValue(object, key, value, error))
        return false;
    if (!value.isDouble()) {
        setError(error, wrongType(key, u"a number"_s));
        return false;
    }
    // Unlike readInteger, an instant may carry a fraction, as long as it stays inside the range.
    if (!isWritableNumber(value.toDouble())) {
        setError(error, u"key \"%1\" is outside the range of an instant"_s.arg(key));
        return false;
    }
    out = Instant(value.toDouble());
    return true;
}

bool readOptionalInteger(const QJsonObject& object, const QString& key, std::optional<qint64>& out, QString* error)
{
    const QJsonValue value = object.value(key);
    // A missing key and a null key both reset out and succeed. Any other value, even one of the
    // wrong type, goes through readInteger and can fail there.
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    qint64 integer = 0;
    if (!readInteger(object, key, integer, error))
        return false;
    out = integer;
    return true;
}

bool readOptionalInstant(const QJsonObject& object, const QString& key, std::optional<Instant>& out, QString* error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    // The same absent-or-present split as readOptionalInteger, with readInstant deciding the
    // present case.
    Instant instant;
    if (!readInstant(object, key, instant, error))
        return false;
    out = instant;
    return true;
}

bool parseDocument(const QByteArray& bytes, QJsonValue& out, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Syntax errors are reported first, so the range scan only runs over text the parser accepted,
    // whose strings and escapes are well formed.
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, parseError.errorString());
        return false;
    }
    // The parser has already accepted such a literal as a double. This second pass over the raw
    // bytes is the only place where it is caught.
    if (const std::optional<QByteArrayView> literal = integerOutOfRange(bytes)) {
        setError(error, u"the integer %1 is outside the 64-bit range"_s.arg(QString::fromLatin1(*literal)));
        return false;
    }
    // A top-level array stays an array; otherwise the document's object is taken.
    out = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    return true;
}

bool requireObject(const QJsonValue& value, const QString& typeName, QJsonObject& out, QString* error)
{
    if (!value.isObject()) {
        setError(error, u"%1 is not a JSON object"_s.arg(typeName));
        return false;
    }
    out = value.toObject();
    return true;
}

} // namespace kestravin::ContractJson
