// Holds com.kestravin.app on the session bus as a run that is ending does:
// its main thread has ended, so the kernel marks the process exiting and
// /proc names no executable, while the connection stays open until another
// thread ends the process once its standard input closes. Prints "held" once
// it holds the name.
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Kept for the life of the process: the main thread's end must not close
    // the connection.
    new QCoreApplication(argc, argv);
    if (!QDBusConnection::sessionBus().registerService(QStringLiteral("com.kestravin.app"))) {
        std::fputs("the name is taken\n", stderr);
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    std::thread([] {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) { }
        std::_Exit(0);
    }).detach();
    pthread_exit(nullptr);
}
