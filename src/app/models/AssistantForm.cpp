/*
 * Pure helpers for the assistant's request form. They decide which request kinds are offered and
 * shown, which platform a kind stands for, when a request or a reply can be sent, and what text
 * the form shows. platformOf maps a kind to a platform: the link kind to "youtube", the site kind
 * to the chosen root, and any other kind to itself. adopt goes the other way, choosing a kind for
 * a platform selected elsewhere. target packages the fields for sending, and replyLimits, canReply
 * and replyWarning bound a follow-up reply by the length of the joined conversation.
 */
#include "app/models/AssistantForm.h"

#include "app/models/BrowserBridgePolicy.h"
#include "app/models/SiteCatalog.h"
#include "app/models/TimeCopy.h"

using namespace Qt::StringLiterals;

namespace kestravin::AssistantForm {

QStringList kinds(bool linksOffered, const QStringList& roots)
{
    // The order matters because shownKind falls back to the first entry. For example, with links
    // not offered and no roots the list is just [tiktokKind]. With links and roots it is [link,
    // tiktok, site].
    QStringList offered = linksOffered ? QStringList { linkKind, tiktokKind } : QStringList { tiktokKind };
    if (!roots.isEmpty()) {
        offered.append(siteKind);
    }
    return offered;
}

QString chipLabel(const QString& kind)
{
    if (kind == linkKind) {
        return u"Um vídeo ou tweet"_s;
    }
    if (kind == siteKind) {
        return u"Outro site"_s;
    }
    // Any kind not matched above, including tiktokKind, gets the "TikTok" label.
    if (kind == u"youtube"_s) {
        return u"YouTube"_s;
    }
    if (kind == u"x"_s) {
        return u"X"_s;
    }
    return u"TikTok"_s;
}

QString minutesLabel(int minutes)
{
    return TimeCopy::length(minutes);
}

QString currentSite(const QStringList& roots, const QString& siteChoice)
{
    // A choice no longer among the roots falls back to the first root. With no roots, QList::value
    // gives an empty string.
    if (roots.contains(siteChoice)) {
        return siteChoice;
    }
    return roots.value(0);
}

QString shownKind(const QStringList& kinds, const QString& currentKind)
{
    return kinds.contains(currentKind) ? currentKind : kinds.value(0);
}

QString platformOf(const QString& kind, const QString& currentSite)
{
    if (kind == linkKind) {
        return u"youtube"_s;
    }
    if (kind == siteKind) {
        return currentSite;
    }
    return kind;
}

Adoption adopt(const QString& platform, const QStringList& kinds, const QStringList& roots, const QString& siteChoice,
    const QString& selectedPlatform)
{
    Adoption adoption;
    QString choice = siteChoice;
    // A root match wins over a kind match. "youtube" or "x" without a kind of their own are taken
    // by the link kind when it is offered. Anything else falls back to the first kind, or to empty
    // when none is offered.
    if (roots.contains(platform)) {
        adoption.currentKind = siteKind;
        adoption.siteChoice = platform;
        choice = platform;
    } else if (kinds.contains(platform)) {
        adoption.currentKind = platform;
    } else if ((platform == u"youtube"_s || platform == u"x"_s) && kinds.contains(linkKind)) {
        adoption.currentKind = linkKind;
    } else {
        adoption.currentKind = kinds.value(0);
    }
    // Publishing only a change keeps the service's echo of this write from
    // adopting again.
    const QString publish = platformOf(adoption.currentKind, currentSite(roots, choice));
    // For example, adopting "x" when only the link kind fits publishes "youtube", because
    // platformOf maps the link kind to it. Adopting "x" again is then not a change.
    if (publish != selectedPlatform) {
        adoption.selectedPlatform = publish;
    }
    return adoption;
}

qsizetype trimmedCharacters(const QString& text)
{
    return BrowserBridgePolicy::characterCount(text.trimmed());
}

bool isXAuthorizationLink(const Fields& fields)
{
    return fields.kind == linkKind
        && BrowserBridgePolicy::isXAuthorization(BrowserBridgePolicy::normalized(fields.url));
}

bool canSend(const Fields& fields, const LinkRoute& route, bool busy)
{
    // The reason needs at least 8 characters once leading and trailing whitespace is trimmed.
    // Nothing can be sent while busy.
    if (busy || trimmedCharacters(fields.reason) < 8) {
        return false;
    }
    if (fields.kind != linkKind) {
        return true;
    }
    const QString link = BrowserBridgePolicy::normalized(fields.url);
    // A link request also needs a usable route and a non-empty normalized link for which the
    // policy reports no problem. Other kinds need only the reason.
    return route.usable() && !link.isEmpty() && !BrowserBridgePolicy::problem(link);
}

QString hint(const Fields& fields, bool extensionConnected)
{
    const QString minutes = QString::number(xAuthorizationMinutes);
    if (fields.kind == linkKind) {
        // An X authorization link always gets the fixed xAuthorizationMinutes, whatever the person
        // picked. The hint states that length.
        if (isXAuthorizationLink(fields)) {
            return extensionConnected ? u"Abre só a página de autorização e o login do X, por "_s + minutes
                    + u" minutos. O feed continua bloqueado."_s
                                      : u"A Orla avalia a autorização. Se aprovar, o X abre neste computador por "_s
                    + minutes + u" minutos e a página de autorização abre no navegador."_s;
        }
        return extensionConnected ? u"Só este link abre, na aba da extensão, até o prazo. O resto continua bloqueado."_s
                                  : u"A Orla avalia só este link. Se aprovar, o site abre neste computador até o "
                                    u"prazo. Recarregue a página se ela "
                                    u"não voltar sozinha."_s;
    }
    if (fields.kind == siteKind) {
        return u"Libera "_s + fields.currentSite
            + u" inteiro neste computador e no navegador até o prazo, inclusive para entrar com a sua conta."_s;
    }
    return u"Libera o site inteiro neste computador até o prazo. Para um vídeo do YouTube ou um tweet, escolha “Um "
           u"vídeo "
           u"ou tweet”."_s;
}

QString xAuthorizationDuration()
{
    return QString::number(xAuthorizationMinutes) + u" min, o tempo de autorizar o app."_s;
}

Target target(const Fields& fields)
{
    Target sent;
    sent.link = fields.kind == linkKind;
    sent.url = BrowserBridgePolicy::normalized(fields.url);
    const bool authorization = sent.link && BrowserBridgePolicy::isXAuthorization(sent.url);
    sent.platform = platformOf(fields.kind, fields.currentSite);
    // For an authorization link the person's chosen minutes are replaced. target and the hint give
    // the same length.
    sent.minutes = authorization ? xAuthorizationMinutes : fields.minutes;
    if (authorization) {
        sent.what = u"A autorização no X"_s;
    } else if (sent.link) {
        sent.what = u"Um vídeo ou tweet"_s;
    } else if (fields.kind == siteKind) {
        sent.what = fields.currentSite;
    } else {
        sent.what = u"TikTok"_s;
    }
    // `original` keeps the reason as typed, untrimmed, even though the length checks trim it.
    sent.original = fields.reason;
    return sent;
}

ReplyLimits replyLimits(const std::function<QString(const QString& answer)>& joinedWith, const QString& reply)
{
    ReplyLimits limits;
    // `fits` checks the conversation with this reply added. `full` checks it with an empty answer,
    // meaning it is already over conversationLimit and no shorter reply can help. replyWarning
    // picks its text from these two.
    limits.fits = joinedWith(reply).size() <= conversationLimit;
    limits.full = joinedWith(QString()).size() > conversationLimit;
    return limits;
}

bool canReply(const QString& reply, const ReplyLimits& limits, bool busy, bool hasTarget)
{
    // A reply needs at least 2 characters after trimming.
    return trimmedCharacters(reply) >= 2 && limits.fits && !busy && hasTarget;
}

std::optional<QString> replyWarning(const ReplyLimits& limits)
{
    if (limits.fits) {
        return std::nullopt;
    }
    return limits.full ? u"A conversa ficou longa. Mude o pedido e conte tudo de uma vez."_s
                       : u"Resposta longa demais. Resuma em poucas palavras."_s;
}

SiteTileItem siteItem(const QString& host)
{
    // A host known to the catalog uses its catalog entry. Any other host gets a plain tile that
    // uses the host for its text fields.
    if (const auto entry = SiteCatalog::entry(host)) {
        return SiteTileItem::fromEntry(*entry, true);
    }
    return SiteTileItem { host, host, u"Site adicionado"_s, host, std::nullopt, { host }, true, false };
}

} // namespace kestravin::AssistantForm
