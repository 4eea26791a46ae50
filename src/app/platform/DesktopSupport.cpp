#include "app/platform/DesktopSupport.h"

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

DesktopSupport& installed()
{
    static DesktopSupport support { u"X11"_s, FrontAppSource::Reach::X11Apps, true, false, false, {} };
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

} // namespace kestravin
