/*
 * Builds the popover's "start a focus now" section and the MinutesDisplay button that shows the
 * custom duration. The section keeps no duration of its own: each chip, step button, key or focus
 * change calls a FocusStartModel method and then changed(), which redraws through refresh() with
 * the last focus error and emits edited(). refresh() first asks the optional schedule probe for
 * the minutes to the next schedule. When the model offers no durations, it shows only the "soon"
 * line. Otherwise it rebuilds the chips, picks the chips row or the custom row in a stacked
 * widget, and slides a newly picked row in with the m_enter tween. Colours follow Appearance
 * changes and the start button's state changes.
 */
#include "FocusStartSection.h"

#include "MenuBarPalette.h"
#include "MenuControls.h"

#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/ChoiceChips.h"
#include "app/views/brand/LinkPressStyle.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/brand/RollingText.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

// The 11-point wrapping line used for the soon, error, unavailable and hint texts, marked with the
// "muted" property.
QLabel* mutedLine(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setFont(BrandFonts::font(11));
    label->setWordWrap(true);
    label->setProperty("muted", true);
    return label;
}

} // namespace

// The rolling text covers the whole button and lets the mouse through, so a press anywhere on the
// surface reaches the button and emits clicked. The surface is repainted on every Appearance
// change because its colour depends on the colour scheme.
MinutesDisplay::MinutesDisplay(QWidget* parent)
    : QAbstractButton(parent), m_text(new RollingText(QString(), this)), m_press(new LinkPressStyle(this))
{
    m_text->setFont(BrandFonts::font(15, QFont::DemiBold, BrandFonts::Design::Rounded));
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(u"Clique para digitar: 90, 1h30, 4h…"_s);
    setCursor(Qt::IBeamCursor);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

// The rolling text is a child placed by hand rather than by a layout, so it must be resized here
// to keep covering the button.
void MinutesDisplay::resizeEvent(QResizeEvent*)
{
    m_text->setGeometry(rect());
}

// Scales only the sunk surface about the widget's centre by the press style's factor, so it
// shrinks or grows in place. The rolling text is a child widget and paints itself, unaffected by
// this painter.
void MinutesDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect().center());
    painter.scale(m_press->scale(), m_press->scale());
    painter.translate(-rect().center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(BrandTokens::sunk(Appearance::shared().colorScheme()));
    painter.drawPath(BrandShapes::continuousRect(QRectF(rect()), 8));
}

