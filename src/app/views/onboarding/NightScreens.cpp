/*
 * Builds the dark onboarding screens: the welcome layout with its sign-in button and status line,
 * the mascot's flight into its slot, a cover that shows the same layout while it leaves, a small
 * panel sample with a pulsing ring, and the closing screen. WelcomeLayout only shows the State it
 * is given; WelcomeStep derives that State from the account service and rebuilds it on every
 * account change. WelcomeStep and DoneStep each schedule arrive() one event-loop turn after being
 * shown, so the layout has already placed the mascot slot. arrive() flies an ArrivingPiko into
 * that slot and, unless reduced motion is on, moves the fading items to ready on timers.
 */
#include "app/views/onboarding/NightScreens.h"

#include "app/services/account/DesktopAccountService.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/PlainLabel.h"
#include "app/views/mascot/PikoPose.h"
#include "app/views/mascot/PikoSprite.h"
#include "app/views/onboarding/OnboardingWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

QLabel* nightLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    // The color goes through the palette's WindowText role, which is what the label paints its
    // text with.
    QLabel* label = plainLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    // Starts from the application's default font and changes only its pixel size and weight.
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* nightTitle(const QString& text, QWidget* parent)
{
    auto* title = nightLabel(text, Night::titleFont(), Night::title(), parent);
    title->setAlignment(Qt::AlignCenter);
    return title;
}

QLabel* nightBody(const QString& text, QWidget* parent)
{
    auto* body = nightLabel(text, systemFont(15), Night::text(), parent);
    body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    body->setWordWrap(true);
    // The fixed width has to match the 440 passed to heightForWidth below, or the reserved height
    // would belong to a different wrapping.
    body->setFixedWidth(440);
    // A wrapped label in an aligned slot is not asked for its height at its
    // width; it takes the height its lines need.
    body->setMinimumHeight(std::max(0, body->heightForWidth(440)));
    return body;
}

} // namespace

namespace Night {

QColor title()
{
    return QColor(255, 249, 233);
}

QColor text()
{
    return QColor(185, 181, 168);
}

QFont titleFont()
{
    QFont font = OnboardingType::font(40, 550);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.4);
    return font;
}

} // namespace Night

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

