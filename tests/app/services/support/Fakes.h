/*
 * Test doubles for daemon registration, the privileged runner and the notification center. Each
 * one answers from public fields that the test sets beforehand, and records how it was called in
 * other public fields. FakeRegistration changes `current` when a daemon is registered or
 * unregistered, so later status questions see the change. FakeRunner keeps each completion until
 * the test ends that run through finish(). FakeNotificationCenter keeps posted titles and bodies
 * instead of showing them. Outcome turns any (success, message) completion into a call count and
 * the last values.
 */
#pragma once

#include "app/platform/DaemonRegistration.h"
#include "app/platform/NotificationCenter.h"
#include "app/platform/PrivilegedRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <functional>

namespace kestravin::test {

using namespace Qt::StringLiterals;
using Status = DaemonRegistration::Status;

// Records what a (success, message) completion was called with, and how often.
struct Outcome {
    int calls = 0;
    bool success = false;
    QString message;
    // The returned lambda captures this, so the Outcome must outlive every call to it. Each call
    // overwrites success and message, so only the last call's values remain, while calls counts
    // all of them.
    std::function<void(bool, QString)> recorder()
    {
        return [this](bool ok, QString text) {
            ++calls;
            success = ok;
            message = std::move(text);
        };
    }
};

class FakeRegistration final : public DaemonRegistration {
public:
    Status current = Status::notFound;
    bool bundled = false;
    // What registering leads to.
    Status afterRegister = Status::requiresApproval;
    int registrations = 0;
    int unregistrations = 0;
    int settingsOpened = 0;
    QStringList events;

    // Status questions asked the waiting way, and, with `answerLater`, the
    // asynchronous ones still waiting for the test to answer them.
    int blockingStatusCalls = 0;
    // With answerLater set, queryStatus keeps done and never calls it itself; the test must call
    // the stored function to answer, which lets it check what the caller does while an answer is
    // outstanding.
    bool answerLater = false;
    QList<std::function<void(Status)>> pendingQueries;

    Status status() override
    {
        ++blockingStatusCalls;
        return current;
    }
    // Without answerLater, done runs at once, inside this call, with whatever current holds.
    void queryStatus(std::function<void(Status)> done) override
    {
        if (answerLater) {
            pendingQueries.append(std::move(done));
        } else {
            done(current);
        }
    }
    bool registerDaemon(QString* error) override
    {
        ++registrations;
        events << u"register"_s;
        // current takes afterRegister before success is judged, so even a failed registration
        // changes what status() and queryStatus() report afterwards. Only enabled counts as
        // success; any other status writes the error text, so error must point at a string then.
        current = afterRegister;
        if (current == Status::enabled) {
            return true;
        }
        *error = u"not allowed yet"_s;
        return false;
    }
    // done runs synchronously, after current is already notRegistered.
    void unregisterDaemon(std::function<void()> done) override
    {
        ++unregistrations;
        events << u"unregister"_s;
        current = Status::notRegistered;
        done();
    }
    void openApprovalSettings() override { ++settingsOpened; }
    bool bundlesDaemon() const override { return bundled; }
    // What the system answered the last request to enable the unit.
    QString refusal;
    QString lastRefusal() const override { return refusal; }
};

class FakeRunner final : public PrivilegedRunner {
public:
    struct Run {
        QString path;
        QStringList arguments;
        QString script;
        QFile::Permissions folderPermissions;
        Completion completion;
        QString setupVerb; // set for a run of the setup program
    };
    QList<Run> runs;
    bool setupProgram = false;

    bool hasSetupProgram() const override { return setupProgram; }
    // Only the verb and the completion are filled in; path, arguments, script and permissions stay
    // empty, which is what tells a setup-program run apart from a script run.
    void runSetupProgram(const QString& verb, Completion completion) override
    {
        runs.append({ {}, {}, {}, {}, std::move(completion), verb });
    }

    // The script's text and its folder's permissions are captured at call time, so later changes
    // to the file do not alter what the test checks; a script that cannot be opened is recorded as
    // empty text.
    void runScript(const QString& scriptPath, const QStringList& arguments, Completion completion) override
    {
        QFile file(scriptPath);
        const bool opened = file.open(QIODevice::ReadOnly);
        runs.append({ scriptPath, arguments, opened ? QString::fromUtf8(file.readAll()) : QString(),
            QFileInfo(QFileInfo(scriptPath).path()).permissions(), std::move(completion), {} });
    }
    // Completes only the most recent run, so runs must not be empty. A success passes a fixed
    // success text as the second field and a failure an empty one; message always fills the third.
    void finish(bool success, const QString& message = {})
    {
        runs.last().completion({ success, success ? u"Helper installed successfully"_s : QString(), message });
    }
};

// Records the notices instead of showing them.
class FakeNotificationCenter final : public NotificationCenter {
public:
    Authorization authorization = Authorization::authorized;
    bool grant = true;
    int requests = 0;
    QList<std::pair<QString, QString>> posted;

    Authorization authorizationStatus() override { return authorization; }
    // grant decides both the answer and whether authorization becomes authorized; a refusal leaves
    // authorization as it was.
    void requestAuthorization(std::function<void(bool)> granted) override
    {
        ++requests;
        if (grant) {
            authorization = Authorization::authorized;
        }
        granted(grant);
    }
    // When done is given it is called at once with an empty string.
    void post(const QString& title, const QString& body, std::function<void(QString)> done) override
    {
        posted.append({ title, body });
        if (done) {
            done({});
        }
    }
    // Titles in posting order, so a test can compare them with a single list.
    QStringList titles() const
    {
        QStringList list;
        for (const auto& notice : posted) {
            list << notice.first;
        }
        return list;
    }
};

} // namespace kestravin::test
