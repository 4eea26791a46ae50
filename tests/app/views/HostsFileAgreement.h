#pragma once

#include "TestFiles.h"

#include "contract/HelperConstants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace kestravin::test {

// What the application says about the block at one instant: the popover's
// headline (either of its two sentences, or neither) and the status icon.
struct BlockReading {
    bool popoverBlocking = false;
    bool popoverFree = false;
    bool iconActive = false;
};

// Whether the daemon's section stands in the hosts file at `hostsPath`.
inline bool hostsSectionPresent(const QString& hostsPath)
{
    return readFile(hostsPath).contains(HelperConstants::blockMarkerStart.toUtf8());
}

// The popover and the icon agree with the hosts file within a second of the
// file's last change, and go on agreeing for `settle`. `read` is asked afresh
// at every pass; `beforePass`, when given, runs first (a test that moves the
// application's clock catches it up there).
inline ::testing::AssertionResult agreesWithHostsFile(const char* step, const QString& hostsPath,
    const std::function<BlockReading()>& read, std::chrono::milliseconds settle = std::chrono::milliseconds(300),
    const std::function<void()>& beforePass = {})
{
    QElapsedTimer clock;
    clock.start();
    bool lastSection = hostsSectionPresent(hostsPath);
    qint64 changedAt = 0;
    while (clock.elapsed() < 1000 + settle.count()) {
        if (beforePass) {
            beforePass();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool section = hostsSectionPresent(hostsPath);
        if (section != lastSection) {
            lastSection = section;
            changedAt = clock.elapsed();
        }
        const BlockReading shown = read();
        const bool agrees
            = section ? (shown.popoverBlocking && shown.iconActive) : (shown.popoverFree && !shown.iconActive);
        if (!agrees && clock.elapsed() - changedAt > 1000) {
            return ::testing::AssertionFailure()
                << step << ": hosts file " << (section ? "blocks" : "is free") << ", popover says "
                << (shown.popoverBlocking      ? "blocking"
                           : shown.popoverFree ? "free"
                                               : "something else")
                << ", icon " << (shown.iconActive ? "blocking" : "free");
        }
        if (agrees && clock.elapsed() - changedAt >= settle.count()) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace kestravin::test
