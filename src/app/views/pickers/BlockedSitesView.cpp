/*
 * Shows the sites as a grid of toggle tiles under a search field, with a suggestion dropdown and a
 * footer for the account's save state. Typing sets the model's query and `placeDropdown` rebuilds
 * the `SuggestionList` rows; choosing a row, pressing Return or clicking a tile changes the model,
 * after which `syncField` copies the model's query back into the field and `rebuild` reconciles
 * the tiles. `SiteMotionPlayer` plays every tile and screen transition through a `LookEffect` and
 * ends them all when the view hides. `DropdownShadow` follows the dropdown's geometry and
 * presence, and `TileGhost` stands in for removed tiles while they shrink away.
 */
#include "app/views/pickers/BlockedSitesView.h"

#include "app/services/account/DesktopAccountService.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/services/core/ConfigurationManager.h"
#include "app/views/brand/BrandAccessibility.h"
#include "app/views/brand/BrandAssets.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandShapes.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/KeyCap.h"
#include "app/views/brand/RollingText.h"
#include "app/views/mascot/PikoRenderer.h"
#include "app/views/pickers/PickerColors.h"
#include "app/views/pickers/PickerPage.h"
#include "app/views/pickers/PickerTiles.h"
#include "app/views/pickers/PickerWidgets.h"
#include "app/views/pickers/SiteIcon.h"
#include "app/views/pickers/SiteMotion.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPauseAnimation>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestravin {

// Plays SiteMotion looks on widgets: each widget is drawn through a
// LookEffect while it moves and plainly again at the end. A widget has one
// transition at a time; a new one takes over from where the last one was.
class SiteMotionPlayer : public QObject {
public:
    using LookAt = SiteMotion::Look (*)(double, bool);

    explicit SiteMotionPlayer(QObject* parent) : QObject(parent) { }
    // Ending every run here removes the effects this player installed and runs each `done`
    // callback, so ghosts waiting on their shrink are still deleted.
    ~SiteMotionPlayer() override { finishAll(); }

    // Any run already on this widget is ended first, including its `done` callback, so each widget
    // has at most one run. With `delayMs` 80 and `durationMs` 200 the group lasts 280 ms, and the
    // widget shows `look(from)` for the whole pause.
    void play(QWidget* widget, LookAt look, double from, double to, int durationMs, int delayMs,
        const QEasingCurve& curve, std::function<void()> done = {})
    {
        stop(widget);
        // The initial look is set before the group starts so that a delayed widget already looks
        // like `from` during its pause (a rising tile stays hidden instead of flashing in
        // plainly).
        auto* effect = new LookEffect;
        effect->setLook(look(from, false));
        widget->setGraphicsEffect(effect);
        auto* group = new QSequentialAnimationGroup(this);
        if (delayMs > 0) {
            group->addPause(delayMs);
        }
        auto* animation = new QVariantAnimation(group);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setDuration(durationMs);
        animation->setEasingCurve(curve);
        group->addAnimation(animation);
        // `setGraphicsEffect` on the widget deletes the effect it replaces, so value updates go
        // through a guarded pointer and stop once the effect is gone.
        QPointer<LookEffect> guarded = effect;
        connect(animation, &QVariantAnimation::valueChanged, effect, [guarded, look](const QVariant& value) {
            if (guarded) {
                guarded->setLook(look(value.toDouble(), false));
            }
        });
        m_runs.push_back({ widget, guarded, group, std::move(done) });
        // Completion goes through `end`, which removes the effect and runs `done`; `stop` and
        // `finishAll` take the same path early.
        connect(group, &QAbstractAnimation::finished, this, [this, group] { end(group); });
        group->start();
    }

    // Ends every transition at once, where it was going.
    void finishAll()
    {
        // `end` erases the run it is given, so this loop shrinks by one run each pass and finishes
        // even if a `done` callback deletes widgets.
        while (!m_runs.empty()) {
            end(m_runs.front().group);
        }
    }

