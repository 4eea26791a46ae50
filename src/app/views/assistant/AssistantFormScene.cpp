/*
 * Builds the request form (kind of access, link or site, duration, reason and send) and keeps it
 * in step with the port's state. Field values live in members. Widget edits write into those
 * members and emit edited, and refresh writes the members back into the widgets. The kind chips
 * and the site select depend on what the port currently offers and are recreated only when that
 * list changes. shown takes the port's selected platform and any prefilled link before the next
 * refresh.
 */
#include "app/views/assistant/AssistantFormScene.h"

#include "app/models/BrowserBridgePolicy.h"
#include "app/models/SiteGrantPolicy.h"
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

// The caller fills content through the out-parameter; the field's title is always item 0.
// rebuildKindChips and rebuildSiteSelect insert into m_kindContent by position and rely on this.
QWidget* AssistantFormScene::field(const QString& title, QVBoxLayout*& content)
{
    auto* box = new QWidget(this);
    content = new QVBoxLayout(box);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    content->addWidget(textLabel(title, 13, QFont::DemiBold, Tone::ink, box));
    return box;
}

AssistantFormScene::AssistantFormScene(
    AssistantPort& port, SiteIconStore& icons, Scheduler& scheduler, QWidget* header, QWidget* parent)
    : QWidget(parent), m_port(port), m_icons(icons), m_scheduler(scheduler)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(header);
    // Null when the header has no child with that object name.
    m_mascot = header->findChild<Firefly*>(u"headerMascot"_s);

    auto* form = new QVBoxLayout;
    form->setSpacing(18);
    form->addWidget(field(u"O que você precisa?"_s, m_kindContent));
    m_link = new QLineEdit(this);
    m_link->setPlaceholderText(u"Cole o link do vídeo, do tweet ou da autorização no X"_s);
    m_link->setFont(BrandFonts::font(13));
    BrandTextFieldStyle::apply(m_link);
    // textEdited fires only for typing, not for setText, so refresh writing m_url back does not
    // come around as an edit.
    connect(m_link, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_url = text;
        Q_EMIT edited();
    });
    m_kindContent->addWidget(m_link);
    m_problemRow = new QWidget(this);
    auto* problem = new QHBoxLayout(m_problemRow);
    problem->setContentsMargins(0, 0, 0, 0);
    problem->setSpacing(6);
    problem->addWidget(new SymbolMark(u"exclamationmark.circle"_s, 12, true, m_problemRow), 0, Qt::AlignTop);
    m_problem = textLabel({}, 12, QFont::Normal, Tone::ink, m_problemRow);
    m_problemLine = spokenLine(m_problem);
    problem->addWidget(m_problem, 1);
    m_kindContent->addWidget(m_problemRow);

    QVBoxLayout* minutesContent = nullptr;
    form->addWidget(field(u"Por quanto tempo?"_s, minutesContent));
    QStringList minuteLabels;
    for (const int choice : AssistantForm::minuteChoices) {
        minuteLabels << AssistantForm::minutesLabel(choice);
    }
    m_minuteChips = new ChoiceChips(minuteLabels, 0, this);
    connect(m_minuteChips, &ChoiceRow::picked, this, [this](int index) {
        // An index outside the choices falls back to 5 minutes.
        m_minutes = AssistantForm::minuteChoices.value(index, 5);
        Q_EMIT edited();
    });
    minutesContent->addWidget(m_minuteChips);
    m_xDuration = textLabel(AssistantForm::xAuthorizationDuration(), 13, QFont::Normal, Tone::muted, this);
    minutesContent->addWidget(m_xDuration);

    QVBoxLayout* reasonContent = nullptr;
    QWidget* reasonField = field(u"Para que você precisa disso?"_s, reasonContent);
    m_reasonEditor = new BrandTextEditor(this);
    m_reasonEditor->setFixedHeight(110);
    m_reasonEditor->editor()->setPlaceholderText(u"Ex.: preciso ver uma aula para um trabalho da faculdade."_s);
    m_reasonEditor->editor()->setAccessibleName(u"Para que você precisa disso?"_s);
    connect(m_reasonEditor, &BrandTextEditor::textChanged, this, [this] {
        m_reason = m_reasonEditor->text();
        Q_EMIT edited();
    });
    reasonContent->addWidget(m_reasonEditor);
    form->addWidget(reasonField);

    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(6);
    hintRow->addWidget(new SymbolMark(u"info.circle"_s, 11, false, this), 0, Qt::AlignTop);
    m_hint = textLabel({}, 11, QFont::Normal, Tone::muted, this);
    hintRow->addWidget(m_hint, 1);
    form->addLayout(hintRow);

    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(12);
    m_send = new BrandButton(u"Pedir à Orla"_s, true, this);
    m_send->setSymbol(u"arrow.right"_s, BrandIconMotion::Forward);
    connect(m_send, &QAbstractButton::clicked, this, &AssistantFormScene::sendPressed);
    sendRow->addWidget(m_send);
    sendRow->addStretch();
    form->addLayout(sendRow);

    column->addLayout(form);
    column->addStretch(1);
}

