/*
 * Builds the account service's HTML pages as UTF-8 bytes. Each public function assembles a body
 * fragment and passes it, with a title, to document, which wraps it in one shared skeleton
 * carrying inline light and dark styles. Every outside value — codes, tokens, install ids, names,
 * e-mails, messages and device labels — goes through escaped before it is placed in text or in a
 * double-quoted attribute; the fixed Portuguese text is inserted as it is. confirmation chooses
 * its fields from LinkPage::Ask and setupGiven. account lists sessions ended by token reuse and
 * the linked devices, with forms that post to /web/ paths, and prints times through when in the
 * caller's zone.
 */
#include "AccountPages.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace kestravin::AccountPages {

namespace {

QString escaped(const QString& text)
{
    // toHtmlEscaped turns <, >, & and " into entities, so the result is valid both as text and
    // inside double-quoted attributes; for example, a"<b becomes a&quot;&lt;b.
    return text.toHtmlEscaped();
}

QByteArray document(const QString& title, const QString& body)
{
    // The title is escaped here, but the body is inserted unchanged, so each caller must escape
    // its own outside values. The two-argument arg fills %1 and %2 in a single pass, so a "%1"
    // inside a title or a name is not substituted again.
    const QString html = uR"(<!DOCTYPE html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%1</title>
<style>
body { font-family: system-ui, sans-serif; background: #fbfaf8; color: #1c1b19; margin: 0; }
main { max-width: 32rem; margin: 4rem auto; padding: 0 1.5rem; }
h1 { font-size: 1.6rem; }
.code { font: 600 2.2rem ui-monospace, monospace; letter-spacing: 0.15em; margin: 1rem 0; }
label { display: block; margin: 1rem 0 0.3rem; font-weight: 600; }
input[type=text], input[type=email], input[type=password] { font-size: 1rem; padding: 0.5rem; width: 100%; box-sizing: border-box; }
button { font-size: 1rem; padding: 0.6rem 1.2rem; margin: 1.2rem 0.6rem 0 0; border-radius: 0.5rem;
  border: 1px solid #8a7f6b; background: #fff; color: inherit; }
button.primary { background: #b17a20; border-color: #b17a20; color: #fff; }
:focus-visible { outline: 3px solid #1a5fb4; outline-offset: 2px; }
.problem { color: #a51d2d; font-weight: 600; }
.note { border-left: 4px solid #b17a20; padding-left: 0.8rem; }
.hint { margin: 0 0 0.3rem; font-size: 0.9rem; }
.devices li { margin: 0.6rem 0; }
.devices form { display: inline; }
.devices button { margin: 0 0 0 0.6rem; padding: 0.3rem 0.8rem; }
ul { padding-left: 1.2rem; }
@media (prefers-color-scheme: dark) {
  body { background: #1c1b19; color: #f4f1ea; }
  button { background: #2c2a26; }
  button.primary { background: #f8bd52; border-color: #f8bd52; color: #1c1b19; }
  .problem { color: #ff7b72; }
  :focus-visible { outline-color: #99c1f1; }
}
</style>
</head>
<body>
<main>
%2
</main>
</body>
</html>
)"_s.arg(escaped(title), body);
    // Encoded as UTF-8 to match the charset declared in the head.
    return html.toUtf8();
}

QString when(qint64 ms, const QTimeZone& zone)
{
    // The text between single quotes in the format is literal, giving times like 05/03/2025 às
    // 14:07 in the given zone.
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(u"dd/MM/yyyy 'às' HH:mm"_s);
}

} // namespace

// The order of the page is: heading and code, an optional problem, then the form. The form carries
// hidden fields for the code and the token, for install when it is given, and for key when the
// application supplied the setup code. After that come the prompt chosen by ask, the setup field
// when it is needed, the e-mail, and one or two passphrase fields.
QByteArray confirmation(const LinkPage& page)
{
    QString body = u"<h1>Conectar o Kestravin</h1>\n"_s
                   u"<p>Confira se este é o código que aparece no aplicativo:</p>\n"_s
                   u"<p class=\"code\" aria-label=\"Código %1\">%1</p>\n"_s.arg(escaped(page.code));
    if (!page.problem.isEmpty())
        body += u"<p class=\"problem\" role=\"alert\">%1</p>\n"_s.arg(escaped(page.problem));
    body += u"<form method=\"post\" action=\"link\">\n"_s;
    body += u"<input type=\"hidden\" name=\"code\" value=\"%1\">\n"_s.arg(escaped(page.code));
    body += u"<input type=\"hidden\" name=\"token\" value=\"%1\">\n"_s.arg(escaped(page.formToken));
    if (!page.install.isEmpty())
        body += u"<input type=\"hidden\" name=\"install\" value=\"%1\">\n"_s.arg(escaped(page.install));
    // Uses the same condition as the note below, so the hidden key and the note saying the setup
    // code already arrived always appear together.
    if (page.setupGiven && !page.key.isEmpty())
        body += u"<input type=\"hidden\" name=\"key\" value=\"%1\">\n"_s.arg(escaped(page.key));
    using Ask = LinkPage::Ask;
    if (page.ask == Ask::create) {
        body += u"<p>Crie sua conta: ela guarda seus horários e listas para todos os seus computadores.</p>\n"_s
                u"<label for=\"name\">Seu nome</label>\n"_s
                u"<input type=\"text\" id=\"name\" name=\"name\" autocomplete=\"name\" maxlength=\"80\" required>\n"_s;
    } else if (page.ask == Ask::choosePassphrase) {
        body += u"<p class=\"note\" role=\"note\">Esta conta foi criada antes de existirem senhas. Escolha agora o "_s
                u"e-mail e a senha dela; só dá para fazer isso neste computador.</p>\n"_s;
    } else {
        body += u"<p>Entre com o e-mail e a senha da sua conta para conectar este computador.</p>\n"_s;
    }
    // There are three cases. signIn gets neither a note nor a setup field. create or
    // choosePassphrase with a supplied key gets the note. Otherwise the setup field is shown,
    // filled again with the code typed in a refused post.
    if (page.ask != Ask::signIn && page.setupGiven && !page.key.isEmpty()) {
        body += u"<p class=\"note\" role=\"note\">O código de configuração já veio do aplicativo deste "_s
                u"computador.</p>\n"_s;
    } else if (page.ask != Ask::signIn) {
        body += u"<label for=\"setup\">Código de configuração</label>\n"_s
                u"<p class=\"hint\" id=\"setup-hint\">Ele aparece no terminal do serviço da conta e no arquivo "_s
                u"setup-code da pasta de dados dele.</p>\n"_s
                u"<input type=\"text\" id=\"setup\" name=\"setup\" value=\"%1\" autocomplete=\"off\" "_s
                u"autocapitalize=\"characters\" spellcheck=\"false\" maxlength=\"64\" "_s
                u"aria-describedby=\"setup-hint\" required>\n"_s.arg(escaped(page.setup));
    }
    body += u"<label for=\"email\">E-mail</label>\n"_s
            u"<input type=\"email\" id=\"email\" name=\"email\" autocomplete=\"email\" maxlength=\"254\" required>\n"_s;
    if (page.ask == Ask::signIn) {
        body += u"<label for=\"passphrase\">Senha</label>\n"_s
                u"<input type=\"password\" id=\"passphrase\" name=\"passphrase\" autocomplete=\"current-password\" "_s
                u"required>\n"_s;
    } else {
        // Accounts that are created or choosing a passphrase get two fields with minlength 10.
        // This is a browser-side limit, and the page itself does not compare the two fields.
        body += u"<label for=\"passphrase\">Senha (ao menos 10 caracteres)</label>\n"_s
                u"<input type=\"password\" id=\"passphrase\" name=\"passphrase\" autocomplete=\"new-password\" "_s
                u"minlength=\"10\" required>\n"_s
                u"<label for=\"passphrase2\">Repita a senha</label>\n"_s
                u"<input type=\"password\" id=\"passphrase2\" name=\"passphrase2\" autocomplete=\"new-password\" "_s
                u"minlength=\"10\" required>\n"_s;
    }
    // Both buttons submit under the name action. formnovalidate lets Cancel submit even when
    // required fields are empty.
    body += u"<button type=\"submit\" class=\"primary\" name=\"action\" value=\"confirm\">Confirmar</button>"_s
            u"<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancelar</button>\n"_s
            u"</form>\n"_s;
    return document(u"Conectar o Kestravin"_s, body);
}

// Sends the typed code back to link by GET, keeping install as a hidden field only when it is not
// empty.
QByteArray codeEntry(const QString& install)
{
    QString body = u"<h1>Conectar o Kestravin</h1>\n"_s
                   u"<form method=\"get\" action=\"link\">\n"_s
                   u"<label for=\"code\">Código que aparece no aplicativo</label>\n"_s
                   u"<p class=\"hint\" id=\"code-hint\">O aplicativo não mandou o código por aqui: digite o que "_s
                   u"ele mostra, como ABCD-EFGH.</p>\n"_s
                   u"<input type=\"text\" id=\"code\" name=\"code\" autocomplete=\"off\" "_s
                   u"autocapitalize=\"characters\" spellcheck=\"false\" maxlength=\"16\" "_s
                   u"aria-describedby=\"code-hint\" required>\n"_s;
    if (!install.isEmpty())
        body += u"<input type=\"hidden\" name=\"install\" value=\"%1\">\n"_s.arg(escaped(install));
    body += u"<button type=\"submit\" class=\"primary\">Continuar</button>\n</form>\n"_s;
    return document(u"Conectar o Kestravin"_s, body);
}

// confirmed, cancelled, unknownCode, refused and notFound contain only fixed text, so nothing in
// them needs escaping.
QByteArray confirmed()
{
    return document(u"Kestravin conectado"_s,
        u"<h1 role=\"status\">Pronto, o Kestravin está conectado.</h1>\n"_s
        u"<p>Pode fechar esta página e voltar ao aplicativo.</p>\n"_s);
}

QByteArray cancelled()
{
    return document(u"Conexão cancelada"_s,
        u"<h1 role=\"status\">Conexão cancelada.</h1>\n<p>Nenhum computador foi conectado à sua conta.</p>\n"_s);
}

QByteArray unknownCode()
{
    return document(u"Código inválido"_s,
        u"<h1>Este código não vale mais.</h1>\n<p>Peça um novo código no aplicativo e tente de novo.</p>\n"_s);
}

QByteArray refused()
{
    return document(u"Pedido recusado"_s,
        u"<h1>Não foi possível confirmar por aqui.</h1>\n"_s
        u"<p>Abra de novo a página que o aplicativo mostrou e confirme por ela.</p>\n"_s);
}

QByteArray account(const std::optional<AccountStore::Person>& person, const QList<AccountStore::Device>& devices,
    const QList<AccountStore::ReuseEnding>& endings, const QTimeZone& zone, const QString& notice,
    const QString& problem)
{
    // Without a person the page has no forms, and the device list, the endings, the notice and the
    // problem are all ignored.
    if (!person) {
        return document(u"Minha conta"_s,
            u"<h1>Minha conta</h1>\n<p>Ainda não há uma conta aqui. Conecte o Kestravin pelo aplicativo.</p>\n"_s);
    }
    QString body = u"<h1>Minha conta</h1>\n<p>%1</p>\n"_s.arg(escaped(person->name));
    body += u"<form method=\"post\" action=\"/web/logout\"><button type=\"submit\">Sair</button></form>\n"_s;
    if (!person->email.isEmpty())
        body += u"<p>%1</p>\n"_s.arg(escaped(person->email));
    if (!notice.isEmpty())
        body += u"<p class=\"note\" role=\"status\">%1</p>\n"_s.arg(escaped(notice));
    if (!problem.isEmpty())
        body += u"<p class=\"problem\" role=\"alert\">%1</p>\n"_s.arg(escaped(problem));
    // Adds one alert for each session ended because its refresh token was reused, with the time
    // shown in the given zone.
    for (const AccountStore::ReuseEnding& ending : endings) {
        body += u"<p class=\"problem\" role=\"alert\">A sessão de %1 foi encerrada em %2 porque uma cópia dela foi "_s
                u"usada em outro lugar (um token de renovação já trocado voltou). Se não foi você, troque a senha "_s
                u"abaixo.</p>\n"_s.arg(escaped(ending.deviceLabel), when(ending.at, zone));
    }
    body += u"<h2>Computadores conectados</h2>\n"_s;
    if (devices.isEmpty()) {
        body += u"<p>Nenhum computador conectado.</p>\n"_s;
    } else {
        body += u"<ul class=\"devices\">\n"_s;
        for (const AccountStore::Device& device : devices) {
            // %1 (the escaped label) fills both the list text and the button's aria-label. The
            // device id is written with QString::number, which gives digits only, so it is not
            // escaped.
            body += u"<li>%1: conectado em %2, visto por último em %3"_s
                    u"<form method=\"post\" action=\"/web/disconnect\">"_s
                    u"<input type=\"hidden\" name=\"device\" value=\"%4\">"_s
                    u"<button type=\"submit\" aria-label=\"Desconectar %1\">Desconectar</button></form></li>\n"_s.arg(
                        escaped(device.label), when(device.linkedAt, zone), when(device.lastSeen, zone),
                        QString::number(device.id));
        }
        // The form to disconnect all the others appears only when at least one device is listed.
        body += u"</ul>\n"_s
                u"<form method=\"post\" action=\"/web/disconnect\">"_s
                u"<input type=\"hidden\" name=\"all\" value=\"1\">\n"_s
                u"<p id=\"others-hint\">Encerra a sessão de todos os computadores acima e das outras páginas abertas "_s
                u"com esta conta; esta página continua aberta.</p>\n"_s
                u"<button type=\"submit\" aria-describedby=\"others-hint\">Desconectar os outros</button></form>\n"_s;
    }
    body
        += u"<h2>Conectar outro computador</h2>\n"_s
           u"<p id=\"connect-hint\">Abra esta página no computador que vai ser conectado e clique abaixo; depois, em "_s
           u"até 10 minutos, use \"Conectar minha conta\" no Kestravin dele. O pedido dele passa mesmo quando muitos "_s
           u"pedidos de outras redes esperam.</p>\n"_s
           u"<form method=\"post\" action=\"/web/connect\"><input type=\"hidden\" name=\"here\" value=\"1\">"_s
           u"<button type=\"submit\" aria-describedby=\"connect-hint\">Conectar este computador</button></form>\n"_s;
    body += u"<h2>Trocar a senha</h2>\n"_s
            u"<p>Depois da troca, todos os computadores são desconectados e precisam entrar de novo com a nova "_s
            u"senha.</p>\n"_s
            u"<form method=\"post\" action=\"/web/passphrase\">\n"_s
            u"<label for=\"current\">Senha atual</label>\n"_s
            u"<input type=\"password\" id=\"current\" name=\"current\" autocomplete=\"current-password\" "_s
            u"required>\n"_s
            u"<label for=\"passphrase\">Nova senha (ao menos 10 caracteres)</label>\n"_s
            u"<input type=\"password\" id=\"passphrase\" name=\"passphrase\" autocomplete=\"new-password\" "_s
            u"minlength=\"10\" required>\n"_s
            u"<label for=\"passphrase2\">Repita a nova senha</label>\n"_s
            u"<input type=\"password\" id=\"passphrase2\" name=\"passphrase2\" autocomplete=\"new-password\" "_s
            u"minlength=\"10\" required>\n"_s
            u"<button type=\"submit\" class=\"primary\">Trocar a senha</button>\n</form>\n"_s;
    return document(u"Minha conta"_s, body);
}

QByteArray signIn(const QString& problem)
{
    QString body = u"<h1>Minha conta</h1>\n<p>Entre com o e-mail e a senha da sua conta.</p>\n"_s;
    // The problem from a refused sign-in is shown escaped above the form.
    if (!problem.isEmpty())
        body += u"<p class=\"problem\" role=\"alert\">%1</p>\n"_s.arg(escaped(problem));
    body += u"<form method=\"post\" action=\"/web/login\">\n"_s
            u"<label for=\"email\">E-mail</label>\n"_s
            u"<input type=\"email\" id=\"email\" name=\"email\" autocomplete=\"email\" maxlength=\"254\" required>\n"_s
            u"<label for=\"passphrase\">Senha</label>\n"_s
            u"<input type=\"password\" id=\"passphrase\" name=\"passphrase\" autocomplete=\"current-password\" "_s
            u"required>\n"_s
            u"<button type=\"submit\" class=\"primary\">Entrar</button>\n</form>\n"_s;
    return document(u"Minha conta"_s, body);
}

QByteArray noPassphraseYet()
{
    return document(u"Minha conta"_s,
        u"<h1>Minha conta</h1>\n<p>Esta conta ainda não tem senha. Conecte o Kestravin pelo aplicativo neste "_s
        u"computador para escolher uma; depois é só entrar aqui com o e-mail e a senha.</p>\n"_s);
}

QByteArray tooManyAttempts(int seconds)
{
    return document(u"Muitas tentativas"_s,
        u"<h1>Muitas tentativas.</h1>\n<p role=\"alert\">Espere %1 segundos e tente de novo.</p>\n"_s.arg(seconds));
}

QByteArray notFound()
{
    return document(u"Página não encontrada"_s, u"<h1>Página não encontrada.</h1>\n"_s);
}

} // namespace kestravin::AccountPages
