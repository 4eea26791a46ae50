// What the benchmarks that run an event loop share: waiting as the
// application waits, and the CPU time this process has spent.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <functional>

namespace kestravin::bench {

// A quick run (KESTRAVIN_BENCH_QUICK set, as the test suite's run of each
// benchmark sets it) only shows that the benchmark still runs: its figures
// mean nothing. Read before main, where the benchmarks are registered.
inline bool quickRun()
{
    static const bool quick = std::getenv("KESTRAVIN_BENCH_QUICK") != nullptr;
    return quick;
}

// `n` (iterations, repetitions, rounds, milliseconds of a wait), or `quick`
// in a quick run.
inline int full(int n, int quick = 1)
{
    return quickRun() ? quick : n;
}

// The event loop left alone for `ms`, as the application idles: no polling
// of ours in the figures.
inline void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs events until `done` holds, or `timeoutMs` has passed (false).
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

// User and system CPU time of this process, in seconds.
inline double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace kestravin::bench
