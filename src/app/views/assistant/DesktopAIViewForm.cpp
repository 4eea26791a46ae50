// The assistant window's form: what is asked for, for how long and why.
#include "app/views/assistant/DesktopAIView.h"

#include "app/models/BrowserBridgePolicy.h"
#include "app/models/OrlaConversation.h"
#include "app/platform/Scheduler.h"
#include "app/views/assistant/AssistantPort.h"
#include "app/views/assistant/AssistantWidgets.h"
#include "app/views/assistant/SiteSelect.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandMotionIcon.h"
#include "app/views/brand/BrandTextField.h"
#include "app/views/brand/ChoiceChips.h"
#include "app/views/brand/Firefly.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

using namespace AssistantWidgets;

// Builds a titled box and hands its layout back through content, so the caller adds the field's
// widgets under the title label, which is at index 0.
QWidget* DesktopAIView::field(const QString& title, QWidget* parent, QVBoxLayout*& content)
{
    auto* box = new QWidget(parent);
    content = new QVBoxLayout(box);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addWidget(textLabel(title, 13, QFont::DemiBold, Tone::ink, box));
    return box;
}

QWidget* DesktopAIView::makeForm()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    QWidget* header = makeHeader(page);
    // The mascot is found by the object name makeHeader gives it; the pointer is null if that name
    // ever differs.
    m_formMascot = header->findChild<Firefly*>(u"headerMascot"_s);
    column->addWidget(header);

    auto* form = new QVBoxLayout;
    form->setSpacing(18);
    form->addWidget(field(u"O que você precisa?"_s, page, m_kindContent));
    m_link = new QLineEdit(page);
    m_link->setPlaceholderText(u"Cole o link do vídeo, do tweet ou da autorização no X"_s);
    m_link->setFont(BrandFonts::font(13));
    BrandTextFieldStyle::apply(m_link);
    // textEdited fires only for the user's typing, not for setText, so refreshForm writing m_url
    // back into the field does not loop.
    connect(m_link, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_url = text;
        refresh();
    });
    // At first build the kind box holds the title, the link and then the problem row. The chips
    // are inserted at index 1 and the site select at index 2, which places them between the title
    // and the link.
    m_kindContent->addWidget(m_link);
    m_problemRow = new QWidget(page);
    auto* problem = new QHBoxLayout(m_problemRow);
    problem->setContentsMargins(0, 0, 0, 0);
    problem->setSpacing(6);
    problem->addWidget(new SymbolMark(u"exclamationmark.circle"_s, 12, true, m_problemRow), 0, Qt::AlignTop);
    m_problem = textLabel({}, 12, QFont::Normal, Tone::ink, m_problemRow);
    // m_problemLine is the callable that sets the problem text; refreshForm calls it on every
    // refresh.
    m_problemLine = spokenLine(m_problem);
    problem->addWidget(m_problem, 1);
    m_kindContent->addWidget(m_problemRow);

    QVBoxLayout* minutesContent = nullptr;
    form->addWidget(field(u"Por quanto tempo?"_s, page, minutesContent));
    QStringList minuteLabels;
    for (const int choice : AssistantForm::minuteChoices) {
        minuteLabels << AssistantForm::minutesLabel(choice);
    }
    // The chips start on the first choice; refreshForm moves them to m_minutes.
    m_minuteChips = new ChoiceChips(minuteLabels, 0, page);
    connect(m_minuteChips, &ChoiceRow::picked, this, [this](int index) {
        // An index outside minuteChoices falls back to 5 minutes.
        m_minutes = AssistantForm::minuteChoices.value(index, 5);
        refresh();
    });
    minutesContent->addWidget(m_minuteChips);
    // This fixed duration text replaces the minute chips when the form holds an X authorization
    // link.
    m_xDuration = textLabel(AssistantForm::xAuthorizationDuration(), 13, QFont::Normal, Tone::muted, page);
    minutesContent->addWidget(m_xDuration);

    QVBoxLayout* reasonContent = nullptr;
    QWidget* reasonField = field(u"Para que você precisa disso?"_s, page, reasonContent);
    m_reasonEditor = new BrandTextEditor(page);
    m_reasonEditor->setFixedHeight(110);
    m_reasonEditor->editor()->setPlaceholderText(u"Ex.: preciso ver uma aula para um trabalho da faculdade."_s);
    m_reasonEditor->editor()->setAccessibleName(u"Para que você precisa disso?"_s);
    // Each edit is copied into m_reason. refreshForm writes the text back only when it differs, so
    // any echo from setText settles after one round.
    connect(m_reasonEditor, &BrandTextEditor::textChanged, this, [this] {
        m_reason = m_reasonEditor->text();
        refresh();
    });
    reasonContent->addWidget(m_reasonEditor);
    form->addWidget(reasonField);

    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(6);
    hintRow->addWidget(new SymbolMark(u"info.circle"_s, 11, false, page), 0, Qt::AlignTop);
    m_hint = textLabel({}, 11, QFont::Normal, Tone::muted, page);
    hintRow->addWidget(m_hint, 1);
    form->addLayout(hintRow);

    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(12);
    m_send = new BrandButton(u"Pedir à Orla"_s, true, page);
    m_send->setSymbol(u"arrow.right"_s, BrandIconMotion::Forward);
    connect(m_send, &QAbstractButton::clicked, this, &DesktopAIView::send);
    sendRow->addWidget(m_send);
    sendRow->addStretch();
    form->addLayout(sendRow);

    column->addLayout(form);
    column->addStretch(1);
    return page;
}

