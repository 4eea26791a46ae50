#pragma once

#include "app/models/AssistantForm.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kestravin {

class AssistantPort;
class BrandButton;
class BrandTextEditor;
class ChoiceChips;
class Firefly;
class Scheduler;
class SiteIconStore;
class SiteSelect;

// The assistant window's form: what is asked for (a blocked site, a link or
// an authorisation on X), for how long and why. It keeps its fields for the
// life of the window and follows the port for what it offers; what the
// person edits is announced with `edited`, "Pedir à Orla" with `sendPressed`.
class AssistantFormScene : public QWidget {
    Q_OBJECT
public:
    // `header` goes on top; its mascot is the one that flies to the scenes.
    AssistantFormScene(
        AssistantPort& port, SiteIconStore& icons, Scheduler& scheduler, QWidget* header, QWidget* parent);

    // Shows the fields and what the port offers now.
    void refresh();
    // The form came on screen: it takes up the platform and the link the
    // shield handed over.
    void shown();
    // The shield handed over a platform or a link while the form is up.
    void adopt(const QString& platform);
    void usePrefilledLink(const QString& link);
    // Empties the reason, for a new request.
    void clearReason();

    QStringList kinds() const;
    QString kind() const;
    void setKind(const QString& kind);
    QString currentSite() const;
    AssistantForm::Fields fields() const;
    bool canSend() const;

    QString url() const { return m_url; }
    int minutes() const { return m_minutes; }
    QString reason() const { return m_reason; }

    BrandButton* sendButton() const { return m_send; }
    QLineEdit* linkField() const { return m_link; }
    BrandTextEditor* reasonEditor() const { return m_reasonEditor; }
    SiteSelect* siteSelect() const { return m_siteSelect; }
    Firefly* mascot() const { return m_mascot; }

Q_SIGNALS:
    void edited();
    void sendPressed();

private:
    QWidget* field(const QString& title, QVBoxLayout*& content);
    void rebuildKindChips();
    void rebuildSiteSelect();
    AssistantForm::LinkRoute linkRoute() const;
    QStringList roots() const;

    AssistantPort& m_port;
    SiteIconStore& m_icons;
    Scheduler& m_scheduler;

    QString m_url;
    int m_minutes = 5;
    QString m_reason;
    QString m_siteChoice;
    QString m_currentKind = QStringLiteral("youtube");

    Firefly* m_mascot = nullptr;
    QVBoxLayout* m_kindContent = nullptr;
    ChoiceChips* m_kindChips = nullptr;
    QStringList m_chipKinds;
    SiteSelect* m_siteSelect = nullptr;
    QStringList m_selectRoots;
    QLineEdit* m_link = nullptr;
    QWidget* m_problemRow = nullptr;
    QLabel* m_problem = nullptr;
    std::function<void(const QString&)> m_problemLine;
    ChoiceChips* m_minuteChips = nullptr;
    QLabel* m_xDuration = nullptr;
    BrandTextEditor* m_reasonEditor = nullptr;
    QLabel* m_hint = nullptr;
    BrandButton* m_send = nullptr;
};

} // namespace kestravin
