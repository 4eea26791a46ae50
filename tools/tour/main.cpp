/*
 * Builds the tour's screens and writes each one to a PNG file. The platform's screen is set up
 * before the QApplication exists, and the application's services are installed next. The command
 * line then picks the output folder, a name filter, the pixel ratio, or a plain list of the shots.
 * Every registered shot is rendered once in the light pass and once in the dark pass, in
 * registration order. Any picture that cannot be written makes the exit code 1.
 */
#include "AccountWorld.h"
#include "Shot.h"
#include "TourRender.h"

#include "app/shell/AppServices.h"
#include "app/views/brand/Appearance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Qt::StringLiterals;
using namespace kestravin;

// Renders every screen of the application in both appearances with the
// offscreen platform, for docs/screenshots.
int main(int argc, char** argv)
{
    // Declared before the application so that the platform's configuration file outlives it, as
    // useLaptopScreen requires.
    QTemporaryDir screens;
    tour::useLaptopScreen(screens);
    QApplication app(argc, argv);
    // The screens that use their default wiring reach the application's
    // services, as in the application.
    installAppServices();
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Pictures of every Kestravin screen, light and dark."_s);
    parser.addHelpOption();
    const QCommandLineOption out(
        u"out"_s, u"Folder for the PNG files (default docs/screenshots)."_s, u"dir"_s, u"docs/screenshots"_s);
    const QCommandLineOption only(u"only"_s, u"Only the shots whose name contains <text>."_s, u"text"_s);
    const QCommandLineOption scale(
        u"scale"_s, u"Device pixel ratio of the pictures (default 1)."_s, u"ratio"_s, u"1"_s);
    const QCommandLineOption list(u"list"_s, u"List the shots and exit."_s);
    parser.addOptions({ out, only, scale, list });
    parser.process(app);

    QTextStream output(stdout);
    if (parser.isSet(list)) {
        for (const tour::Shot& shot : tour::shots()) {
            output << shot.name << '\n';
        }
        return 0;
    }
    const QDir dir(parser.value(out));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        QTextStream(stderr) << "tour: cannot create " << dir.path() << '\n';
        return 1;
    }
    // A missing or unreadable ratio parses as 0 and is raised to 1; a ratio of "0.5" also becomes
    // 1.
    const double ratio = std::max(1.0, parser.value(scale).toDouble());
    Appearance::shared().overrideReduceMotion(true);
    int failures = 0;
    for (const auto& [scheme, suffix] :
        { std::pair { ColorScheme::Light, u"light"_s }, std::pair { ColorScheme::Dark, u"dark"_s } }) {
        Appearance::shared().overrideColorScheme(scheme);
        for (const tour::Shot& shot : tour::shots()) {
            // The match is a case-sensitive substring: "shield" keeps "shield-panel".
            if (parser.isSet(only) && !shot.name.contains(parser.value(only))) {
                continue;
            }
            if (shot.onePicture() && scheme == ColorScheme::Dark) {
                continue;
            }
            // "shield-panel" draws in one scheme, so its file is "shield-panel.png"; a shot named
            // "x" writes "x-light.png" and "x-dark.png".
            const QString path = dir.filePath(shot.name + (shot.onePicture() ? QString() : u'-' + suffix) + u".png"_s);
            const QImage image = tour::renderShot(shot, ratio);
            // A shot that made nothing returns a null image, and it counts as a failure just like
            // a failed save.
            if (!image.isNull() && image.save(path)) {
                output << "tour: wrote " << path << '\n';
            } else {
                QTextStream(stderr) << "tour: could not write " << path << '\n';
                ++failures;
            }
        }
    }
    tour::endAccountTour();
    return failures == 0 ? 0 : 1;
}
