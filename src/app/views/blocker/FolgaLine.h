#pragma once

#include "app/models/FolgaLineModel.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace kestravin {

class BrandButton;
class BrandHairline;
class BrandSymbol;
class Clock;
class DesktopAccountService;

// The folga line at the foot of the screens that stand in front of something
// blocked: a running folga and how far it reaches, the folga to use now with
// its button (and, where the focus ends first, that it is worth only that
// much), or how to earn one. It follows the account snapshot and takes no
// space while there is no folga block. Its button runs the embedding
// screen's action and stays off until that screen answers (a folga that
// starts, or `showFailure`); the line requests nothing itself.
class FolgaLine : public QWidget {
    Q_OBJECT
public:
    // What every folga line weighs a folga against: the focus it would
    // pause, as the popover weighs it, and the clock. The composition root
    // installs the application's; without one a line knows the account's
    // focus alone and the system's clock.
    struct Surroundings {
        std::function<FolgaFocus()> focus;
        Clock* clock = nullptr;
        // Calls `changed` (for as long as `receiver` lives) whenever what
        // `focus` reads may have changed: a focus started, ended or moved,
        // the hours switched or edited. The line reads it again at once.
        std::function<void(QObject* receiver, std::function<void()> changed)> watch;
    };
    // Installs `surroundings` for every line built or refreshed from then
    // on; returns the ones installed before.
    static Surroundings install(Surroundings surroundings);

    explicit FolgaLine(std::function<void()> onFolga, QWidget* parent = nullptr);
    FolgaLine(std::function<void()> onFolga, DesktopAccountService& account, QWidget* parent = nullptr);

    // A use that failed: the line says why, as the popover's row does, until
    // the button is pressed again, and the button works again.
    void showFailure(const QString& why);
    // Reads the account and the focus again.
    void refresh();

    // Whether the line has something to show for the account's current state.
    bool hasLine() const { return m_line.has_value(); }
    const std::optional<FolgaLineModel>& line() const { return m_line; }
    // What the line says now: the model's text, or why a use failed.
    QString text() const;
    // The "Usar agora" button, shown only while a break can be used.
    BrandButton* useButton() const { return m_use; }

Q_SIGNALS:
    // What the line shows was read again; its height may have changed (a
    // folga cut short by the focus, a failure's reason), so the screen that
    // holds it fits itself again.
    void shown();

protected:
    bool event(QEvent* event) override;

private:
    void applyColors();
    QDateTime now() const;
    FolgaFocus focus() const;

    std::function<void()> m_onFolga;
    DesktopAccountService& m_account;
    std::optional<FolgaLineModel> m_line;
    // A use was asked for and not answered yet.
    bool m_using = false;
    std::optional<QString> m_failure;
    BrandHairline* m_divider;
    BrandSymbol* m_sparkles;
    QLabel* m_text;
    BrandButton* m_use;
    // Re-reads the line when a running folga reaches its end.
    QTimer* m_endTimer;
    // Re-reads it while a folga is offered: what one buys shrinks as the
    // focus's end comes closer.
    QTimer* m_offerTimer;
};

} // namespace kestravin
