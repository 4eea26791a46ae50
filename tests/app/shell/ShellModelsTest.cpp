// The pure parts of the shell: the countdown title's reserved width, the
// popover's placement, the deep-link scheme, the tray figure and the
// launch-at-login entry.
#include "app/shell/DeepLink.h"
#include "app/shell/LaunchAtLogin.h"
#include "app/shell/OrlaStatusIcon.h"
#include "app/shell/PopoverPlacement.h"
#include "app/shell/StatusTitleModel.h"
#include "app/views/brand/BrandTokens.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

// Digits are wider than anything else, as in proportional fonts whose "0"
// is the widest numeral; letters are wider than the separator.
qreal measure(const QString& text)
{
    qreal width = 0;
    for (const QChar c : text) {
        width += c.isDigit() ? (c == u'0' ? 8.0 : 7.0) : c.isLetter() ? 9.0 : 3.0;
    }
    return width;
}

TEST(StatusTitleModel, ReservedWidthOnlyGrowsWhileTheCountdownRuns)
{
    const qreal minimum = std::ceil(measure(u" 00:00"_s)); // 3 + 4 * 8 + 3 = 38
    const qreal hours = std::ceil(measure(u" 0h00min"_s)); // 3 + 3 * 8 + 4 * 9 = 63
    struct Step {
        QString remaining;
        QString title;
        QString guide;
        qreal reserved;
    };
    const std::vector<Step> steps {
        { u"59:59"_s, u" 59:59"_s, u" 00:00"_s, minimum },
        // A digit drops off: the width stays.
        { u"9:59"_s, u" 9:59"_s, u" 00:00"_s, minimum },
        // Shorter than " 00:00" from the start of a run still reserves it.
        { u"0:05"_s, u" 0:05"_s, u" 00:00"_s, minimum },
        // Hours widen the item once...
        { u"1h00min"_s, u" 1h00min"_s, u" 0h00min"_s, hours },
        // ...and it stays wide while the countdown runs.
        { u"59:58"_s, u" 59:58"_s, u" 0h00min"_s, hours },
        // The end gives the width back.
        { QString(), QString(), QString(), 0 },
        { u"4:00"_s, u" 4:00"_s, u" 00:00"_s, minimum },
    };
    StatusTitleModel model(&measure);
    for (const Step& step : steps) {
        model.update(step.remaining);
        SCOPED_TRACE(step.remaining.toStdString());
        EXPECT_EQ(model.title(), step.title);
        EXPECT_EQ(model.guide(), step.guide);
        EXPECT_EQ(model.reservedWidth(), step.reserved);
        if (step.remaining.isEmpty()) {
            EXPECT_FALSE(model.length().has_value());
        } else {
            EXPECT_EQ(model.length(), StatusTitleModel::defaultImageWidth + step.reserved + 10);
        }
    }
}

TEST(StatusTitleModel, FractionalWidthsRoundUpToAWholePixel)
{
    StatusTitleModel model([](const QString& text) { return text.size() * 6.3; });
    model.update(u"12:34"_s);
    EXPECT_EQ(model.reservedWidth(), 38); // 6 * 6.3 = 37.8
}