WelcomeLayout::WelcomeLayout(WelcomePhase phase, QWidget* parent)
    : QWidget(parent),
      m_phase(phase),
      m_slot(new QWidget(this)),
      m_button(new BrandButton(u"Entrar ou criar conta"_s, true, this)),
      m_statusLine(new QWidget(this)),
      m_statusText(nightLabel(u" "_s, systemFont(12), Night::text(), m_statusLine)),
      m_personRow(new QWidget(m_statusLine)),
      m_avatar(new PersonAvatar({}, 22, m_personRow)),
      m_email(nightLabel({}, systemFont(12), Night::text(), m_personRow))
{
    auto* column = new QVBoxLayout(this);
    // The stretches above and below centre the content vertically between the 41 px top margin and
    // the 40 px bottom margin.
    column->setContentsMargins(0, 41, 0, 40);
    column->setSpacing(0);
    column->addStretch(1);
    // The slot only reserves room: the mascot is a separate widget laid over the screen by
    // ArrivingPiko, which looks up where this slot landed.
    m_slot->setFixedSize(150, 110);
    BrandAccessibility::setDecorative(m_slot);
    column->addWidget(m_slot, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    auto* title = nightTitle(u"Oi. Eu sou a Orla."_s, this);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto* body = nightBody(
        u"Eu guardo suas distrações enquanto você faz o que importa. Entre com seu e-mail, e tudo fica salvo neste computador, no iPhone e no navegador."_s,
        this);
    column->addWidget(body, 0, Qt::AlignHCenter);
    column->addSpacing(30);

    auto* signIn = new QWidget(this);
    auto* block = new QVBoxLayout(signIn);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);
    m_button->setMinimumWidth(210);
    block->addWidget(m_button, 0, Qt::AlignHCenter);
    // A fixed height keeps the column from shifting when the line swaps between plain text and the
    // person row.
    m_statusLine->setFixedHeight(24);
    m_statusLine->setMinimumWidth(420);
    auto* line = new QHBoxLayout(m_statusLine);
    line->setContentsMargins(0, 0, 0, 0);
    m_statusText->setAlignment(Qt::AlignCenter);
    line->addWidget(m_statusText, 1);
    auto* personRow = new QHBoxLayout(m_personRow);
    personRow->setContentsMargins(0, 0, 0, 0);
    personRow->setSpacing(8);
    personRow->addStretch(1);
    personRow->addWidget(m_avatar);
    personRow->addWidget(m_email);
    personRow->addStretch(1);
    // The status text and the person row share the line; setState shows exactly one of them.
    line->addWidget(m_personRow, 1);
    m_personRow->hide();
    block->addWidget(m_statusLine, 0, Qt::AlignHCenter);
    column->addWidget(signIn, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // These items are collected so that setPhase and isMoving reach the title, the body and the
    // sign-in block together.
    m_items << welcomeItem(title, phase, 0, 0.12) << welcomeItem(body, phase, 1, 0.28)
            << welcomeItem(signIn, phase, 2, 0.44);
    connect(m_button, &QAbstractButton::clicked, this, &WelcomeLayout::signInClicked);
}

void WelcomeLayout::setPhase(WelcomePhase phase)
{
    m_phase = phase;
    for (WelcomeItem* item : m_items) {
        item->setPhase(phase);
    }
}

bool WelcomeLayout::isMoving() const
{
    return std::any_of(
        m_items.begin(), m_items.end(), [](const WelcomeItem* item) { return item->animator().isAnimating(); });
}

bool WelcomeLayout::showsPerson() const
{
    // The person row is shown only when a person is known and the status is blank or just names
    // that same account. For a person with e-mail a@b, the status "Conta a@b" or "" shows the row,
    // while any other status, such as an error, takes the line as text.
    return m_state.person && (m_state.status.isEmpty() || m_state.status == u"Conta "_s + m_state.person->email);
}

QString WelcomeLayout::statusLineText() const
{
    return showsPerson() ? m_state.person->email : m_state.status;
}

void WelcomeLayout::setState(const State& state)
{
    m_state = state;
    m_button->setText(OnboardingCopy::signInLabel(
        state.waiting, state.signedIn, state.person ? OnboardingCopy::firstName(state.person->name) : std::nullopt));
    // While waiting, the button cancels the pending connection (see WelcomeStep), so it loses
    // prominence and its accessible name says so.
    m_button->setProminent(!state.waiting);
    m_button->setAccessibleName(state.waiting ? u"Cancelar a conexão"_s : m_button->text());
    const bool person = showsPerson();
    m_personRow->setVisible(person);
    m_statusText->setVisible(!person);
    if (person) {
        m_avatar->setPerson(*state.person);
        m_email->setText(state.person->email);
        m_personRow->setAccessibleName(state.person->email);
    } else {
        // A blank line keeps its height.
        m_statusText->setText(state.status.isEmpty() ? u" "_s : state.status);
    }
}

// ---------------------------------------------------------------------------

ArrivingPiko::ArrivingPiko(QWidget* screen, QWidget* slot, double width)
    : QObject(screen), m_screen(screen), m_slot(slot), m_width(width)
{
    // The tween drives the sprite's progress along its arc; before the first fly() there is no
    // sprite to move.
    connect(&m_progress, &BrandTween::valueChanged, this, [this](double value) {
        if (m_piko) {
            m_piko->setProgress(value);
        }
    });
}

QRectF ArrivingPiko::slotRect() const
{
    // An empty rect when either the screen or the slot is null.
    if (!m_screen || !m_slot) {
        return {};
    }
    return QRectF(m_slot->mapTo(m_screen, QPoint(0, 0)), m_slot->size());
}

void ArrivingPiko::place()
{
    if (!m_piko || !m_screen) {
        return;
    }
    // The sprite covers the whole screen so its arc can pass anywhere. Its rest origin is the
    // top-left of a width × width/1.5 box centred on the slot: with width 150 the box is 150 ×
    // 100, so the origin sits 75 px left of and 50 px above the slot's centre.
    m_piko->setGeometry(m_screen->rect());
    const QRectF slot = slotRect();
    const QSizeF sprite(m_width, m_width / 1.5);
    m_piko->setRestOrigin(QPointF(slot.center().x() - sprite.width() / 2.0, slot.center().y() - sprite.height() / 2.0));
}

void ArrivingPiko::fly(const PikoArc& arc, int durationMs)
{
    // Each flight replaces the sprite; the previous one is deleted first.
    delete m_piko;
    m_piko = new FlyingPiko(arc, m_width, false, m_screen);
    m_piko->setOnNight(true);
    BrandAccessibility::setDecorative(m_piko);
    place();
    m_piko->show();
    m_piko->raise();
    // With reduced motion the sprite is put at the end of its arc and lit at once, with no
    // animation.
    if (Appearance::shared().reduceMotion()) {
        m_progress.jumpTo(1.0);
        m_piko->setProgress(1.0);
        m_piko->setLit(true);
        return;
    }
    // Resetting to 0 makes a repeated fly() start from the beginning of the arc.
    m_progress.jumpTo(0.0);
    m_piko->setProgress(0.0);
    m_progress.animateTo(1.0, BrandMotion::cubicCurve(0.3, 0.4, 0.25, 1.0), durationMs);
}

void ArrivingPiko::setLit(bool lit)
{
    if (m_piko) {
        m_piko->setLit(lit);
    }
}

// ---------------------------------------------------------------------------

WelcomeStep::WelcomeStep(DesktopAccountService& account, QWidget* space, QWidget* parent)
    : QWidget(parent),
      m_account(account),
      m_space(space),
      m_layout(new WelcomeLayout(WelcomePhase::arriving, this)),
      m_mascot(new ArrivingPiko(this, m_layout->mascotSlot(), 150))
{
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_layout);
    m_layout->setAccessibleName(u"Boas-vindas"_s);
    connect(m_layout, &WelcomeLayout::signInClicked, this, [this] {
        // One button both starts the sign-in and, while a connection is pending, cancels it.
        if (m_account.connecting()) {
            m_account.cancelConnect();
        } else {
            Q_EMIT signInRequested();
        }
    });
    connect(&account, &DesktopAccountService::stateChanged, this, &WelcomeStep::refresh);
    connect(&account, &DesktopAccountService::snapshotChanged, this, &WelcomeStep::refresh);
    refresh();
}