    bool isMoving() const { return !m_runs.empty(); }

private:
    struct Run {
        QPointer<QWidget> widget;
        QPointer<LookEffect> effect;
        QSequentialAnimationGroup* group;
        std::function<void()> done;
    };

    // Because `play` always calls this first, there is never a second run for the same widget to
    // look for.
    void stop(QWidget* widget)
    {
        for (const Run& run : m_runs) {
            if (run.widget == widget) {
                end(run.group);
                return;
            }
        }
    }

    // The run is found by its group; a group already ended is no longer listed and the call
    // returns at once.
    void end(QSequentialAnimationGroup* group)
    {
        const auto found
            = std::find_if(m_runs.begin(), m_runs.end(), [group](const Run& run) { return run.group == group; });
        if (found == m_runs.end()) {
            return;
        }
        // The run is moved out and erased before any teardown, so a `done` callback that plays a
        // new run cannot disturb this vector mid-iteration.
        Run run = std::move(*found);
        m_runs.erase(found);
        // Disconnecting first keeps this group's finished signal from calling `end` again;
        // `deleteLater` rather than `delete` because `end` may be running inside that very signal.
        group->disconnect(this);
        group->stop();
        group->deleteLater();
        // The effect is removed only if it is still the one this run installed; clearing it
        // deletes it and the widget paints plainly again.
        if (run.widget && run.effect && run.widget->graphicsEffect() == run.effect) {
            run.widget->setGraphicsEffect(nullptr);
        }
        if (run.done) {
            run.done();
        }
    }

    std::vector<Run> m_runs;
};

