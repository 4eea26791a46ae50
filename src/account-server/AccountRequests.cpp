/*
 * Turns client request bodies into typed request records, refusing anything unusable. JSON bodies
 * go through parseObject and then the per-key readers (readToken, readMinutes, and the
 * ContractJson and AccountJson readers). Each reader writes its reason through the shared error
 * pointer and stops at the first failure, and the parser then returns nullopt. Form posts go
 * through formFields, which returns a lookup closure over the decoded fields. The text checks
 * characters, isSiteRoot, personName and emailAddress are used by the parsers and by other
 * callers, and no state is kept between calls apart from the static pattern.
 */
#include "AccountRequests.h"

#include "app/models/AccountJson.h"
#include "app/models/BrowserBridgePolicy.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace kestravin::AccountRequests {

namespace Json = ContractJson;

namespace {

// Both steps must pass: a body that parses as an array or a scalar fails in requireObject, and
// "body" names it in the error.
bool parseObject(const QByteArray& body, QJsonObject& out, QString* error)
{
    QJsonValue value;
    return Json::parseDocument(body, value, error) && Json::requireObject(value, u"body"_s, out, error);
}

// Beyond being a string, the value must be non-empty and at most identifierMaximum (200) UTF-16
// units; an empty string is refused here even though readString accepted it.
bool readToken(const QJsonObject& object, const QString& key, QString& out, QString* error)
{
    if (!Json::readString(object, key, out, error))
        return false;
    if (out.isEmpty() || out.size() > identifierMaximum) {
        Json::setError(error, u"key \"%1\" has no usable value"_s.arg(key));
        return false;
    }
    return true;
}

// The key is always "minutes", and the range 1..maximum is inclusive: a focus may last up to 1440
// minutes and an exception up to 30, so 0, or 31 for an exception, is refused.
bool readMinutes(const QJsonObject& object, qint64 maximum, qint64& out, QString* error)
{
    if (!Json::readInteger(object, u"minutes"_s, out, error))
        return false;
    if (out < 1 || out > maximum) {
        Json::setError(error, u"minutes must lie in 1...%1"_s.arg(maximum));
        return false;
    }
    return true;
}

// Only the Cc category counts, such as newline, tab or NUL; other invisible characters pass.
bool hasControl(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

// Each call to toNextBoundary moves to the end of one grapheme, so "e" followed by a combining
// accent counts 1, "ab" counts 2, and an empty string counts 0.
int characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The pattern needs at least two labels: "example.com" passes, while "localhost", "Example.com"
// and "example.com/" fail; the 253 limit counts UTF-16 units.
bool isSiteRoot(const QString& text)
{
    static const QRegularExpression pattern(u"^[a-z0-9-]+(\\.[a-z0-9-]+)+$"_s);
    return text.size() <= 253 && pattern.match(text).hasMatch();
}

// The checks run on the trimmed text, so surrounding spaces neither count toward the 80 graphemes
// nor make a blank name usable.
std::optional<QString> personName(const QString& text)
{
    const QString name = text.trimmed();
    if (name.isEmpty() || characters(name) > 80 || hasControl(name))
        return std::nullopt;
    return name;
}

std::optional<Refresh> refresh(const QByteArray& body, QString* error)
{
    QJsonObject object;
    Refresh request;
    if (!parseObject(body, object, error) || !readToken(object, u"refreshToken"_s, request.refreshToken, error))
        return std::nullopt;
    return request;
}

std::optional<Poll> poll(const QByteArray& body, QString* error)
{
    QJsonObject object;
    Poll request;
    if (!parseObject(body, object, error) || !readToken(object, u"secret"_s, request.secret, error))
        return std::nullopt;
    return request;
}

// A body of only whitespace starts a link without a setup code. The "setup" key is optional, but
// when present it must be a usable token.
std::optional<Begin> begin(const QByteArray& body, QString* error)
{
    Begin request;
    if (body.trimmed().isEmpty())
        return request;
    QJsonObject object;
    if (!parseObject(body, object, error))
        return std::nullopt;
    if (object.contains(u"setup"_s)) {
        // As a person may have typed it; upper case may lengthen it.
        if (!readToken(object, u"setup"_s, request.setup, error))
            return std::nullopt;
        request.setup = request.setup.trimmed().toUpper();
        // readToken checked the raw text, so the length is checked again after trimming and
        // upper-casing.
        if (request.setup.size() > identifierMaximum) {
            Json::setError(error, u"key \"setup\" has no usable value"_s);
            return std::nullopt;
        }
    }
    return request;
}

std::optional<FocusStart> focusStart(const QByteArray& body, QString* error)
{
    QJsonObject object;
    FocusStart request;
    if (!parseObject(body, object, error) || !readMinutes(object, focusMinutesMaximum, request.minutes, error))
        return std::nullopt;
    return request;
}

// Both keys are required: a settings record without its revision is refused.
std::optional<SettingsUpdate> settingsUpdate(const QByteArray& body, QString* error)
{
    QJsonObject object;
    SettingsUpdate request;
    if (!parseObject(body, object, error) || !AccountJson::readRecord(object, u"settings"_s, request.settings, error)
        || !Json::readInteger(object, u"revision"_s, request.revision, error))
        return std::nullopt;
    return request;
}

std::optional<Missions> missions(const QByteArray& body, QString* error)
{
    QJsonObject object;
    Missions request;
    if (!parseObject(body, object, error)
        || !AccountJson::readRecordList(object, u"missions"_s, request.missions, error))
        return std::nullopt;
    // The list is validated only after it has been read whole, and one bad mission refuses the
    // entire request.
    for (const AccountMission& mission : request.missions) {
        if (mission.kind.isEmpty() || mission.kind.size() > identifierMaximum || mission.target < 0) {
            Json::setError(error, u"a mission has no usable kind or target"_s);
            return std::nullopt;
        }
    }
    return request;
}

std::optional<FolgaEarn> folgaEarn(const QByteArray& body, QString* error)
{
    QJsonObject object;
    FolgaEarn request;
    if (!parseObject(body, object, error) || !AccountJson::readRecord(object, u"mission"_s, request.mission, error))
        return std::nullopt;
    return request;
}

// The reason, minutes and focusId are required in every mode and are read before the mode is
// known; only then does the presence of "url" choose link mode.
std::optional<Decide> decide(const QByteArray& body, QString* error)
{
    QJsonObject object;
    if (!parseObject(body, object, error))
        return std::nullopt;
    Decide request;
    if (!Json::readString(object, u"reason"_s, request.reason, error)
        || !readMinutes(object, exceptionMinutesMaximum, request.minutes, error)
        || !readToken(object, u"focusId"_s, request.focusId, error))
        return std::nullopt;
    // The reason is trimmed before counting so that padding cannot reach the minimum: "  ok  "
    // counts 2 and is refused.
    const int length = characters(request.reason.trimmed());
    if (length < reasonMinimum || length > reasonMaximum) {
        Json::setError(error, u"the reason must have 8 to 1500 characters"_s);
        return std::nullopt;
    }

    // In link mode the stored url is the canonical one returned by BrowserBridgePolicy::target,
    // not the text sent. appId, appName and requestId stay empty, and focusEnd stays unset.
    if (!AccountJson::isAbsent(object, u"url"_s)) {
        if (!AccountJson::isAbsent(object, u"mode"_s)) {
            Json::setError(error, u"a request names either a link or a mode"_s);
            return std::nullopt;
        }
        QString url;
        if (!Json::readString(object, u"url"_s, url, error))
            return std::nullopt;
        const auto target = BrowserBridgePolicy::target(url);
        if (!target) {
            Json::setError(error, u"the link is not a video or a post"_s);
            return std::nullopt;
        }
        request.mode = Decide::Mode::link;
        request.url = target->url;
        request.platform = target->platform;
        return request;
    }

    QString mode;
    double focusEnd = 0;
    // All five keys are read before the mode is compared, so a missing appId is reported even when
    // the mode is also wrong.
    if (!Json::readString(object, u"mode"_s, mode, error) || !readToken(object, u"appId"_s, request.appId, error)
        || !Json::readString(object, u"appName"_s, request.appName, error)
        || !readToken(object, u"requestId"_s, request.requestId, error)
        || !AccountJson::readNumber(object, u"focusEnd"_s, focusEnd, error))
        return std::nullopt;
    request.focusEnd = focusEnd;
    if (mode == u"app"_s) {
        request.mode = Decide::Mode::app;
        // An app request that also carries a site is refused instead of being read as a site
        // request.
        if (!AccountJson::isAbsent(object, u"site"_s)) {
            Json::setError(error, u"a platform request names no site"_s);
            return std::nullopt;
        }
        return request;
    }
    if (mode != u"site"_s) {
        Json::setError(error, u"mode must be \"app\" or \"site\""_s);
        return std::nullopt;
    }
    request.mode = Decide::Mode::site;
    if (!Json::readString(object, u"site"_s, request.site, error))
        return std::nullopt;
    // The site is not normalized here, so it must already be in lower-case root form.
    if (!isSiteRoot(request.site)) {
        Json::setError(error, u"the site is not a root domain"_s);
        return std::nullopt;
    }
    return request;
}

namespace {

// The fields of a form post (application/x-www-form-urlencoded); a field sent
// twice reads as absent.
std::function<std::optional<QString>(const QString&)> formFields(const QByteArray& body)
{
    // Form encoding writes spaces as "+", which QUrlQuery leaves alone.
    QByteArray text = body;
    // The plus signs are replaced before decoding, so a plus sent as %2B survives: "a+b%2Bc" reads
    // as "a b+c".
    text.replace('+', ' ');
    // The shared pointer lets the returned closure own the query after this function returns, and
    // keeps the closure copyable for std::function.
    auto query = std::make_shared<QUrlQuery>(QString::fromUtf8(text));
    return [query](const QString& key) {
        const QStringList values = query->allQueryItemValues(key, QUrl::FullyDecoded);
        // No value or two or more values give nullopt: "email=a&email=b" reads as if the email
        // were missing.
        return values.size() == 1 ? std::optional(values.front()) : std::nullopt;
    };
}

} // namespace

std::optional<QString> emailAddress(const QString& text)
{
    // The address is normalized before it is checked, so what is returned is the trimmed,
    // lower-cased form.
    const QString email = text.trimmed().toLower();
    const qsizetype at = email.indexOf(u'@');
    // For example, "@x" fails because "@" is first, "a@" fails because it is last, "a@b@c" fails
    // because it has two, and "a@b" passes; no dot is needed after the "@".
    if (email.size() > 254 || at <= 0 || at != email.lastIndexOf(u'@') || at == email.size() - 1 || hasControl(email)
        || std::any_of(email.cbegin(), email.cend(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    return email;
}

std::optional<SignInForm> signInForm(const QByteArray& body, QString* error)
{
    const auto field = formFields(body);
    const auto email = field(u"email"_s);
    const auto passphrase = field(u"passphrase"_s);
    // Here the e-mail is only limited in length, not checked by emailAddress. Missing and overlong
    // fields get the same reason.
    if (!email || !passphrase || email->size() > 1000 || passphrase->size() > passphraseMaximum) {
        Json::setError(error, u"the form misses its e-mail or passphrase"_s);
        return std::nullopt;
    }
    return SignInForm { *email, *passphrase };
}

std::optional<PassphraseForm> passphraseForm(const QByteArray& body, QString* error)
{
    const auto field = formFields(body);
    const auto current = field(u"current"_s);
    const auto passphrase = field(u"passphrase"_s);
    const auto again = field(u"passphrase2"_s);
    // All three fields are required and limited in length; whether the two new ones match and meet
    // passphraseMinimum is not checked here.
    if (!current || !passphrase || !again || current->size() > passphraseMaximum
        || passphrase->size() > passphraseMaximum || again->size() > passphraseMaximum) {
        Json::setError(error, u"the form misses a passphrase"_s);
        return std::nullopt;
    }
    return PassphraseForm { *current, *passphrase, *again };
}

std::optional<qint64> deviceForm(const QByteArray& body)
{
    const auto device = formFields(body)(u"device"_s);
    bool ok = false;
    // At most 20 characters are parsed as an integer, and only a positive value is kept: "0", "-3"
    // and "12a" all give nullopt.
    const qint64 id = device && device->size() <= 20 ? device->toLongLong(&ok) : 0;
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<LinkForm> linkForm(const QByteArray& body, QString* error)
{
    const auto field = formFields(body);
    const auto code = field(u"code"_s);
    const auto token = field(u"token"_s);
    const auto action = field(u"action"_s);
    // Only "open" may come without a token, while confirm and cancel need one. A missing action
    // compares unequal to "open" and is then refused by the check on the action itself.
    const bool open = action == u"open"_s;
    if (!code || (!token && !open) || !action || code->size() > identifierMaximum
        || token.value_or(QString()).size() > identifierMaximum) {
        Json::setError(error, u"the form misses its code, token or action"_s);
        return std::nullopt;
    }
    LinkForm form;
    form.code = *code;
    form.token = token.value_or(QString());
    if (open) {
        form.action = LinkForm::Action::open;
    } else if (*action == u"confirm"_s) {
        form.action = LinkForm::Action::confirm;
    } else if (*action == u"cancel"_s) {
        form.action = LinkForm::Action::cancel;
    } else {
        Json::setError(error, u"unknown action"_s);
        return std::nullopt;
    }
    // Optional fields read as empty when absent or sent twice, and each one is then limited in
    // length.
    form.name = field(u"name"_s).value_or(QString());
    form.install = field(u"install"_s).value_or(QString());
    form.email = field(u"email"_s).value_or(QString());
    form.passphrase = field(u"passphrase"_s).value_or(QString());
    form.passphraseAgain = field(u"passphrase2"_s).value_or(QString());
    form.setup = field(u"setup"_s).value_or(QString());
    form.key = field(u"key"_s).value_or(QString());
    if (form.key.size() > identifierMaximum || form.name.size() > 1000 || form.install.size() > identifierMaximum
        || form.email.size() > 1000 || form.setup.size() > identifierMaximum
        || form.passphrase.size() > passphraseMaximum || form.passphraseAgain.size() > passphraseMaximum) {
        Json::setError(error, u"a field is too long"_s);
        return std::nullopt;
    }
    return form;
}

} // namespace kestravin::AccountRequests
