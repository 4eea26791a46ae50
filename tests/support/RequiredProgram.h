#pragma once

#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>

namespace kestravin::test {

// The tests of a real compositor, browser or shell need it installed. CI
// installs every one of them (scripts/lib/common.sh), so there a missing one
// is a failure; a developer without some of them may let their tests be
// skipped instead with KESTRAVIN_ALLOW_MISSING_PROGRAMS=1.
inline bool missingProgramsAllowed()
{
    return qEnvironmentVariable("KESTRAVIN_ALLOW_MISSING_PROGRAMS") == QLatin1String("1");
}

// Why `program` cannot be run here, or empty when it is on the PATH.
inline std::string missingProgram(const QString& program, const QString& package)
{
    if (!QStandardPaths::findExecutable(program).isEmpty())
        return {};
    return (program + QLatin1String(" is not installed (Debian package ") + package + QLatin1String(")")).toStdString();
}

} // namespace kestravin::test

// Ends the current test (or set-up) when `program` is missing: skipped where
// the developer allowed it, failed everywhere else.
#define KESTRAVIN_REQUIRE_PROGRAM(program, package)                                                                    \
    if (const std::string kestravinMissing = ::kestravin::test::missingProgram(program, package);                      \
        !kestravinMissing.empty()) {                                                                                   \
        if (::kestravin::test::missingProgramsAllowed())                                                               \
            GTEST_SKIP() << kestravinMissing << "; skipped: KESTRAVIN_ALLOW_MISSING_PROGRAMS=1";                       \
        else                                                                                                           \
            FAIL() << kestravinMissing << " (KESTRAVIN_ALLOW_MISSING_PROGRAMS=1 skips this test)";                     \
    }