namespace {

// A tile that left the grid, drawn where it stood while it shrinks and fades.
class TileGhost : public QWidget {
public:
    // Mouse events pass through to the tiles beneath, and `raise` puts the picture above them for
    // the length of its shrink.
    TileGhost(const QPixmap& picture, const QRect& place, QWidget* parent) : QWidget(parent), m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(place);
        BrandAccessibility::setDecorative(this);
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
};

// Both the dropdown's fixed width and each suggestion row's fixed height come from these.
constexpr int dropdownWidth = 320;
constexpr int rowHeight = 44;

// One suggestion: icon, title with the query's match emphasised, subtitle, and
// the Return key cap on the highlighted row.
class SuggestionRow : public QAbstractButton {
public:
    // Rows never take focus, so clicking one leaves the focus in the search field. A new site
    // reads "Adicionar <name>" with the subtitle "Novo site"; an existing one uses the "Já fica
    // para depois" subtitle when already blocked, and its caption otherwise.
    SuggestionRow(const SiteTileItem& item, bool active, std::optional<SearchFolding::Match> match,
        SiteIconStore& icons, QWidget* parent)
        : QAbstractButton(parent),
          m_item(item),
          m_active(active),
          m_match(match),
          m_icons(icons),
          m_key(new KeyCap(u"↵"_s, this))
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(rowHeight);
        m_title = item.isNew ? u"Adicionar "_s + item.name : item.name;
        m_subtitle = item.isNew ? u"Novo site"_s : item.blocked ? u"Já fica para depois"_s : item.caption;
        setAccessibleName(m_title);
        setAccessibleDescription(m_subtitle);
        // The key cap lets clicks through to the row and shows only on the highlighted row.
        m_key->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_key->setVisible(active);
        // Only existing sites have an icon to fetch; a new site paints the plus symbol instead.
        if (!item.isNew) {
            SiteIconPainter::request(item, icons);
        }
    }
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    bool isActive() const { return m_active; }

protected:
    // The key cap sits 10 px from the right edge, vertically centred: width 308, cap 24×20 and
    // height 44 give x 274, y 12.
    void resizeEvent(QResizeEvent*) override
    {
        const QSize key = m_key->sizeHint();
        m_key->setGeometry(width() - 10 - key.width(), (height() - key.height()) / 2, key.width(), key.height());
    }
    void paintEvent(QPaintEvent*) override
    {
        const PickerColors& c = PickerColors::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_active) {
            painter.fillPath(BrandShapes::continuousRect(QRectF(rect()), 10.0),
                BrandTokens::sunk(Appearance::shared().colorScheme()));
        }
        // A 22 px box 10 px from the left, centred: (44 − 22) / 2 = 11 from the top.
        const QRectF iconBox(10, (height() - 22) / 2.0, 22, 22);
        if (m_item.isNew) {
            if (const BrandImage* plus = BrandAssets::symbol(u"plus"_s)) {
                plus->renderTinted(painter, iconBox.adjusted(5, 5, -5, -5), c.accentLine);
            }
        } else {
            SiteIconPainter::paint(painter, iconBox.adjusted(2, 2, -2, -2), m_item, m_icons);
        }
        const double left = iconBox.right() + 10;
        // The text stops short of the key cap's width even when the cap is hidden, so the text
        // does not shift when the highlight moves.
        const double right = width() - 10 - m_key->sizeHint().width() - 4;
        const QFont medium = BrandFonts::font(13, QFont::Medium);
        const QFont bold = BrandFonts::font(13, QFont::Bold);
        const QFontMetricsF titleMetrics(medium);
        const QFont subFont = BrandFonts::font(11);
        // The title, a 1 px gap and the subtitle are centred as a single block.
        const double top = (height() - titleMetrics.height() - 1 - QFontMetricsF(subFont).height()) / 2.0;
        // The title in three runs: before, the match (bold, underlined in the
        // accent) and after.
        QString parts[3] = { m_title, QString(), QString() };
        // The match indexes the displayed title, prefix included. For "youtube.com" with start 0
        // and length 3, the runs are "", "you" and "tube.com".
        if (m_match) {
            parts[0] = m_title.left(m_match->start);
            parts[1] = m_title.mid(m_match->start, m_match->length);
            parts[2] = m_title.mid(m_match->start + m_match->length);
        }
        double x = left;
        painter.setPen(c.ink);
        for (int i = 0; i < 3 && x < right; ++i) {
            const QFont& font = i == 1 ? bold : medium;
            painter.setFont(font);
            const QFontMetricsF metrics(font);
            const QString text = metrics.elidedText(parts[i], Qt::ElideRight, right - x);
            const QRectF box(x, top, metrics.horizontalAdvance(text), titleMetrics.height());
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
            if (i == 1 && !text.isEmpty()) {
                painter.fillRect(
                    QRectF(box.left(), box.top() + metrics.ascent() + 2, box.width(), 1.0), BrandTokens::accent());
            }
            x += box.width();
        }
        painter.setFont(subFont);
        painter.setPen(c.muted);
        painter.drawText(QRectF(left, top + titleMetrics.height() + 1, right - left, QFontMetricsF(subFont).height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(subFont).elidedText(m_subtitle, Qt::ElideRight, right - left));
    }

private:
    SiteTileItem m_item;
    bool m_active;
    std::optional<SearchFolding::Match> m_match;
    SiteIconStore& m_icons;
    KeyCap* m_key;
    QString m_title;
    QString m_subtitle;
};

// A row reads as one button: the title, the subtitle as its description, and
// the selected state on the highlighted row. Pressing it chooses the row as a
// click does.
class SuggestionRowAccessible : public QAccessibleWidget {
public:
    // Reporting no children makes screen readers treat the row as one element instead of reading
    // the key cap separately.
    explicit SuggestionRowAccessible(SuggestionRow* row) : QAccessibleWidget(row, QAccessible::Button) { }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Press is listed first so that it is the row's default action.
    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            static_cast<SuggestionRow*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    // Only the highlighted row reports itself as selected.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<const SuggestionRow*>(widget())->isActive();
        return s;
    }
};

