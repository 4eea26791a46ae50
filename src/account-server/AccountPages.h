#pragma once

#include "AccountStore.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

// The service's web pages: plain HTML in Portuguese, without scripts, every
// text from outside escaped. Each form posts back to its own page with a
// token that only this page carries.
namespace kestravin::AccountPages {

struct LinkPage {
    QString code;
    QString formToken;
    QString install;
    // What the form asks: a new account's name, e-mail and passphrase; the
    // e-mail and passphrase of the account; or, for an account from before
    // passphrases, the e-mail and a passphrase to choose.
    enum class Ask { create, signIn, choosePassphrase };
    Ask ask = Ask::signIn;
    // A message above the form after a refused post.
    QString problem;
    // The setup code typed in a refused post, to fill its field again.
    QString setup;
    // The application gave the setup code when the link began, and the page
    // was opened with the link's key (`key`, which the form posts back): the
    // page does not ask for the code.
    bool setupGiven = false;
    QString key;
};

QByteArray confirmation(const LinkPage& page);
// The link page opened without its code: it asks for the code the
// application shows, and sends it back to itself by GET with `install`.
QByteArray codeEntry(const QString& install);
QByteArray confirmed();
QByteArray cancelled();
QByteArray unknownCode();
QByteArray refused();
// The account page: the person, the sessions lately ended because a copy of
// their refresh token came back, the linked computers with "Desconectar" for
// each and for all, and the change of passphrase; `notice` tells what was
// just done, `problem` what was refused.
QByteArray account(const std::optional<AccountStore::Person>& person, const QList<AccountStore::Device>& devices,
    const QList<AccountStore::ReuseEnding>& endings, const QTimeZone& zone, const QString& notice = {},
    const QString& problem = {});
// The account page's sign-in, with a problem after a refused one.
QByteArray signIn(const QString& problem = {});
// The account has no passphrase yet, so nobody can sign in on the page.
QByteArray noPassphraseYet();
// Too many refused attempts from here or in total.
QByteArray tooManyAttempts(int seconds);
QByteArray notFound();

} // namespace kestravin::AccountPages
