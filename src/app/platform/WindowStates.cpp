/*
 * Keeps the process-wide WindowStates as a pointer set by install. Until one is installed, current
 * answers with a do-nothing instance whose requests return false. ScopedInstall saves the pointer
 * and restores it when the scope ends.
 */
#include "app/platform/WindowStates.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

class NoWindowStates final : public WindowStates {
public:
    bool keepAboveOnEveryVirtualDesktop(QWindow*) override { return false; }
    bool requestActivation(QWindow*) override { return false; }
    bool setAbove(QWindow*, bool) override { return false; }
    bool restackAbove(QWindow*, unsigned int) override { return false; }
    // Off X11 (Wayland, offscreen) translucent windows are drawn as they
    // are; on X11 nobody was asked.
    bool compositingManagerRunning() override { return QGuiApplication::platformName() != u"xcb"_s; }
};

// Not owned: install only stores the pointer, so the installed object must outlive its
// installation.
WindowStates* installedStates = nullptr;

} // namespace

bool WindowStates::raisesWindows() const
{
    // Any platform name beginning with "wayland" counts, so each of Qt's wayland platform variants
    // gives false.
    return !QGuiApplication::platformName().startsWith(u"wayland"_s);
}

WindowStates& WindowStates::current()
{
    static NoWindowStates none;
    return installedStates ? *installedStates : none;
}

void WindowStates::install(WindowStates* states)
{
    installedStates = states;
}

WindowStates::ScopedInstall::ScopedInstall(WindowStates* states) : m_previous(installedStates)
{
    install(states);
}

WindowStates::ScopedInstall::~ScopedInstall()
{
    // Restores what was current at construction, so nested scopes have to end in reverse order.
    install(m_previous);
}

} // namespace kestravin