// Any other object gets null, so Qt goes on to the next factory.
QAccessibleInterface* suggestionRowAccessible(const QString&, QObject* object)
{
    if (auto* row = dynamic_cast<SuggestionRow*>(object)) {
        return new SuggestionRowAccessible(row);
    }
    return nullptr;
}

} // namespace

// The shadow stays hidden until `follow` places it.
DropdownShadow::DropdownShadow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    BrandAccessibility::setDecorative(this);
    QWidget::hide();
}

// The rectangle is the list grown by `spread` on every side and moved down by `offset`. A list at
// (0, 0, 320, 200) gives (−spread, offset − spread, 320 + 2·spread, 200 + 2·spread).
void DropdownShadow::follow(const QWidget& list, double presence)
{
    m_presence = presence;
    const QRect around = list.geometry().adjusted(-spread, offset - spread, spread, offset + spread);
    if (geometry() != around) {
        setGeometry(around);
    }
    // Visible only while the list is visible and its presence is above zero; stacking under the
    // list keeps the shadow behind the panel.
    setVisible(list.isVisible() && presence > 0.0);
    if (isVisible()) {
        stackUnder(const_cast<QWidget*>(&list));
    }
    update();
}

// The blurred picture is cached under a key built from size, device pixel ratio and colour, so a
// shadow that only fades is never blurred again.
void DropdownShadow::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    const QColor color = PickerColors::current().shadow;
    const QString key = u"%1x%2@%3 %4"_s.arg(width()).arg(height()).arg(ratio).arg(color.name(QColor::HexArgb));
    if (key != m_key) {
        // The list's rounded shape in the shadow's colour, blurred once per
        // size and kept.
        QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ratio, ratio);
            // The shape is inset by `spread` so the blur has room to spread out without being
            // clipped at the image edges; the blur radius is scaled into device pixels.
            p.fillPath(
                BrandShapes::continuousRect(QRectF(rect()).adjusted(spread, spread, -spread, -spread), 14.0), color);
        }
        blurImage(image, radius * ratio);
        m_pixmap = QPixmap::fromImage(image);
        m_pixmap.setDevicePixelRatio(ratio);
        m_key = key;
    }
    QPainter painter(this);
    // Presence fades the cached picture, clamped because an easing curve may overshoot.
    painter.setOpacity(std::clamp(m_presence, 0.0, 1.0));
    painter.drawPixmap(0, 0, m_pixmap);
}

