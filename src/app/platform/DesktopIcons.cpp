#include "app/platform/DesktopIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace kestravin::DesktopIcons {
namespace {

bool drawable(const QIcon& icon)
{
    // A file that is not an image, or a theme entry in a format nothing here
    // reads, gives an icon that is not null yet paints nothing.
    return !icon.isNull() && !icon.pixmap(QSize(32, 32)).isNull();
}

// The folders a desktop reads icons from, for a platform that names none:
// ~/.icons, then each data folder's icons/ (the XDG icon theme lookup).
void ensureThemeFolders()
{
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        QStringList wanted { QDir::homePath() + u"/.icons"_s };
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            wanted.append(data + u"/icons"_s);
        }
        for (const QString& folder : std::as_const(wanted)) {
            if (!paths.contains(folder)) {
                paths.append(folder);
            }
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::fallbackThemeName().isEmpty()) {
            QIcon::setFallbackThemeName(u"hicolor"_s);
        }
        if (QIcon::themeName().isEmpty()) {
            QIcon::setThemeName(u"hicolor"_s);
        }
        return true;
    }();
    Q_UNUSED(done);
}

QIcon fromPixmapsFolder(const QString& iconName)
{
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (const QString& suffix : { u".png"_s, u".svg"_s, u".xpm"_s, QString() }) {
            const QString path = data + u"/pixmaps/"_s + iconName + suffix;
            if (QFileInfo(path).isFile()) {
                QIcon icon(path);
                if (drawable(icon)) {
                    return icon;
                }
            }
        }
    }
    return {};
}

} // namespace

QIcon fromEntry(const QString& iconName)
{
    if (iconName.isEmpty()) {
        return {};
    }
    if (QFileInfo(iconName).isAbsolute()) {
        const QIcon icon = QFileInfo(iconName).isFile() ? QIcon(iconName) : QIcon();
        return drawable(icon) ? icon : QIcon();
    }
    ensureThemeFolders();
    // Some entries name the file, with its extension, rather than the icon.
    QString name = iconName;
    for (const QString& suffix : { u".png"_s, u".svg"_s, u".xpm"_s }) {
        if (name.endsWith(suffix)) {
            name.chop(suffix.size());
        }
    }
    const QIcon themed = QIcon::fromTheme(name);
    if (drawable(themed)) {
        return themed;
    }
    return fromPixmapsFolder(name);
}

QIcon monogram(const QString& appName)
{
    // Muted tones that carry white letters at 4.5:1 or more.
    static const QColor tones[] = { QColor(0x7A, 0x4E, 0x9C), QColor(0x2F, 0x6E, 0x9E), QColor(0x2E, 0x7D, 0x5B),
        QColor(0xA3, 0x4A, 0x28), QColor(0x8A, 0x5A, 0x00), QColor(0x9C, 0x3D, 0x5E), QColor(0x4A, 0x5A, 0x6E) };
    const QString trimmed = appName.trimmed();
    const QString letter = trimmed.isEmpty() ? u"?"_s : trimmed.left(1).toUpper();
    const QColor tone = tones[qHash(trimmed) % std::size(tones)];
    QIcon icon;
    for (const int side : { 32, 64, 128 }) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double inset = side / 16.0;
        const QRectF square(inset, inset, side - 2 * inset, side - 2 * inset);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tone);
        painter.drawRoundedRect(square, side / 5.0, side / 5.0);
        QFont font;
        font.setPixelSize(int(side * 0.5));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(square, Qt::AlignCenter, letter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace kestravin::DesktopIcons
