#pragma once

#include "app/views/brand/BrandMotion.h"
#include "app/views/brand/BrandMotionIcon.h"

#include <QAbstractButton>

namespace kestravin {

// The button of the whole application: a bordered rounded rectangle that
// lightens on hover, darkens slightly while pressed and fades when disabled. The
// prominent form is filled with the accent; disabled in the dark appearance it
// turns a neutral grey instead, its label still readable. Focus reached from
// the keyboard shows as a ring along the button's edge, as the desktop's own
// buttons show it; a click or a window's first focus shows none.
//
// The label is the button's text with an optional symbol before or after it;
// icons in the label (and any BrandMotionIcon placed inside the button) move with
// the button's hover and press state, which `brandHovered`/`brandPressed` expose.
// The label stays on one line and sets the button's least width, unless word
// wrap is on: then a width too narrow for the text breaks it between words,
// the lines leading-aligned beside the symbol, and the button grows taller.
class BrandButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool prominent READ isProminent WRITE setProminent)

public:
    enum class IconPosition { Leading, Trailing };

    explicit BrandButton(const QString& text, bool prominent = false, QWidget* parent = nullptr);

    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);

    // A symbol drawn in the label, e.g. ("arrow.right", Forward, Trailing).
    void setSymbol(const QString& name, BrandIconMotion motion, IconPosition position = IconPosition::Trailing);

    // Off by default: the whole text on one line, as wide as it needs.
    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wordWrap; }
    // Where the label's text is drawn at the button's current size.
    QRectF textRect() const;

    // The pointer is over the button (tracked whether or not it is enabled).
    bool isHovered() const { return m_hovered; }
    // What the label's icons see: hover and press count only on an enabled button.
    bool brandHovered() const { return m_hovered && isEnabled(); }
    bool brandPressed() const { return isDown() && isEnabled(); }

    // The focus ring is drawn: focus came by Tab, Backtab or a shortcut.
    bool showsFocusRing() const { return m_focusVisible && hasFocus(); }
    QColor labelColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void brandStateChanged();

protected:
    // Disabled, the prominent form in the dark appearance turns grey with a
    // muted label; every other disabled button is drawn at half opacity.
    bool greyWhenDisabled() const;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void setHovered(bool hovered);
    // Drops a hover that the pointer has left without a Leave event.
    void forgetLeftHover();
    void stateChanged();
    double symbolSide() const;
    // The symbol's width and the spacing after it; 0 without a symbol.
    double symbolRoom() const;
    // The text's size when it has `textWidth` (no limit by default).
    QSizeF textSize(double textWidth = -1) const;
    // The label's size in a button `buttonWidth` wide (no limit by default).
    QSizeF labelSize(double buttonWidth = -1) const;
    struct LabelLayout {
        QRectF symbol;
        QRectF text;
        bool wrapped = false;
    };
    // Where the symbol and the text go at the button's current size.
    LabelLayout labelLayout() const;

    bool m_prominent = false;
    bool m_hovered = false;
    bool m_wordWrap = false;
    QString m_symbol;
    BrandIconMotion m_symbolMotion = BrandIconMotion::None;
    IconPosition m_symbolPosition = IconPosition::Trailing;
    BrandIconAnimator m_icon;
    bool m_focusVisible = false;
};

// The hover and press flags of the brand button that encloses `widget` (false
// outside a brand button).
bool brandHovered(const QWidget* widget);
bool brandPressed(const QWidget* widget);

} // namespace kestravin
