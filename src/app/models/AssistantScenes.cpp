/*
 * Turns the assistant window's service state into plain decisions and display values, with no
 * widgets involved. `stage`, `resetsOnShow` and `closesItself` decide what the window shows and
 * when it clears or closes. The answer functions all run the `Answer` checks in one order: allowed
 * first, then a missing decision (a failure), then a clarify, and anything left is a refusal.
 * `countdown` builds the time texts through `TimeCopy`, and `glowFrame` gives the glow's scale and
 * opacity for each frame from the elapsed seconds.
 */
#include "app/models/AssistantScenes.h"

#include "app/models/TimeCopy.h"

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace kestravin::AssistantScenes {

Stage stage(bool busy, const QString& message)
{
    // A running request wins over any message, so the evaluating stage shows even while an earlier
    // answer's text is still set.
    if (busy) {
        return Stage::evaluating;
    }
    return message.isEmpty() ? Stage::form : Stage::answer;
}

bool focusActive(const FocusSignals& focus)
{
    // The extension's report counts only while the extension is enabled; the daemon's blocking or
    // the account's focus counts on its own.
    return focus.blocking || (focus.bridgeEnabled && focus.bridgeFocus) || focus.accountFocus;
}

bool resetsOnShow(bool visible, bool busy, const std::optional<QDateTime>& accessUntil, const QDateTime& now)
{
    // An access end equal to `now` already counts as over, so the reset happens at the exact end.
    return !visible && !busy && (!accessUntil || *accessUntil <= now);
}

bool closesItself(bool screenReader, bool lastWasLink, bool bridgeEnabled, bool bridgeConnected)
{
    // An undelivered link keeps the window open whatever the screen reader does; in every other
    // case only the screen reader decides.
    if (lastWasLink && bridgeEnabled && !bridgeConnected) {
        return false;
    }
    return !screenReader;
}

QString eyebrow(const Answer& answer)
{
    // An "allow" with no `accessUntil` is not allowed, so it falls past here and past the clarify
    // check and reads as a refusal.
    if (answer.allowed()) {
        return u"LIBERADO"_s;
    }
    if (!answer.decision) {
        return u"NÃO FOI POSSÍVEL"_s;
    }
    if (answer.clarifies()) {
        return u"A ORLA PRECISA DE MAIS CONTEXTO"_s;
    }
    return u"NÃO DESTA VEZ"_s;
}

std::optional<QString> headline(const Answer& answer)
{
    if (answer.allowed()) {
        return std::nullopt;
    }
    if (!answer.decision) {
        // No decision means a failure; `applyFailed` tells a computer that did not apply the allow
        // from a request that never arrived.
        return answer.applyFailed ? u"O computador não liberou a tempo."_s : u"O pedido não chegou à Orla."_s;
    }
    if (answer.clarifies()) {
        // The service's question becomes the headline, and `detail` then shows the person's own
        // request under it.
        return answer.message;
    }
    return u"Esse acesso fica para depois."_s;
}

QString detail(const Answer& answer, const QString& reason)
{
    if (answer.clarifies()) {
        return u"Seu pedido: “"_s + reason.trimmed() + u"”"_s;
    }
    return answer.message;
}

bool mascotLit(const Answer& answer)
{
    return answer.allowed() || answer.clarifies();
}

QList<Button> buttons(const Answer& answer, bool conversation)
{
    const Button change { u"Mudar o pedido"_s, false, Action::changeRequest };
    if (answer.clarifies()) {
        return { change, { u"Responder"_s, true, Action::reply } };
    }
    // On a failure, "Mudar o pedido" appears only after a clarifying turn; the prominent retry
    // button is always on the right.
    if (!answer.decision) {
        QList<Button> row;
        if (conversation) {
            row.append(change);
        }
        row.append({ u"Tentar de novo"_s, true, Action::retry });
        return row;
    }
    // Allows and refusals share this row; only the right button's title differs.
    return { { u"Fazer outro pedido"_s, false, Action::newRequest },
        { answer.allowed() ? u"OK"_s : u"Voltar ao foco"_s, true, Action::close } };
}

Countdown countdown(const QDateTime& until, const QDateTime& now, const std::optional<QString>& what, bool closesItself,
    const QTimeZone& zone)
{
    Countdown shown;
    // Negative once `until` has passed, which the check below turns into 0.
    const qint64 leftMs = now.msecsTo(until);
    // Rounded up: 0.2 s left still reads 0:01, the end itself reads 0:00.
    shown.remaining = leftMs > 0 ? (leftMs + 999) / 1000 : 0;
    const QString end = TimeCopy::untilTime(until, now, zone);
    if (shown.remaining < 1) {
        shown.time = u"0:00"_s;
        shown.line = u"O prazo acabou. O bloqueio voltou."_s;
        shown.accessibleText = u"O prazo acabou"_s;
        return shown;
    }
    shown.time = TimeCopy::countdown(shown.remaining);
    // With `what` "TikTok" and end text E, this reads "TikTok liberado até E. O resto continua
    // bloqueado."
    shown.line = what.value_or(u"O acesso"_s) + u" liberado até "_s + end + u". O resto continua bloqueado."_s;
    shown.accessibleText = u"Liberado até "_s + end;
    if (closesItself) {
        shown.closingNote = u"Esta janela fecha sozinha em instantes."_s;
        // The note is repeated in the accessible text so that it is also read out, not only shown.
        shown.accessibleText += u". "_s + *shown.closingNote;
    }
    return shown;
}

QString sentSummary(const QString& what, int minutes)
{
    // For "TikTok" and 10 this gives "TikTok · " followed by what `TimeCopy::length(10)` returns.
    return what + u" · "_s + TimeCopy::length(minutes);
}

GlowMode glowMode(const Answer& answer)
{
    // Refusals, clarifies and failures all get the dim glow; an answer never gives the breathing
    // mode.
    return answer.allowed() ? GlowMode::open : GlowMode::dim;
}

GlowFrame glowFrame(GlowMode mode, double seconds, double opened, bool reduceMotion)
{
    switch (mode) {
    case GlowMode::breathing: {
        if (reduceMotion) {
            return { 0.95, 0.55 };
        }
        // The wave runs from 0 to 1 over one `breathingPeriod`: at 0 s it is 0.5, so the scale is
        // 0.95; at 0.45 s it is 1, so the scale is 1.05; at its lowest the scale is 0.85. Reduced
        // motion holds the midpoint 0.95.
        const double wave = (std::sin(2 * std::numbers::pi * seconds / breathingPeriod) + 1) / 2;
        return { 0.85 + 0.2 * wave, 0.55 };
    }
    case GlowMode::open:
        // A linear blend from (0.6, 0.2) to (1.25, 0.75): an `opened` of 0.5 gives a scale of
        // 0.925 and an opacity of 0.475.
        return { 0.6 + (1.25 - 0.6) * opened, 0.2 + (0.75 - 0.2) * opened };
    case GlowMode::dim:
        break;
    }
    // The dim glow's fixed frame, also returned for any value outside the switch.
    return { 0.7, 0.12 };
}

bool glowAnimates(GlowMode mode, bool reduceMotion)
{
    // The open glow moves only as the caller advances `opened`, so it does not count as animating.
    return mode == GlowMode::breathing && !reduceMotion;
}

} // namespace kestravin::AssistantScenes