// The shadow is a sibling under the same parent, so it can extend beyond the list's own rectangle.
// The accessibility factory is installed once per process through the static's initialiser.
SuggestionList::SuggestionList(SiteIconStore& icons, QWidget* parent)
    : QWidget(parent), m_icons(icons), m_shadow(new DropdownShadow(parent))
{
    static const bool installed = [] {
        QAccessible::installFactory(suggestionRowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(u"Sugestões"_s);
    setFixedWidth(dropdownWidth);
    setFocusPolicy(Qt::NoFocus);
    m_notFound = PickerPage::mutedLabel(QString(), 12, this);
    m_notFound->setWordWrap(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    column->addWidget(m_notFound);
    m_notFound->setContentsMargins(10, 10, 10, 10);
    m_look = new LookEffect(this);
    m_look->setEnabled(false);
    setGraphicsEffect(m_look);
    m_presence = new BrandTween(0.0, this);
    // Presence drives the look, and the effect is disabled at 1 so a fully shown list paints
    // directly. The list hides only when presence and target are both 0, so a list brought back
    // mid-fade is not hidden.
    connect(m_presence, &BrandTween::valueChanged, this, [this](double shown) {
        m_look->setLook(SiteMotion::dropdown(shown, Appearance::shared().reduceMotion()));
        m_look->setEnabled(shown < 1.0);
        if (shown <= 0.0 && m_presence->target() <= 0.0) {
            QWidget::hide();
        }
        m_shadow->follow(*this, shown);
    });
    QWidget::hide();
}

double SuggestionList::presence() const
{
    return m_presence->value();
}

bool SuggestionList::isMoving() const
{
    return m_presence->isAnimating();
}

// Nothing to do if the list is already hidden or already leaving.
void SuggestionList::dismiss()
{
    if (isHidden() || m_presence->target() <= 0.0) {
        return;
    }
    // Not yet come in at all (shown and dismissed before a frame ran), it
    // simply goes.
    if (SiteMotion::animates(Appearance::shared().reduceMotion()) && m_presence->value() > 0.0) {
        m_presence->animateTo(0.0, BrandMotion::brandCurve(), SiteMotion::dropdownMs);
    } else {
        m_presence->jumpTo(0.0);
        QWidget::hide();
    }
}

// A running fade jumps straight to where it was going; a finished one is left alone.
void SuggestionList::finishMotion()
{
    if (m_presence->isAnimating()) {
        m_presence->jumpTo(m_presence->target());
    }
}

QString SuggestionList::notFoundText() const
{
    return m_notFound->isHidden() ? QString() : m_notFound->text();
}

// The rows are rebuilt on every call. Old rows are hidden now but deleted later, because this can
// run inside a row's own click signal.
void SuggestionList::show(const QList<SiteTileItem>& options, int active, const SitePickerModel& model)
{
    for (QWidget* row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_notFound->setText(SitePickerModel::notFoundText());
    // The not-found label shows only when there are no options.
    m_notFound->setVisible(options.isEmpty());
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (int i = 0; i < options.size(); ++i) {
        const SiteTileItem& item = options.at(i);
        const QString title = item.isNew ? u"Adicionar "_s + item.name : item.name;
        auto* row = new SuggestionRow(item, i == active, model.highlight(title), m_icons, this);
        connect(row, &QAbstractButton::clicked, this, [this, i] { Q_EMIT chosen(i); });
        row->installEventFilter(this);
        row->setMouseTracking(true);
        // The view's event filter reads this index to highlight a row when the pointer enters or
        // moves over it.
        row->setProperty("optionIndex", i);
        column->addWidget(row);
        // A child added to a list already on screen stays hidden until shown,
        // and the layout would size the list without it.
        row->show();
        m_rows.append(row);
    }
    adjustSize();
    // The arrival animation plays only when the list was hidden or leaving; a list already in
    // place updates its rows without replaying it.
    const bool arriving = isHidden() || m_presence->target() < 1.0;
    QWidget::show();
    raise();
    if (arriving) {
        if (SiteMotion::animates(Appearance::shared().reduceMotion())) {
            m_presence->animateTo(1.0, BrandMotion::brandCurve(), SiteMotion::dropdownMs);
        } else {
            m_presence->jumpTo(1.0);
        }
    }
}

// The base class handles the event first, so the shadow reads the list's updated geometry,
// visibility and stacking.
bool SuggestionList::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        m_shadow->follow(*this, m_presence->value());
        break;
    default:
        break;
    }
    return handled;
}

void SuggestionList::paintEvent(QPaintEvent*)
{
    const PickerColors& c = PickerColors::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = rect();
    painter.fillPath(BrandShapes::continuousRect(panel, 14.0), c.surface);
    painter.strokePath(BrandShapes::strokeInside(panel, 14.0, 1.0), QPen(c.hairline, 1.0));
}

// Delegates to the main constructor with the application's shared services.
BlockedSitesView::BlockedSitesView(bool embedded, QWidget* parent)
    : BlockedSitesView(
        embedded, ConfigurationManager::shared(), DesktopAccountService::shared(), SiteIconStore::shared(), parent)
{
}

// The host is handed `startFlight` as its callback, and the model is built over that host.
BlockedSitesView::BlockedSitesView(
    bool embedded, ConfigurationManager& config, DesktopAccountService& account, SiteIconStore& icons, QWidget* parent)
    : QWidget(parent),
      m_embedded(embedded),
      m_config(config),
      m_account(account),
      m_icons(icons),
      m_host(config, account, this, [this] { startFlight(); }),
      m_model(m_host),
      m_motion(new SiteMotionPlayer(this))
{
    setAccessibleName(u"Sites"_s);
    const PickerPage::Frame frame = PickerPage::build(this, m_embedded,
        { u"Distrações ficam para depois."_s, u"Escolha os sites. A Orla cuida deles nos seus horários de foco."_s,
            u"Buscar ou adicionar um site"_s },
        SitePickerModel::blockedCount(m_model.tiles()));
    m_notice = frame.notice;
    m_search = frame.search;
    m_count = frame.count;
    QBoxLayout* page = frame.page;
    // In the wizard the extra 26 px at the bottom keeps the last row out of the fade.
    frame.column->setContentsMargins(2, 2, 2, m_embedded ? 26 : 2);
    m_grid = new TileGrid(frame.column->parentWidget());
    frame.column->addWidget(m_grid);
    frame.column->addStretch(1);
    // The counter row rises together with the search field in `showEvent`.
    m_counter = m_count->parentWidget();
    if (m_embedded) {
        // In the wizard the grid fades out at its bottom edge.
        if (auto* viewport = frame.column->parentWidget()->parentWidget()) {
            viewport->setGraphicsEffect(new BottomFadeEffect(SiteMotion::bottomFadeHeight, viewport));
        }
    }

    // The footer and reset button exist only outside the wizard, so `m_reset` stays null in the
    // wizard and `rebuild` checks it.
    if (!m_embedded) {
        auto* footer = new QHBoxLayout;
        footer->setSpacing(12);
        m_footer = PickerPage::mutedLabel(QString(), 12, this);
        // A server's sentence can be long: it wraps instead of being cut.
        m_footer->setWordWrap(true);
        footer->addWidget(m_footer, 1);
        auto* reset = new QPushButton(u"Restaurar padrão"_s, this);
        reset->setFlat(true);
        reset->setFont(BrandFonts::font(12));
        reset->setToolTip(u"Volta para a lista inicial de sites"_s);
        reset->setCursor(Qt::PointingHandCursor);
        // Muted text of the appearance and the design system's focus ring
        // (the style's own would be faint on this flat button).
        const auto styleReset = [reset] {
            const ColorScheme scheme = Appearance::shared().colorScheme();
            reset->setStyleSheet(
                u"QPushButton { border: 2px solid transparent; border-radius: 6px; background: transparent; "
                u"padding: 1px 4px; color: %1; } QPushButton:focus { border-color: %2; }"_s.arg(
                    PickerColors::of(scheme).muted.name(), BrandPalette::of(scheme).focusRing.name()));
        };
        styleReset();
        connect(&Appearance::shared(), &Appearance::changed, reset, styleReset);
        // Reset restores the model's initial list and rebuilds the grid from it.
        connect(reset, &QPushButton::clicked, this, [this] {
            m_model.reset();
            rebuild();
        });
        footer->addWidget(reset);
        page->addLayout(footer);
        m_reset = reset;
        // The footer is recomputed whenever the account's snapshot or save state changes.
        const auto showFooter = [this] { m_footer->setText(footerText()); };
        connect(&m_account, &DesktopAccountService::snapshotChanged, this, showFooter);
        connect(&m_account, &DesktopAccountService::stateChanged, this, showFooter);
        m_footer->setText(footerText());
    }

    m_dropdown = new SuggestionList(m_icons, this);
    // The index is a position in the options shown by the last `SuggestionList::show`.
    connect(m_dropdown, &SuggestionList::chosen, this, [this](int index) {
        m_model.choose(index);
        syncField();
        rebuild();
    });
    m_overlay = new FlightOverlay(this);

    QLineEdit* edit = m_search->edit();
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setQuery(text);
        placeDropdown();
    });
    // Any outside configuration change rebuilds the grid from the model.
    connect(&m_config, &ConfigurationManager::configurationChanged, this, &BlockedSitesView::rebuild);
    connect(&m_config, &ConfigurationManager::lockNoticeChanged, this,
        [this] { m_notice->setText(m_config.lockNotice()); });
    m_notice->setText(m_config.lockNotice());
    rebuild();
}

