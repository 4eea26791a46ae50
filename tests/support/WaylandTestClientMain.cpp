// A minimal native Wayland client for tests: one window whose app id (the
// xdg-shell app_id, from the desktop-file name) and title come from the
// command line. It reports on stdout when its window is first shown and when
// it gains or loses the activation, with CLOCK_MONOTONIC stamps.
//
//   kestravin_wayland_test_client --app-id ID [--title T]
//
// Lines written: "shown <pid> <ns>", then "active <ns>" / "inactive <ns>".
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Window : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(0x30, 0x60, 0x90));
    }
    void exposeEvent(QExposeEvent* event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !m_shown) {
            m_shown = true;
            std::printf("shown %lld %lld\n", static_cast<long long>(QCoreApplication::applicationPid()), monotonicNs());
            std::fflush(stdout);
        }
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            std::printf("%s %lld\n", event->type() == QEvent::FocusIn ? "active" : "inactive", monotonicNs());
            std::fflush(stdout);
        }
        return QRasterWindow::event(event);
    }

private:
    bool m_shown = false;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    QString appId = QStringLiteral("org.kestravin.test.Client");
    QString title = QStringLiteral("test window");
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1StringView("--app-id") && i + 1 < args.size()) {
            appId = args.at(++i);
        } else if (args.at(i) == QLatin1StringView("--title") && i + 1 < args.size()) {
            title = args.at(++i);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(args.at(i)));
            return 2;
        }
    }
    QGuiApplication::setDesktopFileName(appId);
    Window window;
    window.setTitle(title);
    window.resize(320, 200);
    window.show();
    return app.exec();
}
