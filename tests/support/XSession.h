#pragma once

#include "support/HeadlessSession.h"
#include "support/XDisplay.h"

#include <QTemporaryDir>

namespace kestravin::test {

// An X11 session: XDisplay (Xvfb with openbox) with a home of its own, run as
// the test's uid. The window in front is the window manager's
// _NET_ACTIVE_WINDOW; any X client can be brought forward.
class XSession : public HeadlessSession {
public:
    XSession() = default;
    ~XSession() override;

    Compositor compositor() const override { return Compositor::X11; }
    bool start(const Home& home, QString* error) override;
    void stop() override { m_display.stop(); }

    uint uid() const override;
    QString home() const override { return m_base.filePath(QStringLiteral("home")); }
    QString runtimeDir() const override { return m_base.filePath(QStringLiteral("runtime")); }
    QString sessionBusAddress() const override { return {}; }
    QString waylandDisplay() const override { return {}; }
    QString xDisplay() const override { return m_display.name(); }
    QProcessEnvironment environment() const override;

    std::optional<FrontApp> frontApp() override;
    bool activate(const SessionClient& client) override;

private:
    QString xprop(const QStringList& arguments) const;

    QTemporaryDir m_base;
    XDisplay m_display;
};

} // namespace kestravin::test