// Without a snapshot, the account counts as not onboarded.
QString BlockedSitesView::footerText() const
{
    const auto& snapshot = m_account.snapshot();
    const AccountSaveState& save = m_account.saveState();
    return SitePickerModel::footerNote(SitePickerAccount {
        m_account.session().has_value(), snapshot && snapshot->settings.onboarded, save.state, save.message });
}

// The cast is sound because the grid receives only tiles made in `rebuild`, which are `SiteTile`s.
QList<SiteTile*> BlockedSitesView::tilesInOrder() const
{
    QList<SiteTile*> tiles;
    for (PickerTile* tile : m_grid->tiles()) {
        tiles.append(static_cast<SiteTile*>(tile));
    }
    return tiles;
}

// Up, Down and Escape are consumed only when the model used them; otherwise the line edit gets
// them. Return is always consumed, even with no highlighted row.
bool BlockedSitesView::eventFilter(QObject* watched, QEvent* event)
{
    QLineEdit* edit = m_search->edit();
    if (watched == edit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            bool used = false;
            if (key == Qt::Key_Up) {
                used = m_model.arrowUp();
            } else if (key == Qt::Key_Down) {
                used = m_model.arrowDown();
            } else if (key == Qt::Key_Escape) {
                used = m_model.escape();
            } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Return applies the highlighted row and goes no further.
                m_model.choose(m_model.activeOption());
                syncField();
                rebuild();
                return true;
            }
            if (used) {
                syncField();
                placeDropdown();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            m_model.setSearchFocused(true);
        } else if (event->type() == QEvent::FocusOut) {
            m_model.setSearchFocused(false);
            // The dismissal waits `dismissDelayMs`, so that a click on a row, which takes no
            // focus, lands before the dropdown goes.
            QTimer::singleShot(SitePickerModel::dismissDelayMs, this, [this] {
                m_model.focusLossSettled();
                placeDropdown();
            });
        }
    } else if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        // Hover over a row makes it the highlighted option. The redraw is queued, so the rows are
        // not rebuilt while the watched row's event is still being delivered.
        const QVariant index = watched->property("optionIndex");
        if (index.isValid() && index.toInt() != m_model.activeOption()) {
            m_model.setActiveOption(index.toInt());
            QTimer::singleShot(0, this, &BlockedSitesView::placeDropdown);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BlockedSitesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeDropdown();
}