TEST(PopoverPlacement, StaysInsideTheAvailableArea)
{
    const QSize size(360, 520);
    const QRect topPanel(0, 30, 1920, 1050); // a 30 px panel at the top
    const QRect bottomPanel(0, 0, 1920, 1040); // a 40 px panel at the bottom
    struct Case {
        const char* what;
        QPoint anchor;
        QRect available;
        QRect expected;
    };
    const std::vector<Case> cases {
        { "centred under a top panel", { 960, 30 }, topPanel, { { 780, 36 }, size } },
        { "right screen edge", { 1915, 30 }, topPanel, { { 1560, 36 }, size } },
        { "left screen edge", { 4, 30 }, topPanel, { { 0, 36 }, size } },
        { "above a bottom panel", { 1000, 1041 }, bottomPanel, { { 820, 515 }, size } },
        { "bottom-right corner", { 1919, 1079 }, bottomPanel, { { 1560, 520 }, size } },
        { "second screen to the right", { 1925, 30 }, topPanel.translated(1920, 0), { { 1920, 36 }, size } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(popoverGeometry(c.anchor, size, c.available), c.expected);
        EXPECT_TRUE(c.available.contains(popoverGeometry(c.anchor, size, c.available)));
    }
    // Larger than the screen: the top-left corner stays on it.
    EXPECT_EQ(popoverGeometry({ 100, 500 }, { 800, 700 }, { 0, 0, 640, 480 }).topLeft(), QPoint(0, 0));
}

TEST(DeepLink, OnlyTheExactLowerCaseSchemeIsOurs)
{
    const std::vector<std::pair<QString, bool>> cases {
        { u"kestravin://x"_s, true },
        { u"kestravin:"_s, true },
        { u"kestravin://any/path?q=1#f"_s, true },
        { u"KESTRAVIN://x"_s, false },
        { u"Kestravin://x"_s, false },
        { u"kestravinx://x"_s, false },
        { u"https://kestravin.com"_s, false },
        { u"kestravin"_s, false },
        { u":kestravin"_s, false },
        { QString(), false },
    };
    for (const auto& [url, ours] : cases) {
        EXPECT_EQ(DeepLink::isOurs(url), ours) << url.toStdString();
    }
    EXPECT_EQ(DeepLink::firstOurs({ u"--flag"_s, u"KESTRAVIN://a"_s, u"kestravin://b"_s, u"kestravin://c"_s }),
        u"kestravin://b"_s);
    EXPECT_FALSE(DeepLink::firstOurs({ u"KESTRAVIN://a"_s }).has_value());
}

// At the sizes panels show icons, each drawn on its own grid, blocking and
// free must part at a glance, and with the same weight: a line drawing in
// both states, never a solid blot against thin lines.
TEST(OrlaStatusIcon, BlockingAndFreePartAtAGlanceWithTheSameWeight)
{
    // The thickest ink: for each solid pixel the shorter of its row's and
    // its column's runs of solid ink. A stroke is thin one way or the other;
    // a filled disc is thick both ways.
    const auto thickest = [](const QImage& image) {
        const auto solid = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 200; };
        int thickness = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!solid(x, y)) {
                    continue;
                }
                int across = 1;
                for (int l = x - 1; l >= 0 && solid(l, y); --l) {
                    ++across;
                }
                for (int r = x + 1; r < image.width() && solid(r, y); ++r) {
                    ++across;
                }
                int down = 1;
                for (int u = y - 1; u >= 0 && solid(x, u); --u) {
                    ++down;
                }
                for (int d = y + 1; d < image.height() && solid(x, d); ++d) {
                    ++down;
                }
                thickness = std::max(thickness, std::min(across, down));
            }
        }
        return thickness;
    };
    for (const int side : { OrlaStatusIcon::smallSide, OrlaStatusIcon::largeSide }) {
        for (const qreal ratio : { 1.0, 2.0 }) {
            SCOPED_TRACE(::testing::Message() << side << " px at " << ratio);
            const QImage active = OrlaStatusIcon::image(true, side, ratio, Qt::black);
            const QImage idle = OrlaStatusIcon::image(false, side, ratio, Qt::black);
            ASSERT_EQ(active.size(), QSize(side, side) * ratio);
            EXPECT_EQ(active.devicePixelRatio(), ratio);
            const int pixels = active.width() * active.height();
            int apart = 0;
            for (int y = 0; y < active.height(); ++y) {
                for (int x = 0; x < active.width(); ++x) {
                    apart += std::abs(qAlpha(active.pixel(x, y)) - qAlpha(idle.pixel(x, y))) > 128;
                }
            }
            EXPECT_GT(apart, pixels / 4);
            // Neither state is a speck at the tray's sizes: the figure fills
            // its square, not a corner of it.
            const auto inked = [](const QImage& image) {
                int count = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        count += qAlpha(image.pixel(x, y)) > 128;
                    }
                }
                return count;
            };
            EXPECT_GT(inked(idle), pixels / 8);
            EXPECT_GT(inked(active), pixels / 8);
            // One weight: the lit tail adds no more than a stroke's width or two
            // to the free figure's thickest ink, and neither is a blot.
            const int stroke = qCeil(OrlaStatusIcon::strokeWidth(side) * ratio);
            EXPECT_LE(thickest(active), thickest(idle) + 2 * stroke) << thickest(active) << " " << thickest(idle);
            EXPECT_LE(thickest(active), active.width() / 2);
        }
    }
    // Free, the tail is hollow (at 4.5, 12 of 16) inside its outline, the
    // line that parts it from the body (6.5, 12); blocking, it is lit (at 5,
    // 11 in the smaller figure).
    const QImage idle = OrlaStatusIcon::image(false, OrlaStatusIcon::smallSide, 2.0, Qt::black);
    EXPECT_EQ(qAlpha(idle.pixel(9, 24)), 0);
    EXPECT_GT(qAlpha(idle.pixel(13, 24)), 100);
    const QImage active = OrlaStatusIcon::image(true, OrlaStatusIcon::smallSide, 2.0, Qt::black);
    EXPECT_GT(qAlpha(active.pixel(10, 22)), 200);
    EXPECT_EQ(OrlaStatusIcon::accessibilityDescription(true), u"Kestravin: bloqueando agora"_s);
    EXPECT_EQ(OrlaStatusIcon::accessibilityDescription(false), u"Kestravin: livre agora"_s);
}

