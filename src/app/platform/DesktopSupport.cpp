/*
 * Keeps one process-wide DesktopSupport in a function-local static that starts as an X11 setup.
 * install overwrites it and current reads it. ScopedInstall copies the value in force and puts it
 * back when destroyed.
 */
#include "app/platform/DesktopSupport.h"

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

DesktopSupport& installed()
{
    static DesktopSupport support = [] {
        DesktopSupport x11;
        x11.backend = u"X11"_s;
        x11.reach = x11.reachWithoutDoor = FrontAppSource::Reach::X11Apps;
        x11.hides = true;
        return x11;
    }();
    return support;
}

} // namespace

const DesktopSupport& DesktopSupport::current()
{
    return installed();
}

void DesktopSupport::install(const DesktopSupport& support)
{
    installed() = support;
}

// m_previous must copy current() before install overwrites the shared value.
DesktopSupport::ScopedInstall::ScopedInstall(const DesktopSupport& support) : m_previous(current())
{
    install(support);
}

DesktopSupport::ScopedInstall::~ScopedInstall()
{
    install(m_previous);
}

} // namespace kestravin