// The chips are rebuilt only when none exist yet or the offered kinds changed, and the old row is
// retired first. The new row starts on the current kind's index, which is -1 if that kind is not
// offered.
void DesktopAIView::rebuildKindChips()
{
    const QStringList offered = kinds();
    if (m_kindChips && offered == m_chipKinds) {
        return;
    }
    retire(m_kindChips);
    m_chipKinds = offered;
    QStringList labels;
    for (const QString& offeredKind : offered) {
        labels << AssistantForm::chipLabel(offeredKind);
    }
    m_kindChips = new ChoiceChips(labels, static_cast<int>(offered.indexOf(kind())), m_formPage);
    // A picked index is mapped back through m_chipKinds; an index out of range yields an empty
    // kind.
    connect(m_kindChips, &ChoiceRow::picked, this, [this](int index) { setKind(m_chipKinds.value(index)); });
    m_kindContent->insertWidget(1, m_kindChips);
    // A fresh chip row has no colours until applyColors runs.
    applyColors();
}

void DesktopAIView::rebuildSiteSelect()
{
    const QStringList sites = roots();
    if (m_siteSelect && sites == m_selectRoots) {
        return;
    }
    retire(m_siteSelect);
    m_selectRoots = sites;
    // The select is built from the current roots and site. A pick updates both the view's choice
    // and the service's selected platform.
    m_siteSelect = new SiteSelect(sites, currentSite(), *m_services.icons, m_formPage);
    connect(m_siteSelect, &SiteSelect::picked, this, [this](const QString& host) {
        m_siteChoice = host;
        m_services.port->setSelectedPlatform(host);
        refresh();
    });
    m_kindContent->insertWidget(2, m_siteSelect);
}

