/*
 * Builds the tour's shared services once, on a temporary folder. It seeds that folder with a hosts
 * file, a site icon and desktop entries, then writes the world's week and blocked lists into the
 * configuration. Finally it waits for the installed-apps scan so shots see a filled list.
 * demoServices() creates the set on first call and returns that one instance after that.
 */
#include "DemoServices.h"

#include "DemoWorld.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

namespace kestravin::tour {
namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, since the temporary folder starts empty; if the file
    // cannot be opened, nothing is written and no error is reported.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

// A small round icon, as a site might send it.
QByteArray sampleIcon()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 64, 64);
    gradient.setColorAt(0, QColor(0x3B, 0x82, 0xF6));
    gradient.setColorAt(1, QColor(0x10, 0xB9, 0x81));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, 64, 64), 14, 14);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, u"b"_s);
    painter.end();
    // Encodes the drawn 64x64 image as PNG bytes in memory, the form the icon file holds on disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

DemoServices::DemoServices()
{
    // The week is set before configuration() is read below, so the copy edited with the blocked
    // lists already carries it.
    config.setWeek(world::week());

    writeFile(dir.filePath(u"hosts"_s), "127.0.0.1 localhost\n");
    // Lands in the folder the icon store reads, under the name of the world's own blog.
    writeFile(dir.filePath(u"SiteIcons/meublog.com.br"_s), sampleIcon());
    const QList<std::pair<QString, QString>> entries { { u"discord"_s, u"Discord"_s },
        { u"org.telegram.desktop"_s, u"Telegram"_s }, { u"spotify"_s, u"Spotify"_s }, { u"steam"_s, u"Steam"_s },
        { u"org.gimp.GIMP"_s, u"GIMP"_s }, { u"firefox-esr"_s, u"Firefox"_s }, { u"chromium"_s, u"Chromium"_s },
        { u"libreoffice-writer"_s, u"LibreOffice Writer"_s }, { u"org.gnome.Calculator"_s, u"Calculadora"_s },
        { u"code"_s, u"Visual Studio Code"_s } };
    // Each entry names its icon as the app's package does: the icon theme
    // shows it where the app is installed, the app's initial elsewhere.
    for (const auto& [id, name] : entries) {
        writeFile(dir.filePath(u"applications/"_s + id + u".desktop"_s),
            (u"[Desktop Entry]\nType=Application\nExec="_s + id + u"\nIcon="_s + id + u"\nName="_s + name + u"\n"_s)
                .toUtf8());
    }
    Configuration configuration = config.configuration();
    configuration.blockedSites = world::blockedSites();
    configuration.blockedApps = world::blockedApps();
    config.setConfiguration(configuration);

    // refresh() may finish at once or later, so loaded() decides whether to wait; the loop quits
    // on loadedChanged or after 3000 ms, whichever comes first, so a scan that never reports only
    // delays startup.
    apps.refresh();
    QEventLoop loop;
    QObject::connect(&apps, &InstalledApps::loadedChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    if (!apps.loaded()) {
        loop.exec();
    }
}

DemoServices& demoServices()
{
    // Created on first call and never deleted, so it lives until the process ends.
    static auto* instance = new DemoServices;
    return *instance;
}

} // namespace kestravin::tour