WelcomeLayout::State WelcomeStep::stateFor(const DesktopAccountService& account)
{
    WelcomeLayout::State state;
    state.waiting = account.connecting();
    state.signedIn = account.session().has_value();
    const auto& snapshot = account.snapshot();
    // The e-mail and the person are used only when there is a session and a snapshot.
    const bool known = state.signedIn && snapshot.has_value();
    state.status = OnboardingCopy::welcomeStatus(account.connecting(), account.code(),
        known ? std::optional<QString>(snapshot->user.email) : std::nullopt,
        account.connectError().value_or(QString()));
    if (known) {
        state.person = WelcomePerson { snapshot->user.name, snapshot->user.email, snapshot->user.image };
    }
    return state;
}

void WelcomeStep::refresh()
{
    m_layout->setState(stateFor(m_account));
}

void WelcomeStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After the layout has placed the slot.
    QTimer::singleShot(0, this, &WelcomeStep::arrive);
}

void WelcomeStep::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_mascot->place();
}

void WelcomeStep::arrive()
{
    // Later appearances do not replay the entrance or move the frame.
    if (m_rest) {
        return;
    }
    // Measured in the surrounding space when one is set, otherwise in the step's own coordinates;
    // the frame is sent out through mascotMeasured in those coordinates.
    QWidget* space = m_space ? m_space.data() : this;
    const QRectF slot(m_layout->mascotSlot()->mapTo(space, QPoint(0, 0)), m_layout->mascotSlot()->size());
    // The mascot's own frame (150 × 100) in the middle of its slot.
    QRectF frame(0, 0, 150, 100);
    frame.moveCenter(slot.center());
    m_rest = frame;
    Q_EMIT mascotMeasured(frame);
    PikoArc arc;
    // The start is written relative to the frame's top-left: for a frame at (245, 200) it is
    // (-425, 560).
    arc.from = QPointF(-180.0 - frame.left(), 760.0 - frame.top());
    arc.fromScale = 0.45;
    arc.lift = 160;
    arc.blur = 3;
    m_mascot->fly(arc, 1700);
    // fly() has already placed the sprite at its rest, so the items go to ready and ready is
    // emitted at once.
    if (Appearance::shared().reduceMotion()) {
        m_layout->setPhase(WelcomePhase::ready);
        Q_EMIT ready();
        return;
    }
    // 1720 ms falls just after the 1700 ms flight; the mascot lights up, the items fade to ready,
    // and ready follows 640 ms later.
    QTimer::singleShot(1720, this, [this] {
        m_mascot->setLit(true);
        m_layout->setPhase(WelcomePhase::ready);
        QTimer::singleShot(640, this, &WelcomeStep::ready);
    });
}

