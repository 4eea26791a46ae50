#pragma once

#include "Shot.h"

#include <QImage>
#include <QTemporaryDir>

namespace kestravin::tour {

// Points the offscreen platform at one screen of a common laptop (1440 × 900),
// so that the popover's window stands at its full height as it does on a
// desktop. Call before the QApplication exists; `config` holds the platform's
// configuration file and must outlive the application. A platform chosen in
// QT_QPA_PLATFORM is left alone.
void useLaptopScreen(const QTemporaryDir& config);

// Builds the shot's screen, shows it, lets it settle and returns its pixels at
// `scale`; `shown` receives the screen while it is still on screen, for
// whoever reads its widgets against the picture. A null image when the shot
// made nothing.
QImage renderShot(const Shot& shot, double scale, const std::function<void(QWidget&, const QImage&)>& shown = {});

} // namespace kestravin::tour
