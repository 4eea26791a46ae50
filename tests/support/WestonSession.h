#pragma once

#include "PrivateBus.h"
#include "support/HeadlessSession.h"

#include <QTemporaryDir>

#include <memory>

namespace kestravin::test {

// Weston on its headless backend, without XWayland, with a session bus of its
// own, as an unprivileged uid (65534) when the test runs as root. Weston
// offers its clients no list of toplevels and no way to bring a window
// forward: it tells no app which app is in front. The test itself reads the
// stacking order through weston's debug protocol (`weston-debug scene-graph`),
// which only a test turns on.
class WestonSession : public HeadlessSession {
public:
    WestonSession();
    ~WestonSession() override;

    Compositor compositor() const override { return Compositor::Weston; }
    bool start(const Home& home, QString* error) override;
    void stop() override;

    uint uid() const override { return m_uid; }
    QString home() const override { return m_base.filePath(QStringLiteral("home")); }
    QString runtimeDir() const override { return m_base.filePath(QStringLiteral("runtime")); }
    QString sessionBusAddress() const override;
    // The compositor's socket as an absolute path.
    QString waylandDisplay() const override { return m_waylandDisplay; }
    QString xDisplay() const override { return {}; }
    QProcessEnvironment environment() const override;

    bool tellsFrontApp() const override { return false; }
    // The topmost toplevel window of the scene graph.
    std::optional<FrontApp> frontApp() override;
    // The same, read from the text `weston-debug scene-graph` printed.
    static std::optional<FrontApp> frontAppOf(const QString& sceneGraph);
    bool activate(const SessionClient&) override { return false; }

private:
    uint m_uid = 0;
    QTemporaryDir m_base;
    std::unique_ptr<kestravin::test::PrivateBus> m_bus;
    std::unique_ptr<QProcess> m_weston;
    QString m_waylandDisplay;
};

} // namespace kestravin::test