void AssistantFormScene::rebuildKindChips()
{
    const QStringList offered = kinds();
    // Unchanged kinds keep the existing chips instead of rebuilding them on every refresh.
    if (m_kindChips && offered == m_chipKinds) {
        return;
    }
    retire(m_kindChips);
    m_chipKinds = offered;
    QStringList labels;
    for (const QString& offeredKind : offered) {
        labels << AssistantForm::chipLabel(offeredKind);
    }
    // indexOf gives -1 when the current kind is not offered, and that is passed as the starting
    // index.
    m_kindChips = new ChoiceChips(labels, static_cast<int>(offered.indexOf(kind())), this);
    // The index is read against m_chipKinds, which matches these chips. An index out of range
    // yields an empty kind.
    connect(m_kindChips, &ChoiceRow::picked, this, [this](int index) { setKind(m_chipKinds.value(index)); });
    m_kindContent->insertWidget(1, m_kindChips);
    applyTones(this);
}

void AssistantFormScene::rebuildSiteSelect()
{
    const QStringList sites = roots();
    if (m_siteSelect && sites == m_selectRoots) {
        return;
    }
    retire(m_siteSelect);
    m_selectRoots = sites;
    m_siteSelect = new SiteSelect(sites, currentSite(), m_icons, this);
    connect(m_siteSelect, &SiteSelect::picked, this, [this](const QString& host) {
        m_siteChoice = host;
        // Picking a site also moves the port's selected platform.
        m_port.setSelectedPlatform(host);
        Q_EMIT edited();
    });
    m_kindContent->insertWidget(2, m_siteSelect);
}

void AssistantFormScene::refresh()
{
    // Must run first: the code below dereferences m_kindChips and m_siteSelect, which the first
    // refresh creates.
    rebuildKindChips();
    rebuildSiteSelect();
    const QString shown = kind();
    m_kindChips->setCurrentIndex(static_cast<int>(m_chipKinds.indexOf(shown)));
    const bool link = shown == AssistantForm::linkKind;
    m_siteSelect->setVisible(shown == AssistantForm::siteKind);
    if (m_siteSelect->selection() != currentSite()) {
        m_siteSelect->setSelection(currentSite());
    }
    m_link->setVisible(link);
    // Compared first because setText would move the cursor of a field being typed in.
    if (m_link->text() != m_url) {
        m_link->setText(m_url);
    }
    // Only the link kind checks for a problem, and only after normalising the URL.
    const auto problem = link ? BrowserBridgePolicy::problem(BrowserBridgePolicy::normalized(m_url)) : std::nullopt;
    m_problemRow->setVisible(problem.has_value());
    m_problemLine(problem.value_or(QString()));

    const AssistantForm::Fields form = fields();
    // An X authorization link swaps the minute chips for fixed text about its duration.
    const bool authorization = AssistantForm::isXAuthorizationLink(form);
    m_minuteChips->setVisible(!authorization);
    m_xDuration->setVisible(authorization);
    // Minutes not among the choices give index -1.
    m_minuteChips->setCurrentIndex(static_cast<int>(AssistantForm::minuteChoices.indexOf(m_minutes)));
    if (m_reasonEditor->text() != m_reason) {
        m_reasonEditor->setText(m_reason);
    }
    // The hint counts the browser bridge only when it is both enabled and connected.
    m_hint->setText(AssistantForm::hint(form, m_port.bridgeEnabled() && m_port.bridgeConnected()));
    // Send is judged last, from the same fields the widgets now show.
    m_send->setEnabled(canSend());
}

