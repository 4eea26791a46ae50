#include "DecideRules.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin::DecideRules {

Decision decide(const Input& input)
{
    // The screen's title already says that the access waits: the reason
    // says for what, and why.
    const QString what = input.subject.isEmpty() ? u"o pedido"_s : input.subject;
    if (input.focusEndMs - input.nowMs < closingMarginMs)
        return { u"deny"_s, u"O foco termina em menos de um minuto; %1 espera até lá."_s.arg(what), std::nullopt, 0 };

    if (input.allowedMinutes + input.minutes > focusBudgetMinutes) {
        const qint64 left = std::max<qint64>(0, focusBudgetMinutes - input.allowedMinutes);
        // The minutes asked for are named as minutes, so that "os 10
        // pedidos" is never read as ten requests; one minute left is one.
        const QString reason = left == 0
            ? u"Você já usou os %1 minutos de exceções deste foco; %2 espera o fim dele."_s.arg(focusBudgetMinutes)
                  .arg(what)
            : u"%1 %2 dos %3 minutos de exceções deste foco, menos que os %4 minutos pedidos para %5."_s
                  .arg(left == 1 ? u"Resta"_s : u"Restam"_s)
                  .arg(left)
                  .arg(focusBudgetMinutes)
                  .arg(input.minutes)
                  .arg(what);
        return { u"deny"_s, reason, std::nullopt, 0 };
    }

    if (input.reasonCharacters < shortReasonCharacters && !input.clarified) {
        return { u"clarify"_s, u"O que você precisa fazer nesse tempo, e por que não dá para esperar o fim do foco?"_s,
            std::nullopt, 0 };
    }

    const qint64 end = std::min(input.nowMs + input.minutes * 60 * 1000, input.focusEndMs);
    const qint64 granted = (end - input.nowMs + 59999) / 60000;
    return { u"allow"_s, u"Combinado: %1 min para isso. Depois, de volta ao foco."_s.arg(granted), end, granted };
}

QString subject(const AccountRequests::Decide& request)
{
    using Mode = AccountRequests::Decide::Mode;
    switch (request.mode) {
    case Mode::site:
        return request.site;
    case Mode::link:
        if (request.platform == u"youtube"_s)
            return u"este link do YouTube"_s;
        if (request.platform == u"x"_s)
            return u"este link do X"_s;
        return u"este link"_s;
    case Mode::app: {
        // A name past a line's length is not repeated back.
        const QString name = request.appName.trimmed().isEmpty() ? request.appId : request.appName.trimmed();
        return name.isEmpty() || name.size() > 60 ? u"esse app"_s : name;
    }
    }
    return {};
}

} // namespace kestravin::DecideRules
