// A minimal Qt client for tests on any Qt platform (a native Wayland one
// where QT_QPA_PLATFORM=wayland): one window with the app ID and title given
// on the command line. It reports on stdout, with CLOCK_MONOTONIC stamps,
// when the window is first shown and when it gains or loses the focus.
//
//   kestravin_qt_test_client --app-id ID [--title T]
//
// Lines written: "mapped <ns>", then "active <ns>" / "inactive <ns>".
#include <QColor>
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

void report(const char* what)
{
    std::printf("%s %lld\n", what, monotonicNs());
    std::fflush(stdout);
}

class ClientWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(0x30, 0x60, 0x90));
        if (!m_shown) {
            m_shown = true;
            report("mapped");
        }
    }

private:
    bool m_shown = false;
};

} // namespace

int main(int argc, char** argv)
{
    QString appId;
    QString title = QStringLiteral("test window");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (option == QLatin1String("--app-id")) {
            appId = value;
        } else if (option == QLatin1String("--title")) {
            title = value;
        }
    }
    QGuiApplication app(argc, argv);
    if (!appId.isEmpty()) {
        // The Wayland app ID, and on X11 the WM_CLASS class.
        QGuiApplication::setDesktopFileName(appId);
        QGuiApplication::setApplicationName(appId);
    }
    ClientWindow window;
    window.setTitle(title);
    window.resize(400, 300);
    QObject::connect(
        &window, &QWindow::activeChanged, &window, [&window] { report(window.isActive() ? "active" : "inactive"); });
    window.show();
    return app.exec();
}
