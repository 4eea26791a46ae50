#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace kestravin {

class AssistantPort;
class BrandButton;
class LinkCodePanel;

// The assistant window's gate: no linked account (the sign-in as the account
// page shows it: the code, the wait under it, the button that gives it up),
// or no focus running (free: nothing to ask for, and "Fechar").
class AssistantGateScene : public QWidget {
    Q_OBJECT
public:
    // `header` goes on top; `closeWindow` is "Fechar".
    AssistantGateScene(AssistantPort& port, std::function<void()> closeWindow, QWidget* header, QWidget* parent);

    // Follows the port: signed in or not, the sign-in's code and wait.
    void refresh();

    BrandButton* closeButton() const { return m_close; }

private:
    AssistantPort& m_port;
    std::function<void()> m_closeWindow;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    LinkCodePanel* m_linkWait = nullptr;
    BrandButton* m_close = nullptr;
};

} // namespace kestravin