// Panels that keep their own colour whatever the desktop's scheme: the
// figure in the scheme's ink over a rim of its paper still stands out, where
// the bare ink on a panel of its own lightness would vanish.
TEST(OrlaStatusIcon, TheOutlinedFigureIsReadableOnAnyPanel)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const auto contrast = [&](const QColor& a, const QColor& b) {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // Pixels of the icon, laid on `panel`, that stand out from it at 3:1.
    const auto standingOut = [&](const QImage& icon, const QColor& panel) {
        QImage onPanel(icon.size(), QImage::Format_ARGB32_Premultiplied);
        onPanel.fill(panel);
        QPainter painter(&onPanel);
        painter.drawImage(0, 0, icon);
        painter.end();
        int count = 0;
        for (int y = 0; y < onPanel.height(); ++y) {
            for (int x = 0; x < onPanel.width(); ++x) {
                count += contrast(onPanel.pixelColor(x, y), panel) >= 3.0;
            }
        }
        return count;
    };
    const QList<QColor> panels { Qt::white, Qt::black, QColor(0x30, 0x30, 0x30), QColor(0xD6, 0xD6, 0xD6),
        QColor(0x1C, 0x1B, 0x19), QColor(0xEF, 0xEC, 0xE6) };
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        const BrandPalette& palette = BrandPalette::of(scheme);
        QColor rim = palette.paper;
        rim.setAlphaF(0.85f);
        for (const bool active : { false, true }) {
            const QImage outlined = OrlaStatusIcon::image(active, OrlaStatusIcon::largeSide, 2.0, palette.ink, rim);
            for (const QColor& panel : panels) {
                EXPECT_GE(standingOut(outlined, panel), 40)
                    << "scheme " << int(scheme) << " active " << active << " panel " << panel.name().toStdString();
            }
        }
        // The fault the rim mends: bare ink on a panel as light as itself.
        const QColor likeInk = scheme == ColorScheme::Light ? QColor(0x30, 0x30, 0x30) : QColor(0xD6, 0xD6, 0xD6);
        EXPECT_LT(standingOut(OrlaStatusIcon::image(true, OrlaStatusIcon::largeSide, 2.0, palette.ink), likeInk), 10);
    }
}

bool validDesktopEntry(const QString& path, QString* output)
{
    QProcess validate;
    validate.start(u"desktop-file-validate"_s, { path });
    validate.waitForFinished(20000);
    *output = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
    return validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0 && output->isEmpty();
}