// ---------------------------------------------------------------------------

DawnCover::DawnCover(WelcomePhase phase, QWidget* parent) : QWidget(parent), m_layout(new WelcomeLayout(phase, this))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* night = new NightBackground(this);
    auto* inner = new QVBoxLayout(night);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(m_layout);
    stack->addWidget(night);
    // An empty State: not waiting, not signed in, no person and a blank status.
    m_layout->setState({});
    BrandAccessibility::setDecorative(this);
}

void DawnCover::leave()
{
    m_layout->setPhase(WelcomePhase::leaving);
}

// ---------------------------------------------------------------------------

std::function<TrayFacts()>& TrayFacts::current()
{
    // A single function shared by the whole process, empty until something assigns it.
    static std::function<TrayFacts()> facts;
    return facts;
}

TrayStrip::TrayStrip(QWidget* parent) : QWidget(parent)
{
    setFixedSize(72, 34);
    BrandAccessibility::setDecorative(this);
    // The strip only illustrates a panel, so it takes no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_ring, &BrandTween::valueChanged, this, qOverload<>(&QWidget::update));
    // m_repeats counts the pulses left. With 2, the first time the ring reaches 1.0 it drops to 1
    // and another pulse starts; the second time it drops to 0, no pulse follows, and ringOpacity
    // stays at 0.
    connect(&m_ring, &BrandTween::valueChanged, this, [this](double value) {
        // Two runs of the pulse, then the ring stays invisible.
        if (value >= 1.0 && m_repeats > 0) {
            --m_repeats;
            if (m_repeats > 0) {
                // The restart is queued for the next event-loop turn instead of happening inside
                // the tween's own valueChanged emission.
                QTimer::singleShot(0, this, [this] {
                    m_ring.jumpTo(0.0);
                    m_ring.animateTo(1.0, BrandMotion::easeOutCurve(), 1100);
                });
            }
        }
    });
}

void TrayStrip::setPointing(bool pointing)
{
    // Repeating the same value does nothing, so a pulse in progress is not restarted.
    if (pointing == m_pointing) {
        return;
    }
    m_pointing = pointing;
    if (pointing && !Appearance::shared().reduceMotion()) {
        m_repeats = 2;
        m_ring.jumpTo(0.0);
        m_ring.animateTo(1.0, BrandMotion::easeOutCurve(), 1100);
    }
    update();
}

double TrayStrip::ringScale() const
{
    // The ring grows from 0.5 to 1.6 of its 30 px base, from 15 px to 48 px across.
    return 0.5 + 1.1 * m_ring.value();
}

double TrayStrip::ringOpacity() const
{
    if (!m_pointing || m_repeats == 0) {
        return 0.0;
    }
    // The opacity fades from 0.9 to 0; paintEvent scales it by 0.9 again, so the ring is painted
    // at no more than 0.81.
    return 0.9 * (1.0 - m_ring.value());
}

void TrayStrip::setGlyph(std::function<QImage(qreal ratio, const QColor& ink)> glyph)
{
    m_glyph = std::move(glyph);
    update();
}

QRectF TrayStrip::iconRect() const
{
    // The glyph at a panel's small icon size, pixel for pixel as it is drawn.
    constexpr qreal side = 16.0;
    // In the 72 × 34 strip this gives (28, 9, 16, 16).
    return QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side);
}

void TrayStrip::hideEvent(QHideEvent* event)
{
    // Hiding ends any pulse: no repeats are left and the ring sits at its end value.
    m_repeats = 0;
    m_ring.jumpTo(1.0);
    QWidget::hideEvent(event);
}

void TrayStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A piece of a dark panel, the glyph in the light ink panels give it.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(Qt::white, 0.12), 1.0));
    painter.setBrush(withOpacity(Qt::white, 0.06));
    painter.drawRoundedRect(panel, 8, 8);
    const QRectF icon = iconRect();
    if (m_glyph) {
        // The glyph is asked for at the screen's device pixel ratio, in the light ink.
        const QImage glyph = m_glyph(devicePixelRatioF(), QColor(0xEE, 0xEA, 0xE2));
        painter.drawImage(icon, glyph);
    }
    const double opacity = ringOpacity();
    if (opacity > 0.0) {
        const double s = ringScale();
        QRectF ring(0, 0, 30 * s, 30 * s);
        ring.moveCenter(icon.center());
        painter.setOpacity(0.9 * opacity);
        painter.setPen(QPen(BrandTokens::accent(), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// ---------------------------------------------------------------------------

DoneStep::DoneStep(
    std::function<int()> blockedCount, std::function<int()> appCount, std::function<TrayFacts()> tray, QWidget* parent)
    : QWidget(parent),
      m_blockedCount(std::move(blockedCount)),
      m_appCount(std::move(appCount)),
      m_tray(std::move(tray)),
      m_slot(new QWidget(this)),
      // No focus runs yet: the hours start once the wizard is closed.
      m_title(nightTitle(u"Tudo pronto."_s, this)),
      m_sentence(nightBody({}, this)),
      m_close(new QuietButton(u"Fechar"_s, QuietButton::Look::night, this)),
      m_strip(new TrayStrip(this)),
      m_mascot(new ArrivingPiko(this, m_slot, 120))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 41, 0, 40);
    column->setSpacing(0);
    column->addStretch(1);
    m_slot->setFixedSize(150, 110);
    BrandAccessibility::setDecorative(m_slot);
    column->addWidget(m_slot, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(m_sentence, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_strip, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(m_close, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_items << welcomeItem(m_title, m_phase, 0, 0.0) << welcomeItem(m_sentence, m_phase, 1, 0.16);
    connect(m_close, &QAbstractButton::clicked, this, &DoneStep::closeClicked);
    refresh();
}

void DoneStep::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_mascot->place();
}

void DoneStep::refresh()
{
    // Without a tray function the default TrayFacts are used; m_blockedCount is called
    // unconditionally, while a missing m_appCount counts as 0.
    const TrayFacts tray = m_tray ? m_tray() : TrayFacts {};
    m_sentence->setText(OnboardingCopy::doneSentence(m_blockedCount(), m_appCount ? m_appCount() : 0, tray.shown));
    m_strip->setGlyph(tray.glyph);
    // The strip is shown only when the tray is shown and a glyph is provided.
    m_strip->setVisible(tray.shown && tray.glyph);
    // The same height reservation as nightBody, taken at the sentence's current width because its
    // text changes on each refresh.
    m_sentence->setMinimumHeight(std::max(0, m_sentence->heightForWidth(m_sentence->width())));
}

void DoneStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Refreshing on every show makes the counts and the tray facts current.
    refresh();
    QTimer::singleShot(0, this, &DoneStep::arrive);
}

void DoneStep::arrive()
{
    // The entrance plays only on the first arrival.
    if (m_arrived) {
        return;
    }
    m_arrived = true;
    PikoArc arc;
    arc.from = QPointF(-220, 160);
    arc.fromScale = 0.6;
    arc.lift = 90;
    m_mascot->fly(arc, 1300);
    const auto setPhase = [this](WelcomePhase phase) {
        m_phase = phase;
        for (WelcomeItem* item : m_items) {
            item->setPhase(phase);
        }
    };
    // With reduced motion the items are set to ready at once, and the strip is never asked to
    // point.
    if (Appearance::shared().reduceMotion()) {
        setPhase(WelcomePhase::ready);
        return;
    }
    // 1320 ms falls just after the 1300 ms flight; the strip starts pointing 900 ms after the
    // items go to ready.
    QTimer::singleShot(1320, this, [this, setPhase] {
        m_mascot->setLit(true);
        setPhase(WelcomePhase::ready);
        QTimer::singleShot(900, this, [this] { m_strip->setPointing(true); });
    });
}

} // namespace kestravin
