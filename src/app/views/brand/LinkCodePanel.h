#pragma once

#include <QWidget>

class QLabel;

namespace kestravin {

class BrandButton;

// The wait for the browser to confirm a sign-in, laid out one way wherever it
// appears: the code first, large and selectable, the wait said under it on
// the whole width, then the one button. Before the sign-in starts only the
// button shows. The caller styles the texts and acts on the button.
class LinkCodePanel : public QWidget {
    Q_OBJECT
public:
    explicit LinkCodePanel(QWidget* parent = nullptr);

    BrandButton* button() const { return m_button; }
    QLabel* codeLabel() const { return m_code; }
    QLabel* waitingLabel() const { return m_waiting; }

    // "Conectar minha conta" before the sign-in; while it waits, the code
    // (once the server gave it), the wait and "Cancelar".
    void setState(bool connecting, const QString& code);

    static const QString waitingText;

private:
    QLabel* m_code;
    QLabel* m_waiting;
    BrandButton* m_button;
};

} // namespace kestravin
