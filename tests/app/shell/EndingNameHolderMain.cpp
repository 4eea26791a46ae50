// Holds com.kestravin.app on the session bus while the process the bus names
// for it has ended or is ending, until its standard input closes; prints
// "held PID" (the process the bus names) once it holds the name.
//
// By default as a run being killed: nothing answers on the connection. The
// process that connected has ended, and a child of it that never reads the
// connection keeps it open. With "answering", the process's main thread has
// ended, so the kernel marks the process exiting and /proc names no
// executable, while the connection's own thread still answers calls.
//
// The process started stays until its standard input closes, so that whoever
// started it sees it run; the holder is a child of its own.
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void awaitEnd()
{
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
}

// Holds the name; returns only in the process that connected, after the
// connection has passed to a child.
void hold(int argc, char** argv, bool answering)
{
    // Kept for the life of the process: the main thread's end must not close
    // the connection.
    new QCoreApplication(argc, argv);
    if (!QDBusConnection::sessionBus().registerService(QStringLiteral("com.kestravin.app"))) {
        std::fputs("the name is taken\n", stderr);
        std::_Exit(1);
    }
    if (answering) {
        std::printf("held %d\n", int(::getpid()));
        std::fflush(stdout);
        std::thread([] {
            awaitEnd();
            std::_Exit(0);
        }).detach();
        pthread_exit(nullptr);
    }
    // Only the forking thread goes on in the child: the connection's thread
    // does not, so nothing reads or answers the connection it keeps open.
    const pid_t keeper = ::fork();
    if (keeper == 0) {
        awaitEnd();
        std::_Exit(0);
    }
    std::_Exit(keeper > 0 ? 0 : 1);
}

} // namespace

int main(int argc, char** argv)
{
    const bool answering = argc > 1 && std::strcmp(argv[1], "answering") == 0;
    std::fflush(stdout);
    const pid_t holder = ::fork();
    if (holder < 0)
        return 1;
    if (holder == 0)
        hold(argc, argv, answering);
    int status = 0;
    if (!answering) {
        // Ended, its connection kept by its child, and gone from /proc once
        // waited for.
        if (::waitpid(holder, &status, 0) != holder || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
        std::printf("held %d\n", int(holder));
        std::fflush(stdout);
    }
    awaitEnd();
    ::waitpid(holder, &status, 0);
    return 0;
}