// The text is set only when it differs. `setText` emits `textChanged`, which would feed the query
// back into the model and rebuild the dropdown again.
void BlockedSitesView::syncField()
{
    QLineEdit* edit = m_search->edit();
    if (edit->text() != m_model.query()) {
        edit->setText(m_model.query());
    }
    if (m_model.searchFocused() && !edit->hasFocus()) {
        edit->setFocus(Qt::OtherFocusReason);
    }
}

// The dropdown sits 42 px below the search field's top left, in this view's coordinates. The
// flight overlay is raised after it, so flights stay on top.
void BlockedSitesView::placeDropdown()
{
    if (!m_model.showDropdown()) {
        m_dropdown->dismiss();
        return;
    }
    m_dropdown->show(m_model.options(), m_model.activeOption(), m_model);
    const QPoint at = m_search->mapTo(this, QPoint(0, 42));
    m_dropdown->move(at);
    m_dropdown->raise();
    m_overlay->raise();
}

// Animation happens only after the first build and while visible, so the first fill and changes
// made behind a hidden screen simply appear.
void BlockedSitesView::rebuild()
{
    const QList<SiteTileItem> items = m_model.tiles();
    QHash<QString, SiteTile*> kept;
    QList<PickerTile*> tiles;
    const bool moving = m_built && isVisible() && SiteMotion::animates(Appearance::shared().reduceMotion());
    for (const SiteTileItem& item : items) {
        // Tiles are reused by item where possible; the factory builds a tile only for an item with
        // no tile yet, and wires its click to toggle the item and rebuild.
        tiles.append(PickerPage::reuseTile(m_tiles, kept, item, m_model.hop().tickFor(item.id), [&] {
            auto* tile = new SiteTile(item, m_icons, m_grid);
            connect(tile, &QAbstractButton::clicked, this, [this, tile] {
                m_model.toggle(tile->item());
                rebuild();
            });
            if (moving) {
                // A new tile grows into its place as it fades in.
                m_motion->play(tile, &SiteMotion::tile, 0.0, 1.0, SiteMotion::tileMs, 0, BrandMotion::easeOutCurve());
            }
            return tile;
        }));
    }
    if (moving) {
        // A tile that goes shrinks and fades where it stood.
        for (SiteTile* gone : std::as_const(m_tiles)) {
            if (gone->isVisible()) {
                auto* ghost = new TileGhost(gone->grab(), gone->geometry(), m_grid);
                m_motion->play(ghost, &SiteMotion::tile, 1.0, 0.0, SiteMotion::tileMs, 0, BrandMotion::easeOutCurve(),
                    [ghost] { ghost->deleteLater(); });
            }
        }
    }
    m_built = true;
    m_grid->setTiles(tiles);
    PickerPage::retireTiles(m_tiles);
    m_tiles = kept;
    // Tiles come and go after the footer was made: the keys still go from
    // the search field through the tiles to the footer.
    QWidget* previous = m_search->edit();
    for (PickerTile* tile : std::as_const(tiles)) {
        QWidget::setTabOrder(previous, tile);
        previous = tile;
    }
    if (m_reset) {
        QWidget::setTabOrder(previous, m_reset);
    }
    // The count animates in the direction the model reports for the last change.
    PickerPage::setCount(
        m_count->parentWidget(), m_count, SitePickerModel::blockedCount(items), m_model.countDirection());
    placeDropdown();
}

