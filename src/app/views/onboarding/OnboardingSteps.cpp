/*
 * Builds the onboarding wizard's step pages: a sites-or-apps picker step, an hours step with
 * preset chips above a week editor, a permission step that tracks the system helper's install
 * state, and a missions step. OnboardingStepServices::shared gathers the shared services that the
 * steps read from. Steps pass the user's choices outward through signals such as presetChosen,
 * weekEdited, helperFound and helperLost. PermissionStep turns the State given to setState,
 * together with the installer's approval flag, into one visible status line, and refresh must run
 * again after either of them changes.
 */
#include "app/views/onboarding/OnboardingSteps.h"

#include "app/models/BlockedSiteGroup.h"
#include "app/models/FolgaStatement.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/services/catalog/InstalledApps.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/services/daemon/HelperInstaller.h"
#include "app/views/account/AccountWidgets.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/ChoiceChips.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/TechnicalNotice.h"
#include "app/views/onboarding/NightScreens.h"
#include "app/views/onboarding/OnboardingModel.h"
#include "app/views/onboarding/OnboardingWidgets.h"
#include "app/views/pickers/BlockedAppsView.h"
#include "app/views/pickers/BlockedSitesView.h"
#include "app/views/settings/WeekEditorModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// Local overload of the brand label helper that also sets a pixel size and weight and turns on
// word wrap, so long fact sentences wrap inside the card instead of widening it.
QLabel* plainLabel(const QString& text, int pixelSize, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    QLabel* label = kestravin::plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// Copies the widget's palette and changes only WindowText, which a QLabel draws its text with;
// every other role stays as it was.
void paintText(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

// Aggregate initialisation, so the order here must follow the member order of
// OnboardingStepServices.
OnboardingStepServices OnboardingStepServices::shared()
{
    return { ConfigurationManager::shared(), DesktopAccountService::shared(), SiteIconStore::shared(),
        InstalledApps::shared(), HelperInstaller::shared(), WeekScheduleEditor::Services::shared(),
        MissionsView::Services::shared(), ShellDoorSection::Services::shared() };
}

// ---------------------------------------------------------------------------

SitesStep::SitesStep(const OnboardingStepServices& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_header(new StepHeader(u"O que costuma roubar seu foco?"_s,
          u"Os mais comuns já vêm marcados. Clique para mudar ou busque qualquer site."_s, this)),
      m_switch(
          new SegmentedSwitch({ sitesLabel(services.config.configuration().blockedSites),
                                  appsLabel(static_cast<int>(services.config.configuration().blockedApps.size())) },
              0, this)),
      m_pickerBox(new QWidget(this)),
      m_stack(new QStackedLayout(m_pickerBox))
{
    // Three children rise in with stagger indices 0, 1 and 2: header first, then the switch, then
    // the picker box.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    riseIn(m_header, 0);
    column->addWidget(m_switch, 0, Qt::AlignLeft);
    column->addSpacing(16);
    riseIn(m_switch, 1);
    m_stack->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pickerBox, 1);
    // The picker's tiles come up together, right after the switch.
    riseIn(m_pickerBox, 2);
    // Only the sites picker is built at first; the apps picker is created on the first switch to
    // its tab.
    m_sites = new BlockedSitesView(true, services.config, services.account, services.icons, m_pickerBox);
    m_stack->addWidget(m_sites);
    // Switch index 1 means apps and any other index means sites.
    connect(m_switch, &ChoiceRow::picked, this, [this](int index) { setTab(index == 1 ? Tab::apps : Tab::sites); });
    // Keeps the counts in the switch labels current whenever either picker changes the
    // configuration.
    connect(&services.config, &ConfigurationManager::configurationChanged, this, &SitesStep::refreshCounts);
}

QWidget* SitesStep::picker() const
{
    // Exactly one of m_sites and m_apps is non-null after setTab, and this returns the one for the
    // current tab.
    return m_tab == Tab::sites ? static_cast<QWidget*>(m_sites) : static_cast<QWidget*>(m_apps);
}

QString SitesStep::sitesLabel(const QStringList& blockedSites)
{
    // Counts the groups BlockedSiteGroup::make builds, not the raw entries, so several entries
    // that fall in one group add 1 to the number shown.
    return u"Sites · %1"_s.arg(BlockedSiteGroup::make(blockedSites).size());
}

QString SitesStep::appsLabel(int blockedApps)
{
    return u"Apps do computador · %1"_s.arg(blockedApps);
}

void SitesStep::setTab(Tab tab)
{
    // Without this guard, a switch that re-emits the current index would throw away the live
    // picker and build a fresh one.
    if (tab == m_tab) {
        return;
    }
    m_tab = tab;
    // Keeps the switch in step when setTab is called from code rather than from a click.
    m_switch->setCurrentIndex(tab == Tab::apps ? 1 : 0);
    m_header->setSubtitle(tab == Tab::sites
            ? u"Os mais comuns já vêm marcados. Clique para mudar ou busque qualquer site."_s
            : u"Opcional. Os apps marcados ficam escondidos durante o foco."_s);
    // A fresh picker for each visit of a tab, as a new page would be.
    if (tab == Tab::apps) {
        // Deleting the old picker before building the new one leaves only one picker alive, and
        // the null keeps picker() from returning a dangling pointer.
        delete m_sites;
        m_sites = nullptr;
        m_apps = new BlockedAppsView(true, m_services.config, m_services.account, m_services.installed, m_pickerBox);
        m_apps->setContentsMargins(0, 0, 0, 8);
        m_stack->addWidget(m_apps);
    } else {
        delete m_apps;
        m_apps = nullptr;
        m_sites = new BlockedSitesView(true, m_services.config, m_services.account, m_services.icons, m_pickerBox);
        m_stack->addWidget(m_sites);
    }
    QWidget* page = picker();
    m_stack->setCurrentWidget(page);
    // Starts the new page from a look whose middle value is 6, or 0 under reduced motion, and
    // animates it to the default look over 300 ms.
    auto* fade = new LookAnimator(page, { 0.0, Appearance::shared().reduceMotion() ? 0.0 : 6.0, 0.0 });
    fade->animateTo({}, BrandMotion::brandCurve(), 300);
}

void SitesStep::refreshCounts()
{
    const Configuration& configuration = m_services.config.configuration();
    const QString sites = sitesLabel(configuration.blockedSites);
    const QString apps = appsLabel(static_cast<int>(configuration.blockedApps.size()));
    // Touches the buttons only when a label text really changed, so frequent configuration signals
    // cost no layout pass; a count going from 9 to 10 widens a button, hence the geometry updates.
    if (m_switch->button(0)->text() != sites || m_switch->button(1)->text() != apps) {
        m_switch->button(0)->setText(sites);
        m_switch->button(1)->setText(apps);
        m_switch->button(0)->updateGeometry();
        m_switch->button(1)->updateGeometry();
        m_switch->updateGeometry();
        m_switch->update();
    }
}

// ---------------------------------------------------------------------------

PresetChip::PresetChip(OnboardingPolicy::Preset preset, QWidget* parent) : QAbstractButton(parent), m_preset(preset)
{
    // Before anything that could make Qt build the accessible interface.
    BrandAccessibility::setButtonRole(this, QAccessible::RadioButton);
    // The visible text joins name and hours with a space, and the accessible name at 167 uses a
    // comma so screen readers pause between them.
    setText(name(preset) + u" "_s + hoursLabel(preset));
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name(preset) + u", "_s + hoursLabel(preset));
    // Both tweens drive repaints only; paintEvent reads their current values.
    connect(&m_fill, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_press, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    // A press shrinks the chip to 0.97 over 100 ms, and nothing happens when reduced motion is on.
    connect(this, &QAbstractButton::pressed, this, [this] {
        if (!Appearance::shared().reduceMotion()) {
            m_press.animateTo(0.97, BrandMotion::easeOutCurve(), 100);
        }
    });
    // Release always returns the scale to 1.0, jumping under reduced motion, so a press begun
    // before the setting changed does not leave the chip shrunk.
    connect(this, &QAbstractButton::released, this, [this] {
        if (Appearance::shared().reduceMotion()) {
            m_press.jumpTo(1.0);
        } else {
            m_press.animateTo(1.0, BrandMotion::easeOutCurve(), 100);
        }
    });
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QString PresetChip::name(OnboardingPolicy::Preset preset)
{
    // Any preset other than workday gets the second name.
    return preset == OnboardingPolicy::Preset::workday ? u"Expediente"_s : u"Horário comercial"_s;
}

QString PresetChip::hoursLabel(OnboardingPolicy::Preset preset)
{
    // The working days all carry the same hours; Monday stands for them.
    return WeekSchedule::rangesLabel(preset.days().at(1));
}

// The explicit update repaints the chip, since its fill and border depend on isChecked.
void PresetChip::setSelected(bool selected)
{
    setChecked(selected);
    update();
}

double PresetChip::pressScale() const
{
    // Read by paintEvent to scale the whole chip about its centre.
    return m_press.value();
}

QSize PresetChip::sizeHint() const
{
    QFont nameFont = font();
    nameFont.setPixelSize(13);
    QFont hoursFont = font();
    hoursFont.setPixelSize(11);
    // Mirrors paintEvent's layout: 12 px left pad, name, 8 px gap, hours, and 12 px on the right;
    // a 70 px name and 60 px hours give 70 + 8 + 60 + 24 = 162.
    const int width = QFontMetrics(nameFont).horizontalAdvance(name(m_preset)) + 8
        + QFontMetrics(hoursFont).horizontalAdvance(hoursLabel(m_preset)) + 24;
    // Height is at least 34 px, or the name font's height plus 12 if that is taller.
    return QSize(width, std::max(34, QFontMetrics(nameFont).height() + 12));
}

bool PresetChip::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        // Hover events arrive because the constructor sets WA_Hover; the flag only changes the
        // fill colour.
        m_hovered = event->type() == QEvent::HoverEnter;
        update();
    }
    // Every event, hover included, still goes to the base class, so normal button behaviour stays
    // in place.
    return QAbstractButton::event(event);
}

void PresetChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = BrandPalette::schemeOf(this);
    const OnboardingColors& colors = OnboardingColors::of(scheme);
    const bool dark = scheme == ColorScheme::Dark;
    // Translating to the centre, scaling, then translating back makes the press shrink about the
    // middle rather than the top-left corner.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(pressScale(), pressScale());
    painter.translate(-centre);
    // The half-pixel inset keeps the 1 px border on whole pixels and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Fill order: checked takes a warm tint that differs for dark and light schemes, otherwise
    // hover takes the sunk tone, otherwise paper.
    const QColor fill = isChecked() ? (dark ? QColor(0x3A, 0x30, 0x21) : QColor(0xFF, 0xF5, 0xDF))
        : m_hovered                 ? BrandTokens::sunk(scheme)
                                    : colors.paper;
    painter.fillPath(BrandShapes::continuousRect(box, 11), fill);
    const QColor border = isChecked() ? withOpacity(colors.gold, 0.5) : withOpacity(colors.hairline, 0.7);
    // While focused, the focus ring at 2 px replaces the border entirely.
    painter.setPen(QPen(hasFocus() ? BrandPalette::of(scheme).focusRing : border, hasFocus() ? 2.0 : 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(BrandShapes::continuousRect(box, 11));
    QFont nameFont = font();
    nameFont.setPixelSize(13);
    QFont hoursFont = font();
    hoursFont.setPixelSize(11);
    hoursFont.setStyleHint(QFont::Monospace);
    const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(name(m_preset));
    painter.setFont(nameFont);
    painter.setPen(colors.ink);
    // One extra pixel on the name rect keeps a fractional advance from clipping the last glyph;
    // the hours start at 12 + nameWidth + 8, as sizeHint assumes.
    painter.drawText(QRectF(12, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, name(m_preset));
    painter.setFont(hoursFont);
    painter.setPen(colors.quiet);
    painter.drawText(
        QRectF(12 + nameWidth + 8, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, hoursLabel(m_preset));
}

// ---------------------------------------------------------------------------

HoursStep::HoursStep(
    const OnboardingStepServices& services, std::optional<OnboardingPolicy::Preset> preset, QWidget* parent)
    : QWidget(parent), m_row(new QWidget(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new StepHeader(u"Quando você quer foco?"_s, std::nullopt, this));

    m_row->setAccessibleName(u"Modelos de horário"_s);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // One chip per preset case; a click only emits the value, and which chip looks selected is set
    // through setPreset.
    for (const OnboardingPolicy::Preset::Value value : OnboardingPolicy::Preset::allCases) {
        auto* chip = new PresetChip(value, m_row);
        row->addWidget(chip);
        m_chips << chip;
        connect(chip, &QAbstractButton::clicked, this, [this, value] { Q_EMIT presetChosen(value); });
    }
    row->addStretch(1);
    column->addWidget(m_row);
    column->addSpacing(18);

    m_editor = new WeekScheduleEditor(services.week, true, this);
    // Edits in the week editor go out as weekEdited, and its active-state changes as
    // weekActiveChanged.
    m_editor->model().onEdit = [this] { Q_EMIT weekEdited(); };
    m_editor->onActiveChange = [this](bool active) { Q_EMIT weekActiveChanged(active); };
    column->addWidget(m_editor, 1);
    column->addSpacing(8);
    // Runs after the chips exist, so the initial preset can be shown on them.
    setPreset(preset);
}

PresetChip* HoursStep::chip(OnboardingPolicy::Preset preset) const
{
    for (PresetChip* chip : m_chips) {
        if (chip->preset() == preset) {
            return chip;
        }
    }
    return nullptr;
}

void HoursStep::setPreset(std::optional<OnboardingPolicy::Preset> preset)
{
    for (PresetChip* chip : m_chips) {
        // A nullopt preset clears every chip; otherwise only the chips whose preset equals it are
        // checked.
        chip->setSelected(preset && chip->preset() == *preset);
    }
}

void HoursStep::setPresetPulse(std::optional<int> tick)
{
    m_editor->setPresetPulse(tick);
}

// ---------------------------------------------------------------------------

PermissionShield::PermissionShield(bool done, QWidget* parent)
    : QWidget(parent), m_done(done), m_fill(done ? 1.0 : 0.0), m_check(done ? 1.0 : 0.0)
{
    // Marked decorative for accessibility; the tweens start at their final value when the shield
    // is built already done.
    BrandAccessibility::setDecorative(this);
    setFixedSize(74, 74);
    connect(&m_fill, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_check, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void PermissionShield::setDone(bool done, bool animated)
{
    // Returning on an unchanged state keeps a running animation from restarting.
    if (done == m_done) {
        return;
    }
    m_done = done;
    const double target = done ? 1.0 : 0.0;
    // Jumps when the caller asks for no animation or reduced motion is on; otherwise the fill
    // takes 400 ms and the check 420 ms, each with its own curve.
    if (!animated || Appearance::shared().reduceMotion()) {
        m_fill.jumpTo(target);
        m_check.jumpTo(target);
    } else {
        m_fill.animateTo(target, BrandMotion::easeOutCurve(), 400);
        m_check.animateTo(target, BrandMotion::brandCurve(), 420, 120);
    }
}

QPainterPath PermissionShield::shieldPath(const QRectF& rect)
{
    // The outline is drawn on a 48-unit grid scaled by the rect's width; in the 74 px widget one
    // unit is about 1.54 px.
    const double u = rect.width() / 48.0;
    const auto p = [&](double x, double y) { return QPointF(rect.left() + x * u, rect.top() + y * u); };
    QPainterPath path(p(24, 5));
    path.lineTo(p(39, 11));
    path.lineTo(p(39, 22));
    path.cubicTo(p(39, 32), p(32, 39), p(24, 43));
    path.cubicTo(p(16, 39), p(9, 32), p(9, 22));
    path.lineTo(p(9, 11));
    path.closeSubpath();
    return path;
}

QPainterPath PermissionShield::checkPath(const QRectF& rect)
{
    // The tick has three points on the same 48-unit grid, with its corner at (22, 29).
    const double u = rect.width() / 48.0;
    const auto p = [&](double x, double y) { return QPointF(rect.left() + x * u, rect.top() + y * u); };
    QPainterPath path(p(17, 24));
    path.lineTo(p(22, 29));
    path.lineTo(p(31, 19));
    return path;
}

void PermissionShield::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OnboardingColors& colors = OnboardingColors::forWidget(this);
    // The box is square and sized by width, so the shield keeps its shape even if the height
    // differs.
    const QRectF box(0, 0, width(), width());
    const double s = box.width() / 48.0;
    const double fill = m_fill.value();
    const QPainterPath shield = shieldPath(box);
    // Fill opacity rises from 0.06 to 1.0 as the fill tween goes from 0 to 1; at 0.5 it is 0.06 +
    // 0.47 = 0.53.
    painter.fillPath(shield, withOpacity(BrandTokens::accent(), 0.06 + 0.94 * fill));
    painter.setPen(
        QPen(blend(colors.quiet, QColor(0xD9, 0x9B, 0x2B), fill), 2.0 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(shield);
    const double check = m_check.value();
    if (check > 0.0) {
        // Drawn up to the trimmed length, as a pen would draw it.
        const QPainterPath full = checkPath(box);
        QPainterPath trimmed;
        // The check tween picks how much of the tick is drawn; at 0.5 only the first half of its
        // length is shown.
        const double length = full.length() * check;
        trimmed.moveTo(full.pointAtPercent(0));
        // The trimmed tick is rebuilt from 40 samples; percentAtLength turns each length into the
        // percent that pointAtPercent needs.
        for (int i = 1; i <= 40; ++i) {
            const double at = length * i / 40.0;
            trimmed.lineTo(full.pointAtPercent(full.percentAtLength(at)));
        }
        painter.setPen(QPen(BrandTokens::onAccent(), 3.0 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(trimmed);
    }
}

// ---------------------------------------------------------------------------

namespace {

// A sunk card with a hairline border.
class PermissionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Draws a sunk card with 22 px continuous corners and a hairline at 0.7 opacity, half a pixel
    // inset.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = BrandPalette::schemeOf(this);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.fillPath(BrandShapes::continuousRect(box, 22), BrandTokens::sunk(scheme));
        painter.setPen(QPen(withOpacity(OnboardingColors::of(scheme).hairline, 0.7), 1.0));
        painter.drawPath(BrandShapes::continuousRect(box, 22));
    }
};

// The golden dot before each fact.
class FactDot : public QWidget {
public:
    explicit FactDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(11, 11);
        BrandAccessibility::setDecorative(this);
    }

protected:
    // A radial glow of radius 5.5 fills the 11 px square and fades to transparent at its edge,
    // under a solid gold core of radius 2.5.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        QRadialGradient glow(c, 5.5);
        glow.setColorAt(0.4, withOpacity(BrandTokens::accent(), 0.6));
        glow.setColorAt(1.0, withOpacity(BrandTokens::accent(), 0.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(c, 5.5, 5.5);
        painter.setBrush(OnboardingColors::forWidget(this).gold);
        painter.drawEllipse(c, 2.5, 2.5);
    }
};

// Asks the installed TrayFacts provider when there is one; otherwise uses the shown value of a
// default-made TrayFacts.
bool panelShowsTray()
{
    return TrayFacts::current() ? TrayFacts::current()().shown : TrayFacts {}.shown;
}

} // namespace

// Three facts, and the last one alone depends on whether the tray is shown; showEvent relies on
// that order when it rewrites only the last label.
QStringList PermissionStep::facts(bool trayShown)
{
    // Without a tray the menu opens as a window when Kestravin is opened.
    // A change of the hours made during a block waits for its end; nothing
    // here promises more than that (removing the helper, on the Permissões
    // page, ends a focus at once, and says so there).
    const QString change = trayShown
        ? u"Você muda seus horários quando quiser, pelo ícone do Kestravin no painel. Um foco já começado segue até o "
          u"fim, mesmo que você mude os horários."_s
        : u"Você muda seus horários quando quiser, abrindo o Kestravin. Um foco já começado segue até o fim, mesmo que "
          u"você mude os horários."_s;
    return { u"Bloqueia os sites escolhidos em todos os navegadores e apps deste computador."_s,
        u"Não lê o que você digita, nem seu histórico."_s, change };
}

QString PermissionStep::readyText()
{
    // Nothing blocks yet: the hours start once the wizard is done.
    return u"Pronto. O ajudante do sistema está instalado; os bloqueios começam nos seus horários."_s;
}

PermissionStep::PermissionStep(HelperInstaller& installer, QWidget* parent, ShellDoorSection::Services doors)
    : QWidget(parent), m_installer(installer), m_shield(new PermissionShield(false))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new StepHeader(u"Uma permissão, uma vez só."_s,
        u"Para bloquear de verdade, o Kestravin instala um pequeno ajudante do sistema. O sistema vai pedir a senha de administrador."_s,
        this));

    auto* card = new PermissionCard(this);
    card->setMaximumWidth(620);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(28, 28, 28, 28);
    cardRow->setSpacing(28);
    m_shield->setParent(card);
    cardRow->addWidget(m_shield, 0, Qt::AlignVCenter);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    auto* factList = new QVBoxLayout;
    factList->setSpacing(10);
    const QColor ink = OnboardingColors::forWidget(this).ink;
    // Each fact becomes a row of a golden dot and a wrapped 14 px label in ink.
    for (const QString& fact : facts(panelShowsTray())) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new FactDot(card), 0, Qt::AlignVCenter);
        auto* text = plainLabel(fact, 14, card);
        paintText(text, ink);
        row->addWidget(text, 1);
        factList->addLayout(row);
        // Overwritten on every pass, so it ends up holding the last label, the tray-dependent
        // fact.
        m_changeFact = text;
    }
    right->addLayout(factList);
    m_ready = plainLabel(readyText(), 13, card, QFont::DemiBold);
    m_approval = new QWidget(card);
    auto* approvalColumn = new QVBoxLayout(m_approval);
    approvalColumn->setContentsMargins(0, 0, 0, 0);
    approvalColumn->setSpacing(8);
    // The one intended markup of the wizard: bold words of our own sentence.
    m_approvalText
        = new QLabel(u"Na <b>autenticação do sistema</b>, confirme o Kestravin com a sua senha."_s, m_approval);
    m_approvalText->setTextFormat(Qt::RichText);
    m_approvalText->setWordWrap(true);
    QFont approvalFont = m_approvalText->font();
    approvalFont.setPixelSize(13);
    m_approvalText->setFont(approvalFont);
    auto* openAgain = new QuietButton(u"Abrir as instruções de novo"_s, QuietButton::Look::day, m_approval);
    m_approvalButton = openAgain;
    approvalColumn->addWidget(m_approvalText);
    approvalColumn->addWidget(openAgain, 0, Qt::AlignLeft);
    // The button only asks the owner, through approvalHelpRequested, to show the approval help
    // again.
    connect(openAgain, &QAbstractButton::clicked, this, &PermissionStep::approvalHelpRequested);
    // A failed step stands out: the notice's mark and tint, in full ink.
    m_messageBox = new QWidget(card);
    auto* messageColumn = new QVBoxLayout(m_messageBox);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    m_message = new TechnicalNotice(m_messageBox);
    messageColumn->addWidget(m_message);
    // The ready line, the approval block and the message box all start hidden under a 14 px top
    // margin; refresh shows at most one of them.
    for (QWidget* status : { static_cast<QWidget*>(m_ready), m_approval, m_messageBox }) {
        right->addSpacing(0);
        status->setContentsMargins(0, 14, 0, 0);
        right->addWidget(status);
        status->hide();
    }
    cardRow->addLayout(right, 1);
    column->addWidget(card);
    // The shell door section appears only when its services carry a status.
    if (doors.status) {
        auto* door = new ShellDoorSection(std::move(doors), this);
        door->setMaximumWidth(620);
        column->addWidget(door);
    }
    column->addStretch(1);

    // These colours are set by palette, so they do not follow a scheme change by themselves; the
    // lambda runs once now and again on each Appearance change.
    const auto recolor = [this] {
        const OnboardingColors& colors = OnboardingColors::forWidget(this);
        paintText(m_ready, colors.ink);
        paintText(m_approvalText, colors.quiet);
    };
    recolor();
    connect(&Appearance::shared(), &Appearance::changed, this, recolor);
    // Awaiting approval is one of refresh's inputs, so its changes must rerun it.
    connect(&installer, &HelperInstaller::awaitingApprovalChanged, this, &PermissionStep::refresh);
    // Install changes are forwarded only while the step is visible, so a hidden step never moves
    // the wizard.
    connect(&installer, &HelperInstaller::isHelperInstalledChanged, this, [this] {
        if (!isVisible()) {
            return;
        }
        if (m_installer.isHelperInstalled()) {
            Q_EMIT helperFound();
        } else {
            Q_EMIT helperLost();
        }
    });
    // Gives the status widgets their first visibility from the default state.
    refresh();
}

void PermissionStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Rereads the tray state on every show, as the panel may have appeared or gone since the step
    // was built.
    m_changeFact->setText(facts(panelShowsTray()).constLast());
    if (m_installer.isHelperInstalled()) {
        // Reports an existing helper at once, then asks for a fresh check, whose change signal can
        // later emit helperFound or helperLost.
        Q_EMIT helperFound();
    }
    m_installer.checkHelperStatus();
}

void PermissionStep::setState(const State& state)
{
    m_state = state;
    // Shown for the first time with the daemon in place: filled at once.
    m_shield->setDone(state.permitted, isVisible());
    refresh();
}

// Priority is ready, then awaiting approval, then a message, then nothing; a permitted state with
// a message still set shows ready.
void PermissionStep::refresh()
{
    if (m_state.permitted) {
        m_status = Status::ready;
    } else if (m_installer.awaitingApproval()) {
        m_status = Status::awaitingApproval;
    } else if (m_state.message) {
        m_status = Status::message;
        // The notice shows the message with the command OnboardingModel gives for it as its
        // detail.
        m_message->setNotice(
            *m_state.message, OnboardingModel::commandFor(*m_state.message), TechnicalNotice::Detail::Command);
    } else {
        m_status = Status::none;
    }
    m_ready->setVisible(m_status == Status::ready);
    m_approval->setVisible(m_status == Status::awaitingApproval);
    m_messageBox->setVisible(m_status == Status::message);
}

// Returns the text of whichever status refresh last chose, and an empty string for none.
QString PermissionStep::statusText() const
{
    switch (m_status) {
    case Status::ready:
        return m_ready->text();
    case Status::awaitingApproval:
        return m_approvalText->text();
    case Status::message:
        return m_message->message();
    case Status::none:
        break;
    }
    return {};
}

// ---------------------------------------------------------------------------

MissionsStep::MissionsStep(const MissionsView::Services& services, QWidget* parent)
    : QWidget(parent), m_missions(new MissionsView(services, true, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The subtitle comes from the account's statement, and a null account gives worth(nullopt).
    auto* header = new StepHeader(u"Ganhe folgas com suas metas."_s, subtitle(services.account), this);
    column->addWidget(header);
    column->addWidget(m_missions, 1);
    // A goal is worth the account's length of a folga, as its statement says.
    if (services.account) {
        // Connected with header as context, so the update stops when the header is destroyed; with
        // no account the subtitle never changes.
        connect(services.account, &DesktopAccountService::snapshotChanged, header,
            [header, account = services.account] { header->setSubtitle(subtitle(account)); });
    }
}

QString MissionsStep::subtitle(const DesktopAccountService* account)
{
    // The statement sentence comes first, and a fixed sentence about choosing goals follows it.
    return FolgaStatement::worth(account ? account->snapshot() : std::nullopt)
        + u" Escolha as suas; elas valem no iPhone e neste computador."_s;
}

} // namespace kestravin
