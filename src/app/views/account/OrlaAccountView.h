#pragma once

#include "app/platform/ShellDoor.h"

#include <QObject>
#include <QScrollArea>
#include <QUrl>

#include <functional>

class QCheckBox;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace kestravin {

class BrandButton;
class ChromiumConsent;
class DisclosureLink;
class LinkButton;
class LinkCodePanel;
class PersonAvatar;
class TechnicalNotice;
class DesktopAccountService;
class DesktopBrowserBridge;

// The browser shield's switch as the account page shows it: the published
// value and permission, and the call that may refuse a change.
class BrowserShieldSwitch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool enabled() const = 0;
    virtual bool hasPermission() const = 0;
    virtual void setEnabled(bool on) = 0;
    // Switches the desktop's accessibility on, the one thing the shield
    // waits for that the application can do itself.
    virtual void requestPermission() { }
    // Why the shield cannot read a browser, when it cannot (empty otherwise).
    virtual QString detail() const { return {}; }
    // The consent to read a browser built on Chromium, when there is one;
    // its changes are this switch's `changed`.
    virtual ChromiumConsent* consent() const { return nullptr; }

Q_SIGNALS:
    void changed();
};

// Whether an assistant access request is running.
class AssistantActivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool busy() const = 0;

Q_SIGNALS:
    void changed();
};

// The account page ("Conta"): the account card (not linked, linking with the
// device code, linked with the person and "Abrir minha conta", "Sincronizar
// agora", "Sair da conta") and the two browser switches. It keeps no state of
// its own: it shows what the services publish, and a switch that the service
// refuses springs back.
class OrlaAccountView : public QScrollArea {
    Q_OBJECT
public:
    struct Services {
        DesktopAccountService* account = nullptr;
        DesktopBrowserBridge* bridge = nullptr;
        BrowserShieldSwitch* shield = nullptr;
        AssistantActivity* assistant = nullptr;
        // The launch gate, after signing out.
        std::function<void()> requireAccount;
        std::function<void(const QUrl&)> openUrl;
        QString webURL;
        bool local = false;
        static Services shared();
    };
    enum class Card { notLinked, linking, linked };

    // Where the launch gate is reached from the shared page (the shell sets it).
    static std::function<void()>& requireAccountHook();

    explicit OrlaAccountView(QWidget* parent = nullptr);
    OrlaAccountView(Services services, QWidget* parent = nullptr);

    // Reads Kestravin's door into the desktop's shell as it stands now, each
    // time the page is shown; without it (the default of a page built from
    // given services) only what the desktop choice found at start counts.
    void setDoorStatus(std::function<ShellDoor::Status()> status);

    Card card() const;
    BrandButton* linkButton() const { return m_link; }
    QLabel* codeLabel() const { return m_code; }
    QLabel* waitingLabel() const { return m_waiting; }
    PersonAvatar* avatar() const { return m_avatar; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* emailLabel() const { return m_email; }
    QLabel* messageLabel() const { return m_message; }
    // The account's message while not linked (a failed link, for one).
    QLabel* linkMessageLabel() const { return m_linkMessage; }
    BrandButton* openButton() const { return m_open; }
    BrandButton* syncButton() const { return m_sync; }
    LinkButton* signOutButton() const { return m_signOut; }
    QCheckBox* extensionSwitch() const { return m_extension; }
    QCheckBox* shieldSwitch() const { return m_shield; }
    QLabel* extensionDetail() const { return m_extensionDetail; }
    QLabel* shieldDetail() const { return m_shieldDetail; }
    // The shield's own line while it is on but cannot work (the desktop's
    // accessibility off), and the button that switches it on.
    TechnicalNotice* shieldWarning() const { return m_shieldWarning; }
    BrandButton* shieldFixButton() const { return m_shieldFix; }
    static const QString shieldOffWarning;
    // The consent to read a browser built on Chromium: its sentence and its
    // button ("Permitir que a Orla leia o Chromium", "Parar de ler o
    // Chromium"), hidden without anything to say.
    QLabel* consentLine() const { return m_consentLine; }
    BrandButton* consentButton() const { return m_consentButton; }
    // The measured cost of the consent, behind its own link while offered.
    DisclosureLink* consentCostToggle() const { return m_consentCostToggle; }
    QLabel* consentCost() const { return m_consentCost; }
    QWidget* extensionRow() const { return m_extensionRow; }
    QLabel* localNote() const { return m_localNote; }

    static QString extensionDetailText(const QString& bridgeStatus);
    static QString shieldDetailText(bool hasPermission, bool enabled);
    // What the desktop keeps the app blocker from doing; hidden when nothing.
    QLabel* desktopLimitsLabel() const { return m_desktopLimits; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // The "Apps" limits, with the door read afresh.
    void refreshDesktopLimits();
    void applyColors();
    QWidget* option(const QString& title, QLabel*& detail, QCheckBox*& toggle, QVBoxLayout** texts = nullptr);

    Services m_services;
    std::function<ShellDoor::Status()> m_doorStatus;
    QWidget* m_notLinked;
    QWidget* m_linked;
    LinkCodePanel* m_linkWait;
    BrandButton* m_link;
    QLabel* m_code;
    QLabel* m_waiting;
    QLabel* m_linkMessage;
    PersonAvatar* m_avatar;
    QLabel* m_name;
    QLabel* m_email;
    QLabel* m_message;
    BrandButton* m_open;
    BrandButton* m_sync;
    LinkButton* m_signOut;
    QWidget* m_extensionRow;
    QCheckBox* m_extension;
    QLabel* m_extensionDetail;
    QCheckBox* m_shield;
    QLabel* m_shieldDetail;
    TechnicalNotice* m_shieldWarning;
    BrandButton* m_shieldFix;
    QLabel* m_consentLine;
    BrandButton* m_consentButton;
    // The room above the warning and above the consent's button: it goes
    // with them, so a hidden one leaves no gap at the card's bottom.
    QVBoxLayout* m_shieldTexts = nullptr;
    QSpacerItem* m_warningGap = nullptr;
    QSpacerItem* m_consentGap = nullptr;
    DisclosureLink* m_consentCostToggle;
    QLabel* m_consentCost;
    bool m_costShown = false;
    QLabel* m_desktopTitle = nullptr;
    QLabel* m_desktopLimits = nullptr;
    QLabel* m_localNote;
    QList<QLabel*> m_muted;
    QList<class RoundedPanel*> m_options;
    class RoundedPanel* m_card;
};

} // namespace kestravin