bool BlockedSitesView::isMoving() const
{
    return m_motion->isMoving() || m_dropdown->isMoving();
}

// The rise plays on the first show only, and not at all when motion is reduced. Each tile's delay
// comes from its order, so tiles come in one after another behind the search row.
void BlockedSitesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_risen) {
        return;
    }
    m_risen = true;
    if (!SiteMotion::animates(Appearance::shared().reduceMotion())) {
        return;
    }
    // The screen rises in: the search row first, then the tiles one after
    // another.
    const int rowDelay = SiteMotion::riseDelayMs(SiteMotion::searchRowOrder);
    for (QWidget* part : { static_cast<QWidget*>(m_search), m_counter }) {
        m_motion->play(part, &SiteMotion::rise, 0.0, 1.0, SiteMotion::riseMs, rowDelay, BrandMotion::brandCurve());
    }
    const QList<PickerTile*>& tiles = m_grid->tiles();
    for (int i = 0; i < tiles.size(); ++i) {
        m_motion->play(tiles[i], &SiteMotion::rise, 0.0, 1.0, SiteMotion::riseMs,
            SiteMotion::riseDelayMs(SiteMotion::tileOrder(i)), BrandMotion::brandCurve());
    }
}

// Ending the transitions also deletes pending ghosts and settles the dropdown, so a screen shown
// again starts still.
void BlockedSitesView::hideEvent(QHideEvent* event)
{
    // Nothing moves behind a hidden screen: every transition ends where it
    // was going, and no timer of the screen's runs until it shows again.
    m_motion->finishAll();
    m_dropdown->finishMotion();
    QWidget::hideEvent(event);
}

// The flight starts from the tile of the model's flight id and goes toward the count. If no tile
// is kept under that id, the overlay gets null.
void BlockedSitesView::startFlight()
{
    m_overlay->follow(m_model.flight().tick, m_tiles.value(m_model.flight().id), m_count);
}

} // namespace kestravin