void AssistantFormScene::shown()
{
    // The port's platform is adopted first, so a prefilled link below can still override the kind.
    adopt(m_port.selectedPlatform());
    if (const auto link = m_port.prefilledURL()) {
        usePrefilledLink(*link);
    }
}

void AssistantFormScene::adopt(const QString& platform)
{
    const QStringList sites = roots();
    const AssistantForm::Adoption adoption
        = AssistantForm::adopt(platform, kinds(), sites, m_siteChoice, m_port.selectedPlatform());
    m_currentKind = adoption.currentKind;
    if (adoption.siteChoice) {
        m_siteChoice = *adoption.siteChoice;
    }
    if (adoption.selectedPlatform) {
        m_port.setSelectedPlatform(*adoption.selectedPlatform);
    }
}

void AssistantFormScene::usePrefilledLink(const QString& link)
{
    // The hand-over is consumed once, after everyone who listens has seen it.
    m_scheduler.runLater(std::chrono::milliseconds(0), this, [this, link] {
        if (m_port.prefilledURL() == link) {
            m_port.clearPrefilledURL();
        }
    });
    // The link is used only when the link kind is offered. Otherwise it is still cleared above and
    // dropped.
    if (kinds().contains(AssistantForm::linkKind)) {
        m_currentKind = AssistantForm::linkKind;
        m_url = link;
        m_port.setSelectedPlatform(u"youtube"_s);
    }
}

void AssistantFormScene::clearReason()
{
    m_reason.clear();
    // Both copies are cleared: the member that fields() reads and the editor's text.
    m_reasonEditor->setText(QString());
}

QStringList AssistantFormScene::roots() const
{
    return SiteGrantPolicy::roots(m_port.blockedSites());
}

QStringList AssistantFormScene::kinds() const
{
    return AssistantForm::kinds(linkRoute().offered(), roots());
}

QString AssistantFormScene::kind() const
{
    // Derived on each call from kinds(), so it follows the port's current state rather than
    // m_currentKind alone.
    return AssistantForm::shownKind(kinds(), m_currentKind);
}

QString AssistantFormScene::currentSite() const
{
    return AssistantForm::currentSite(roots(), m_siteChoice);
}

void AssistantFormScene::setKind(const QString& kind)
{
    m_currentKind = kind;
    // A kind change recomputes the port's selected platform from the kind and the current site.
    m_port.setSelectedPlatform(AssistantForm::platformOf(kind, currentSite()));
    Q_EMIT edited();
}

AssistantForm::LinkRoute AssistantFormScene::linkRoute() const
{
    // Brace-initialised by position, so the four flags must stay in LinkRoute's member order.
    return { m_port.bridgeEnabled(), m_port.bridgeConnected(), m_port.helperReady(), m_port.hasSession() };
}

AssistantForm::Fields AssistantFormScene::fields() const
{
    // Also by position, in Fields' member order.
    return { kind(), m_url, m_minutes, m_reason, currentSite() };
}

bool AssistantFormScene::canSend() const
{
    // A busy port is passed in, so AssistantForm::canSend decides what it means for sending.
    return AssistantForm::canSend(fields(), linkRoute(), m_port.busy());
}

} // namespace kestravin
