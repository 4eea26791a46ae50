#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QHBoxLayout;

namespace kestravin {

class BrandButton;
class SpaceWrappedLabel;

// A message of the application in its own look, for the moments where the
// shell must ask or tell something before any of its windows exists (the
// move offer, its failure, the administrator prompt): the mascot, a title,
// the sentences, optionally a path or a command shown whole in a monospaced
// block, and the buttons at the trailing end. The default button is the
// prominent one and Return presses it; Escape presses the button added as the
// rejecting one (else closes). Modal when shown with exec().
class BrandDialog : public QDialog {
    Q_OBJECT
public:
    enum class Role { accept, reject };

    explicit BrandDialog(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setText(const QString& text);
    // An empty detail hides the block.
    void setDetail(const QString& detail);
    QString title() const;
    QString text() const;
    QString detail() const;

    // Buttons line up in the order added; the default one is prominent.
    BrandButton* addButton(const QString& label, Role role, bool isDefault = false);
    QList<BrandButton*> buttons() const { return m_buttons; }
    BrandButton* defaultButton() const { return m_default; }
    // The button that closed the dialog; nullptr when it closed otherwise.
    BrandButton* clickedButton() const { return m_clicked; }
    Role roleOf(const BrandButton* button) const;

    // The dialog's labels, for tests and readers.
    QLabel* titleLabel() const { return m_title; }
    QLabel* textLabel() const { return m_text; }
    SpaceWrappedLabel* detailLabel() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColors();

    QLabel* m_title;
    QLabel* m_text;
    QString m_plainText;
    SpaceWrappedLabel* m_detail;
    QHBoxLayout* m_buttonRow;
    QList<BrandButton*> m_buttons;
    QList<Role> m_roles;
    BrandButton* m_default = nullptr;
    BrandButton* m_clicked = nullptr;
};

} // namespace kestravin