FocusStartSection::FocusStartSection(FocusStartModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_enter(new BrandTween(1.0, this))
{
    // Each tween step fades the entering row in and moves it from m_enterOffset back to x 0. For
    // example, with offset 10 at value 0.5 the row sits at x 5 with opacity 0.5. At 1.0 the effect
    // is removed and the row is forgotten, so later steps do nothing. The QPointer also turns a
    // deleted row into a no-op.
    connect(m_enter, &BrandTween::valueChanged, this, [this](double value) {
        if (!m_entering) {
            return;
        }
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_entering->graphicsEffect())) {
            effect->setOpacity(value);
        }
        m_entering->move(qRound((1.0 - value) * m_enterOffset), 0);
        if (value >= 1.0) {
            m_entering->setGraphicsEffect(nullptr);
            m_entering = nullptr;
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* title = plainLabel(u"Começar um foco agora"_s, this);
    title->setFont(BrandFonts::font(12, QFont::DemiBold));
    layout->addWidget(title);

    m_soon = mutedLine(u"Seu próximo foco começa em instantes."_s, this);
    layout->addWidget(m_soon);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    layout->addWidget(m_body);

    // Holds either the chips holder or the custom row; refresh() picks by widget, and both keep
    // the fixed 30-point height.
    m_durationRow = new QStackedWidget(m_body);
    m_durationRow->setFixedHeight(30);
    body->addWidget(m_durationRow);

    m_chipsHolder = new QWidget(m_durationRow);
    auto* chipsLayout = new QHBoxLayout(m_chipsHolder);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_durationRow->addWidget(m_chipsHolder);

    m_customRow = new QWidget(m_durationRow);
    auto* custom = new QHBoxLayout(m_customRow);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(6);
    m_back = new StepButton(u"chevron.left"_s, u"Voltar às durações"_s, m_customRow);
    m_minus = new StepButton(u"minus"_s, u"Menos 5 minutos"_s, m_customRow);
    m_plus = new StepButton(u"plus"_s, u"Mais 5 minutos"_s, m_customRow);
    m_display = new MinutesDisplay(m_customRow);
    // The typing field shares the custom row with the display and takes its place. refresh() shows
    // exactly one of the two according to model.typingMinutes. The event filter handles Escape and
    // focus loss for it.
    m_field = new QLineEdit(m_customRow);
    m_field->setPlaceholderText(u"Ex.: 1h30"_s);
    m_field->setAccessibleName(u"Duração do foco"_s);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFont(BrandFonts::font(15, QFont::DemiBold, BrandFonts::Design::Rounded));
    m_field->setFixedHeight(30);
    m_field->setFrame(false);
    m_field->installEventFilter(this);
    m_field->hide();
    custom->addWidget(m_back);
    custom->addWidget(m_minus);
    custom->addWidget(m_display, 1);
    custom->addWidget(m_field, 1);
    custom->addWidget(m_plus);
    m_durationRow->addWidget(m_customRow);

    m_start = new RowButton(true, m_body);
    m_startPrefix = plainLabel(u"Começar foco de "_s, m_start);
    m_startDuration = new RollingText(QString(), m_start);
    // Both parts let clicks through so the whole row acts as the start button.
    for (QWidget* part : { static_cast<QWidget*>(m_startPrefix), static_cast<QWidget*>(m_startDuration) }) {
        part->setFont(BrandFonts::font(13, QFont::DemiBold));
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto* arrow = new BrandMotionIcon(u"arrow.right"_s, BrandIconMotion::Forward, m_start);
    arrow->setFont(BrandFonts::font(11));
    m_start->row()->addWidget(m_startPrefix);
    m_start->row()->addWidget(m_startDuration);
    m_start->row()->addStretch(1);
    m_start->row()->addWidget(arrow);
    body->addWidget(m_start);

    m_error = mutedLine(QString(), m_body);
    body->addWidget(m_error);
    m_unavailable = mutedLine(QString(), m_body);
    m_unavailable->setObjectName(u"focusUnavailable"_s);
    m_unavailable->hide();
    body->addWidget(m_unavailable);
    m_hint = mutedLine(QString(), m_body);
    body->addWidget(m_hint);

    // Each step button changes the model and redraws through changed(), which also emits edited().
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        m_model.stepBack();
        changed();
    });
    connect(m_minus, &QAbstractButton::clicked, this, [this] {
        m_model.stepMinus();
        changed();
    });
    connect(m_plus, &QAbstractButton::clicked, this, [this] {
        m_model.stepPlus();
        changed();
    });
    connect(m_display, &QAbstractButton::clicked, this, [this] {
        // The field gets the model's current text before refresh() makes it visible, so typing
        // starts from the shown duration.
        m_model.startTyping();
        m_field->setText(m_model.minutesText);
        changed();
        // The field exists and is shown only after this turn of the event loop.
        QTimer::singleShot(0, m_field, [field = m_field] {
            field->setFocus(Qt::MouseFocusReason);
            field->selectAll();
        });
    });
    // textEdited fires only on user edits and not on setText, so refresh() writing the field never
    // feeds back into the model here.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.minutesText = text; });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { commitTyping(); });
    // Takes the field's text only while typing, re-reads the probe because time may have passed,
    // and computes the minutes before changed() redraws. startRequested goes out last, carrying
    // that computed value.
    connect(m_start, &QAbstractButton::clicked, this, [this] {
        m_model.minutesText = m_model.typingMinutes ? m_field->text() : m_model.minutesText;
        if (m_probe) {
            m_model.minutesUntilNextSchedule = m_probe();
        }
        const int minutes = m_model.minutesToStart();
        changed();
        Q_EMIT startRequested(minutes);
    });
    connect(&Appearance::shared(), &Appearance::changed, this, &FocusStartSection::applyColors);
    // The words inside the button take its ink as it changes: pressed, or
    // grey while disabled in the dark appearance.
    connect(m_start, &BrandButton::brandStateChanged, this, &FocusStartSection::applyButtonInk);
    // Sets the initial colours; later ones come from the two connections above.
    applyColors();
}

FocusStartSection::~FocusStartSection() = default;

// Null until a refresh() with a non-empty list of options has built the chips.
ChoiceChips* FocusStartSection::chips() const
{
    return m_chips ? m_chips->row() : nullptr;
}

void FocusStartSection::commitTyping()
{
    // Returns early when the model is not typing, so a focus-out after typing has ended leaves the
    // model alone.
    if (!m_model.typingMinutes) {
        return;
    }
    m_model.minutesText = m_field->text();
    m_model.commitMinutes();
    changed();
}

bool FocusStartSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        // Escape is consumed only while typing; otherwise it goes on to the field as usual.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
            && m_model.typingMinutes) {
            // The typed text is dropped.
            m_model.cancelTyping();
            changed();
            return true;
        }
        // Focus-out commits the text but is not consumed, so the field still processes its own
        // focus change.
        if (event->type() == QEvent::FocusOut) {
            commitTyping();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusStartSection::changed()
{
    // Reuses the stored error so that a redraw caused by the user keeps the last error shown.
    refresh(m_focusError);
    Q_EMIT edited();
}

void FocusStartSection::rebuildChips(const QList<int>& options)
{
    // With the same options the chips are kept and only their selection is updated, which avoids
    // recreating widgets on every refresh.
    if (m_chips && options == m_chipOptions) {
        m_chips->select(m_model.durationChoice());
        return;
    }
    m_chipOptions = options;
    if (m_chips) {
        // The old row widget is deleted explicitly before its binding is released.
        delete m_chips->row();
        m_chips.reset();
    }
    // The custom choice is always appended last. For example, options {25, 50} give the chips 25,
    // 50 and "Outro".
    std::vector<int> values(options.begin(), options.end());
    values.push_back(FocusStartModel::customChoice);
    m_chips = std::make_unique<ChoiceBinding<ChoiceChips, int>>(
        values, m_model.durationChoice(),
        [](const int& value) {
            return value == FocusStartModel::customChoice ? u"Outro"_s : FocusStartModel::durationLabel(value);
        },
        [this](const int& value) {
            m_model.chooseDuration(value);
            changed();
        },
        m_chipsHolder);
    m_chipsHolder->layout()->addWidget(m_chips->row());
}

void FocusStartSection::refresh(const std::optional<QString>& focusError)
{
    // Stored so that changed() can redraw with the same error later.
    m_focusError = focusError;
    if (m_probe) {
        m_model.minutesUntilNextSchedule = m_probe();
    }
    const QList<int> options = m_model.durationOptions();
    const bool soon = options.isEmpty();
    m_soon->setVisible(soon);
    m_body->setVisible(!soon);
    // With no options only the soon line shows, and nothing below is updated, including the typing
    // state and the chips.
    if (soon) {
        return;
    }

    // Leaving the custom row ends typing without taking the text.
    if (!m_model.showingCustomDuration) {
        m_model.typingMinutes = false;
    }
    rebuildChips(options);
    QWidget* row = m_model.showingCustomDuration ? m_customRow : m_chipsHolder;
    m_durationRow->setCurrentWidget(row);
    // m_shownCustom is empty until the first refresh(), so the first drawing records the row
    // without animating it.
    if (m_shownCustom && *m_shownCustom != m_model.showingCustomDuration) {
        // The presets come in from the left, the custom row from the right.
        enterRow(row, m_model.showingCustomDuration ? 10.0 : -10.0);
    }
    m_shownCustom = m_model.showingCustomDuration;

    const QString chosen = FocusStartModel::durationLabel(m_model.chosenMinutes());
    m_minus->setEnabled(!m_model.minusDisabled());
    m_plus->setEnabled(!m_model.plusDisabled());
    m_display->setVisible(!m_model.typingMinutes);
    m_field->setVisible(m_model.typingMinutes);
    // Both rolling texts use the model's step direction, so the digits roll the way the duration
    // moved.
    m_display->text()->setText(chosen, m_model.stepDirection);
    m_display->setAccessibleName(u"Duração: "_s + chosen + u". Clique para digitar."_s);
    // Rewrites the field only when it differs from the model, because setText resets the cursor
    // and selection while the user types.
    if (m_model.typingMinutes && m_field->text() != m_model.minutesText) {
        m_field->setText(m_model.minutesText);
    }

    m_startDuration->setText(chosen, m_model.stepDirection);
    m_start->setAccessibleName(u"Começar foco de "_s + chosen);

    m_error->setVisible(focusError.has_value());
    m_error->setText(focusError.value_or(QString()));
    const auto hint = m_model.hintText();
    m_hint->setVisible(hint.has_value());
    m_hint->setText(hint.value_or(QString()));
}

// Independent of refresh(), so the unavailable state stays as set until this is called again.
void FocusStartSection::setUnavailable(const std::optional<QString>& reason)
{
    m_start->setEnabled(!reason);
    m_start->setAccessibleDescription(reason.value_or(QString()));
    m_unavailable->setText(reason.value_or(QString()));
    m_unavailable->setVisible(reason.has_value());
}

void FocusStartSection::enterRow(QWidget* row, double fromOffset)
{
    // A row that is still entering is snapped to its final state (no effect, x 0) before another
    // row starts.
    if (m_entering && m_entering != row) {
        m_entering->setGraphicsEffect(nullptr);
        m_entering->move(0, 0);
    }
    const bool reduceMotion = Appearance::shared().reduceMotion();
    m_entering = row;
    // Under reduce motion the offset is 0, so the row only fades.
    m_enterOffset = reduceMotion ? 0.0 : fromOffset;
    // Setting a new effect on the row replaces and deletes any effect it had.
    auto* effect = new QGraphicsOpacityEffect(row);
    effect->setOpacity(0.0);
    row->setGraphicsEffect(effect);
    // Starts from 0 immediately, then eases to 1 with the brand's ease-out curve and duration;
    // each step runs the handler connected in the constructor.
    m_enter->jumpTo(0.0);
    const BrandAnimation& easeOut = BrandTokens::easeOut();
    m_enter->animateTo(1.0, easeOut.curve, easeOut.durationMs);
}

void FocusStartSection::applyButtonInk()
{
    const QColor onButton = m_start->labelColor();
    // The prefix is styled by a style sheet that is replaced only when the colour has changed. The
    // rolling duration takes the same colour through its palette's WindowText role.
    if (const QString style = u"QLabel { color: %1; }"_s.arg(onButton.name()); m_startPrefix->styleSheet() != style) {
        m_startPrefix->setStyleSheet(style);
    }
    QPalette colors = m_startDuration->palette();
    colors.setColor(QPalette::WindowText, onButton);
    m_startDuration->setPalette(colors);
}

void FocusStartSection::applyColors()
{
    const auto palette = MenuBarPalette::current();
    applyButtonInk();
    QPalette displayColors = m_display->text()->palette();
    displayColors.setColor(QPalette::WindowText, palette.ink);
    m_display->text()->setPalette(displayColors);
    // The field border is the accent colour at 80% opacity, written as #AARRGGBB so the alpha
    // survives in the style sheet.
    QColor border = BrandTokens::accent();
    border.setAlphaF(0.8f);
    m_field->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }"_s.arg(
        palette.fieldSurface.name(), palette.ink.name(), border.name(QColor::HexArgb)));
}

} // namespace kestravin