void DesktopAIView::refreshForm()
{
    // Both rebuilds come first, so the chips and the select exist before they are used below.
    rebuildKindChips();
    rebuildSiteSelect();
    const QString shown = kind();
    // The chip selection follows kind() on every refresh; a kind not on offer selects -1.
    m_kindChips->setCurrentIndex(static_cast<int>(m_chipKinds.indexOf(shown)));
    const bool link = shown == AssistantForm::linkKind;
    m_siteSelect->setVisible(shown == AssistantForm::siteKind);
    if (m_siteSelect->selection() != currentSite()) {
        m_siteSelect->setSelection(currentSite());
    }
    m_link->setVisible(link);
    if (m_link->text() != m_url) {
        m_link->setText(m_url);
    }
    // Only the link kind is checked, and on the normalized URL. Without a problem the row is
    // hidden and its text cleared.
    const auto problem = link ? BrowserBridgePolicy::problem(BrowserBridgePolicy::normalized(m_url)) : std::nullopt;
    m_problemRow->setVisible(problem.has_value());
    m_problemLine(problem.value_or(QString()));

    const AssistantForm::Fields form = fields();
    const bool authorization = AssistantForm::isXAuthorizationLink(form);
    m_minuteChips->setVisible(!authorization);
    m_xDuration->setVisible(authorization);
    // A minute count not among the choices selects -1.
    m_minuteChips->setCurrentIndex(static_cast<int>(AssistantForm::minuteChoices.indexOf(m_minutes)));
    if (m_reasonEditor->text() != m_reason) {
        m_reasonEditor->setText(m_reason);
    }
    const AssistantPort& port = *m_services.port;
    // The hint counts the bridge as usable only when it is both enabled and connected.
    m_hint->setText(AssistantForm::hint(form, port.bridgeEnabled() && port.bridgeConnected()));
    m_send->setEnabled(canSend());
}

void DesktopAIView::formShown()
{
    // The service's platform is adopted first, then any prefilled link, so a link overrides the
    // adopted kind.
    adopt(m_services.port->selectedPlatform());
    if (const auto link = m_services.port->prefilledURL()) {
        usePrefilledLink(*link);
    }
}

void DesktopAIView::adopt(const QString& platform)
{
    const QStringList sites = roots();
    // AssistantForm::adopt decides the kind. The site choice and the service's platform change
    // only when it returns values for them.
    const AssistantForm::Adoption adoption
        = AssistantForm::adopt(platform, kinds(), sites, m_siteChoice, m_services.port->selectedPlatform());
    m_currentKind = adoption.currentKind;
    if (adoption.siteChoice) {
        m_siteChoice = *adoption.siteChoice;
    }
    if (adoption.selectedPlatform) {
        m_services.port->setSelectedPlatform(*adoption.selectedPlatform);
    }
}

void DesktopAIView::usePrefilledLink(const QString& link)
{
    // The hand-over is consumed once, after everyone who listens has seen it.
    m_services.scheduler->runLater(std::chrono::milliseconds(0), this, [this, link] {
        if (m_services.port->prefilledURL() == link) {
            m_services.port->clearPrefilledURL();
        }
    });
    // The link is taken only when the link kind is offered; taking it also sets the service's
    // platform to "youtube".
    if (kinds().contains(AssistantForm::linkKind)) {
        m_currentKind = AssistantForm::linkKind;
        m_url = link;
        m_services.port->setSelectedPlatform(u"youtube"_s);
    }
}

void DesktopAIView::send()
{
    if (!canSend()) {
        return;
    }
    // A send from the form starts a fresh conversation and fixes the target from the current
    // fields; later replies and retries reuse that target.
    clearConversation();
    m_target = AssistantForm::target(fields());
    submit(m_reason.trimmed());
}

void DesktopAIView::submit(const QString& shown)
{
    // Without a target, because the form gave none or nothing was sent before, nothing is
    // requested.
    if (!m_target) {
        return;
    }
    // m_sent holds what the evaluating page shows. The justification sent is built from the
    // target's original reason plus the thread, so each reply carries the whole conversation.
    m_sent = Sent { m_target->what, m_target->minutes, shown };
    const QString justification = OrlaConversation::reason(m_target->original, m_thread);
    // The view reads the outcome from the service's state, not from the call.
    if (m_target->link) {
        m_services.port->requestURL(m_target->url, justification, m_target->minutes);
    } else {
        m_services.port->request(m_target->platform, justification, m_target->minutes);
    }
    refresh();
}

} // namespace kestravin
