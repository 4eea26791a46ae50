#pragma once

#include "app/models/SitePickerModel.h"
#include "app/views/pickers/PickerHosts.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kestravin {

class BrandTween;
class ConfigurationManager;
class DesktopAccountService;
class FlightOverlay;
class LockNotice;
class LookEffect;
class PickerSearchField;
class RollingText;
class SiteIconStore;
class SiteMotionPlayer;
class SiteTile;
class SuggestionList;
class TileGrid;

// The page on which the user picks the web sites blocked during a focus: a
// search-and-add field with its suggestions, the count of blocked sites and
// the tiles (the user's own sites, then the catalogue). Used by the settings
// window and, `embedded` (without title and footer), by the first-run wizard.
class BlockedSitesView : public QWidget {
    Q_OBJECT
public:
    explicit BlockedSitesView(bool embedded = false, QWidget* parent = nullptr);
    BlockedSitesView(bool embedded, ConfigurationManager& config, DesktopAccountService& account, SiteIconStore& icons,
        QWidget* parent = nullptr);

    const SitePickerModel& model() const { return m_model; }
    PickerSearchField* searchField() const { return m_search; }
    SuggestionList* suggestions() const { return m_dropdown; }
    LockNotice* lockNotice() const { return m_notice; }
    FlightOverlay* flightOverlay() const { return m_overlay; }
    SiteTile* tile(const QString& id) const { return m_tiles.value(id); }
    QList<SiteTile*> tilesInOrder() const;
    RollingText* counter() const { return m_count; }
    QString footerText() const;
    // "Restaurar padrão"; null when embedded.
    QPushButton* resetButton() const { return m_reset; }
    // Whether a transition (the rise of the screen, a tile coming or going,
    // the dropdown) is playing now.
    bool isMoving() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void syncField();
    void placeDropdown();
    void startFlight();

    bool m_embedded;
    ConfigurationManager& m_config;
    DesktopAccountService& m_account;
    SiteIconStore& m_icons;
    ConfigSitePickerHost m_host;
    SitePickerModel m_model;

    LockNotice* m_notice;
    PickerSearchField* m_search;
    RollingText* m_count;
    TileGrid* m_grid;
    QHash<QString, SiteTile*> m_tiles;
    SuggestionList* m_dropdown;
    QLabel* m_footer = nullptr;
    QPushButton* m_reset = nullptr;
    FlightOverlay* m_overlay;
    QWidget* m_counter = nullptr;
    SiteMotionPlayer* m_motion;
    bool m_built = false;
    bool m_risen = false;
};

// The soft shadow under the suggestion dropdown: a sibling stacked right under
// it, wider than the list, that takes no clicks, so the tiles it falls on stay
// usable.
class DropdownShadow : public QWidget {
    Q_OBJECT
public:
    // The blur's radius and how far down it falls.
    static constexpr double radius = 16.0;
    static constexpr int offset = 10;
    // How far the blurred shape spills past the list on each side.
    static constexpr int spread = 20;

    explicit DropdownShadow(QWidget* parent);
    // Follows the list's place, size, visibility and how far in it is.
    void follow(const QWidget& list, double presence);
    double strength() const { return m_presence; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QString m_key;
    double m_presence = 0.0;
};

// The suggestion dropdown: an overlay inside the window under the search field,
// so the keyboard focus stays in the field. Rows take the pointer and clicks
// but never the focus.
class SuggestionList : public QWidget {
    Q_OBJECT
public:
    SuggestionList(SiteIconStore& icons, QWidget* parent);
    // Fills the rows and, when it was closed, comes in: it moves 4 points
    // down, grows from 0.97 and fades in over 0.16 s (at once under reduce
    // motion).
    void show(const QList<SiteTileItem>& options, int active, const SitePickerModel& model);
    // Goes the same way back, then hides.
    void dismiss();
    // Ends a running transition where it was going.
    void finishMotion();
    bool isMoving() const;
    // How far in it is now, from 0 (gone) to 1 (in place).
    double presence() const;
    int rowCount() const { return int(m_rows.size()); }
    QWidget* row(int index) const { return m_rows.value(index); }
    QString notFoundText() const;
    DropdownShadow* shadow() const { return m_shadow; }

Q_SIGNALS:
    void hovered(int index);
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    SiteIconStore& m_icons;
    DropdownShadow* m_shadow;
    QList<QWidget*> m_rows;
    QLabel* m_notFound;
    LookEffect* m_look;
    BrandTween* m_presence;
};

} // namespace kestravin
