// A minimal native Wayland client for tests: one window whose app id (the
// xdg-shell app_id, from the desktop-file name) and title come from the
// command line. It reports on stdout when its window is first shown and when
// it gains or loses the activation, with CLOCK_MONOTONIC stamps.
//
//   kestravin_wayland_test_client --app-id ID [--title T]
//
// Lines written: "shown <pid> <ns>", then "active <ns>" / "inactive <ns>".
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A widget window, so that it publishes an accessibility tree as ordinary
// Qt apps do.
class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(0x30, 0x60, 0x90));
        if (!m_shown) {
            m_shown = true;
            std::printf("shown %lld %lld\n", static_cast<long long>(QCoreApplication::applicationPid()), monotonicNs());
            std::fflush(stdout);
        }
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ActivationChange) {
            std::printf("%s %lld\n", isActiveWindow() ? "active" : "inactive", monotonicNs());
            std::fflush(stdout);
        }
        QWidget::changeEvent(event);
    }

private:
    bool m_shown = false;
};

} // namespace

int main(int argc, char** argv)
{
    // A native Wayland window, unless the test asks for another platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
    }
    QApplication app(argc, argv);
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
    window.setWindowTitle(title);
    window.resize(320, 200);
    window.show();
    return app.exec();
}
