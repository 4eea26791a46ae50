/*
 * Builds the folga line shown at the foot of a blocking screen: its text and optional "Usar agora"
 * button come from a FolgaLineModel made from the account snapshot, the focus and the current
 * time. `refresh` is the single path that reads all of them, updates the label and button, re-arms
 * the timers and hides the widget when there is no model. It runs on snapshot changes, on the
 * installed watch, on both timers, on a press and from `showFailure`. The Surroundings, one static
 * set shared by every line, supply the focus, clock and watch.
 */
#include "app/views/blocker/FolgaLine.h"

#include "app/models/FolgaMenuState.h"
#include "app/platform/Clock.h"
#include "app/services/account/DesktopAccountService.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/BrandButton.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandSymbol.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/PlainLabel.h"
#include "contract/LocalTime.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

FolgaLine::Surroundings& installed()
{
    // Built on first use; while empty, lines use the account's focus, the system clock and no
    // watch.
    static FolgaLine::Surroundings surroundings;
    return surroundings;
}

} // namespace

FolgaLine::Surroundings FolgaLine::install(Surroundings surroundings)
{
    // Returns the previous set so a caller can put it back later.
    return std::exchange(installed(), std::move(surroundings));
}

FolgaLine::FolgaLine(std::function<void()> onFolga, QWidget* parent)
    : FolgaLine(std::move(onFolga), DesktopAccountService::shared(), parent)
{
}

// `account` is held by reference, so it must outlive the line.
FolgaLine::FolgaLine(std::function<void()> onFolga, DesktopAccountService& account, QWidget* parent)
    : QWidget(parent), m_onFolga(std::move(onFolga)), m_account(account)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_divider = new BrandHairline(this);
    column->addWidget(m_divider);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_sparkles = new BrandSymbol(u"sparkles"_s, 14, BrandTokens::accent(), this);
    row->addWidget(m_sparkles, 0, Qt::AlignVCenter);
    m_text = plainLabel(QString(), this);
    m_text->setWordWrap(true);
    m_text->setFont(BrandFonts::font(13));
    row->addWidget(m_text, 1);
    m_use = new BrandButton(u"Usar agora"_s, false, this);
    m_use->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_use, &QAbstractButton::clicked, this, [this] {
        // `m_using` blocks repeated presses; it clears only through `showFailure` or a refresh
        // where the model offers nothing usable.
        if (!m_onFolga || m_using) {
            return;
        }
        // One folga per press: the button waits for the screen's answer.
        m_using = true;
        m_failure.reset();
        // The refresh disables the button before the action runs.
        refresh();
        m_onFolga();
    });
    row->addWidget(m_use, 0, Qt::AlignVCenter);
    column->addLayout(row);

    m_endTimer = new QTimer(this);
    m_endTimer->setSingleShot(true);
    connect(m_endTimer, &QTimer::timeout, this, &FolgaLine::refresh);
    m_offerTimer = new QTimer(this);
    // Every 15 s while a folga is offered.
    m_offerTimer->setInterval(15000);
    connect(m_offerTimer, &QTimer::timeout, this, &FolgaLine::refresh);
    connect(&m_account, &DesktopAccountService::snapshotChanged, this, &FolgaLine::refresh);
    if (installed().watch) {
        installed().watch(this, [this] { refresh(); });
    }
    connect(&Appearance::shared(), &Appearance::changed, this, &FolgaLine::applyColors);
    applyColors();
    refresh();
}

QString FolgaLine::text() const
{
    // Empty whenever there is no model, even though the label keeps its last text.
    return m_line ? m_text->text() : QString();
}

bool FolgaLine::event(QEvent* event)
{
    // Put into a screen drawn in a fixed scheme (the shield's dark panel),
    // the line takes that screen's colours.
    if (event->type() == QEvent::ParentChange) {
        // `forWidget` looks at the ancestors, so a new parent can change the palette.
        applyColors();
    }
    return QWidget::event(event);
}

void FolgaLine::applyColors()
{
    const BrandPalette& palette = BrandPalette::forWidget(this);
    m_divider->setColor(palette.hairline);
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::WindowText, palette.mutedInk);
    m_text->setPalette(textPalette);
}

QDateTime FolgaLine::now() const
{
    return installed().clock ? installed().clock->now() : QDateTime::currentDateTimeUtc();
}

FolgaFocus FolgaLine::focus() const
{
    if (installed().focus) {
        return installed().focus();
    }
    FolgaFocus focus;
    const auto snapshot = m_account.snapshot();
    if (snapshot && snapshot->focus.enabled && snapshot->focus.endsAt) {
        // `endsAt` holds UTC milliseconds since the epoch; an end already passed leaves `otherEnd`
        // unset.
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(qint64(*snapshot->focus.endsAt), QTimeZone::utc());
        if (end > now()) {
            focus.otherEnd = end;
        }
    }
    return focus;
}

void FolgaLine::showFailure(const QString& why)
{
    m_using = false;
    m_failure = why;
    refresh();
}

void FolgaLine::refresh()
{
    const QDateTime now = this->now();
    // What decides the line's height, to tell the screen only when it changed.
    const auto shape = [this] { return std::tuple(m_text->text(), m_use->isHidden(), isHidden()); };
    const auto before = shape();
    m_line = FolgaLineModel::make(m_account.snapshot(), focus(), now, LocalTime::systemZone());
    m_endTimer->stop();
    m_offerTimer->stop();
    // `usable` without a value means there is no offer, so any pending use or failure text is
    // dropped.
    if (m_line && !m_line->usable) {
        // A folga that started, or none left to use: nothing is asked.
        m_using = false;
        m_failure.reset();
    }
    if (m_line) {
        // A failure's reason replaces the model's text until the next press.
        const QString text = m_failure.value_or(m_line->text);
        m_text->setText(text);
        m_text->setAccessibleName(text);
        m_use->setVisible(m_line->usable.has_value());
        m_use->setEnabled(!m_using);
        if (m_line->usable) {
            m_use->setAccessibleName(m_line->buttonAccessibleName());
            m_use->setAccessibleDescription(m_line->cutShort);
            m_offerTimer->start();
        }
        const auto& folga = m_account.snapshot()->folga;
        const FolgaMenuState state = FolgaMenuState::make(*folga, true, now);
        if (state.kind == FolgaMenuState::Kind::active) {
            // One millisecond past `until`, so the refresh sees the folga already over; e.g. 90 s
            // left waits 90001 ms. The clamp keeps the wait between 0 and 24 h, which fits the int
            // that `start` takes.
            const qint64 wait = now.msecsTo(state.until) + 1;
            m_endTimer->start(int(std::clamp<qint64>(wait, 0, 24LL * 3600 * 1000)));
        }
    }
    // A hidden widget takes no room in the card's layout.
    setVisible(m_line.has_value());
    if (shape() != before) {
        // The height its text needs now, not the one cached from the last text.
        layout()->invalidate();
        updateGeometry();
        Q_EMIT shown();
    }
}

} // namespace kestravin
