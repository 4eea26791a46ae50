#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace kestravin {

class OrlaGlow;

// The assistant window while the request is evaluated: Orla's breathing
// light, and the request as it was sent. Read as one element: the title as
// its name, the request's lines as its description.
class AssistantEvaluatingScene : public QWidget {
    Q_OBJECT
public:
    // A request as it was sent.
    struct Request {
        QString what;
        int minutes = 0;
        QString reason;
    };

    explicit AssistantEvaluatingScene(QWidget* parent);

    void setRequest(const std::optional<Request>& sent);

    OrlaGlow* glow() const { return m_glow; }

private:
    OrlaGlow* m_glow = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_reason = nullptr;
};

} // namespace kestravin