TEST(DesktopEntries, PackagedEntriesValidate)
{
    for (const char* name : { "com.kestravin.app.desktop", "com.kestravin.app-autostart.desktop" }) {
        QString output;
        EXPECT_TRUE(validDesktopEntry(QStringLiteral(KESTRAVIN_PACKAGING_DIR "/") + QString::fromLatin1(name), &output))
            << name << ": " << output.toStdString();
    }
    QFile entry(QStringLiteral(KESTRAVIN_PACKAGING_DIR "/com.kestravin.app.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/kestravin;\n"));
    EXPECT_TRUE(text.contains("\nExec=kestravin %u\n"));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The entry's folder, and the config folder above it where it is missing,
// are made the person's alone even under a loose umask (002, as some
// sessions start programs): what is there runs at each login.
TEST(LaunchAtLogin, WritesAValidEntryOnceAndRespectsTheUsersNo)
{
    QTemporaryDir home;
    const QString folder = home.filePath(u"config/autostart"_s);
    const QString path = folder + u"/com.kestravin.app.desktop"_s;
    const QString executable = u"/opt/My Apps/kestravin$1 \"x\"%"_s;

    const mode_t formerMask = ::umask(002);
    const auto first = LaunchAtLogin::enable(folder, executable);
    ::umask(formerMask);
    EXPECT_EQ(first.outcome, LaunchAtLogin::Outcome::registered);
    for (const QString& made : { home.filePath(u"config"_s), folder }) {
        struct stat info { };
        ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &info), 0) << made.toStdString();
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made.toStdString();
    }
    const QByteArray written = readAll(path);
    EXPECT_TRUE(written.contains(R"(Exec="/opt/My Apps/kestravin\\$1 \\"x\\"%%")"
                                 "\n"))
        << written.constData();
    QString output;
    EXPECT_TRUE(validDesktopEntry(path, &output)) << output.toStdString();

    EXPECT_EQ(LaunchAtLogin::enable(folder, executable).outcome, LaunchAtLogin::Outcome::alreadyEnabled);
    // Moved executable: the entry follows it.
    EXPECT_EQ(LaunchAtLogin::enable(folder, u"/usr/bin/kestravin"_s).outcome, LaunchAtLogin::Outcome::registered);
    EXPECT_TRUE(readAll(path).contains("\nExec=\"/usr/bin/kestravin\"\n"));

    // The user's copy switched off, either way the desktops write it.
    for (const QByteArray& off : { QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false") }) {
        const QByteArray userCopy = "[Desktop Entry]\nType=Application\nName=Kestravin\nExec=kestravin\n" + off + "\n";
        ASSERT_TRUE(writeFile(path, userCopy));
        EXPECT_EQ(
            LaunchAtLogin::enable(folder, u"/usr/bin/kestravin"_s).outcome, LaunchAtLogin::Outcome::turnedOffByUser)
            << off.constData();
        EXPECT_EQ(readAll(path), userCopy);
    }

    // A folder that cannot be made is reported, not thrown away silently.
    ASSERT_TRUE(writeFile(home.filePath(u"blocked"_s), "a file, not a folder"));
    const auto failed = LaunchAtLogin::enable(home.filePath(u"blocked/autostart"_s), executable);
    EXPECT_EQ(failed.outcome, LaunchAtLogin::Outcome::failed);
    EXPECT_FALSE(failed.error.isEmpty());
}

} // namespace
} // namespace kestravin

#include "app/shell/QtPlatformChoice.h"

namespace kestravin {
namespace {

TEST(QtPlatformChoiceTest, XcbWithAnXDisplayWaylandWithoutOneAndThePersonsChoiceAlways)
{
    struct Case {
        QStringList variables;
        std::optional<QByteArray> platform;
    };
    const Case cases[] = {
        // A Wayland session with XWayland: X11's keep-above and activation.
        { { u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-0"_s, u"XDG_SESSION_TYPE=wayland"_s }, QByteArray("xcb") },
        { { u"DISPLAY=:0"_s }, QByteArray("xcb") },
        { { u"WAYLAND_DISPLAY=wayland-0"_s }, QByteArray("wayland") },
        { { u"XDG_SESSION_TYPE=wayland"_s }, QByteArray("wayland") },
        { { u"XDG_SESSION_TYPE=Wayland"_s }, QByteArray("wayland") },
        // A compositor nested in an X session, without the X display.
        { { u"XDG_SESSION_TYPE=x11"_s, u"WAYLAND_DISPLAY=wayland-1"_s }, QByteArray("wayland") },
        { { u"QT_QPA_PLATFORM=wayland"_s, u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-0"_s }, std::nullopt },
        { { u"QT_QPA_PLATFORM=offscreen"_s, u"DISPLAY=:0"_s }, std::nullopt },
        { { u"DISPLAY="_s, u"XDG_SESSION_TYPE=x11"_s }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        for (const QString& variable : c.variables) {
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        }
        EXPECT_EQ(chooseQtPlatform(DesktopSession::detect(environment)), c.platform)
            << c.variables.join(u' ').toStdString();
    }
}

} // namespace
} // namespace kestravin
