#include "TourRender.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kestravin::tour {

std::vector<Shot>& shots()
{
    static std::vector<Shot> all;
    return all;
}

namespace {

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

void useLaptopScreen(const QTemporaryDir& config)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        return;
    }
    QFile file(config.filePath(u"offscreen.json"_s));
    if (config.isValid() && file.open(QIODevice::WriteOnly)
        && file.write(R"({"screens": [{"name": "tour", "x": 0, "y": 0, "width": 1440, "height": 900}]})") > 0) {
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

QImage renderShot(const Shot& shot, double scale, const std::function<void(QWidget&, const QImage&)>& shown)
{
    std::unique_ptr<QWidget> widget = shot.make();
    if (!widget) {
        return {};
    }
    widget->show();
    settle(150);
    const auto draw = [&] {
        QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        // A system dialog paints its background through the desktop's style,
        // not by itself: without it the picture is text on transparency.
        const QWidget::RenderFlags flags
            = shot.systemDialog ? QWidget::DrawWindowBackground | QWidget::DrawChildren : QWidget::DrawChildren;
        widget->render(&image, QPoint(), QRegion(), flags);
        return image;
    };
    // A label still rolling or fading in (a slow machine) is not the screen:
    // wait until two pictures a moment apart agree, for at most a second.
    QImage image = draw();
    for (int attempt = 0; attempt < 20; ++attempt) {
        settle(50);
        QImage again = draw();
        const bool still = again == image;
        image = std::move(again);
        if (still) {
            break;
        }
    }
    if (shown) {
        shown(*widget, image);
    }
    return image;
}

} // namespace kestravin::tour
