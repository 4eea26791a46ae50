/*
 * Stands in for AssistantPort in the assistant window's tests. Each getter returns a public field
 * that the test writes directly, and the view sees new values only when changed() is emitted, by
 * publish() or by a method that emits it. request() and requestURL() both go through start(),
 * which records a Call, marks the fake busy with a waiting message and drops any request made
 * while one is already running. answer() ends the running request; startOver() clears the last
 * answer unless a request is running. Counters record connectAccount(), cancelConnect() and
 * accepted startOver() calls, so tests can assert how often the view made them.
 */
#pragma once

#include "app/views/assistant/AssistantPort.h"

#include <QList>

namespace kestravin::test {

// The services behind the assistant window, as plain fields that a test sets
// and publishes with `changed()`. Requests are recorded and make the service
// busy, as the real one does at once.
class FakeAssistantPort : public AssistantPort {
public:
    // One recorded request: link is true for requestURL(), where target holds the URL, and false
    // for request(), where it holds the platform; reason and minutes are kept exactly as the view
    // passed them.
    struct Call {
        bool link = false;
        QString target;
        QString reason;
        int minutes = 0;
    };

    // Backing fields for the getters below; a test sets them and then calls publish() so the view
    // reads them again.
    bool busyValue = false;
    QString messageValue;
    std::optional<QString> decisionValue;
    std::optional<QDateTime> accessUntilValue;
    bool applyFailedValue = false;
    // Starts at youtube, the platform the fake reports before the view or a test picks another.
    QString selectedPlatformValue = QStringLiteral("youtube");
    std::optional<QString> prefilledURLValue;
    // True by default, as is accountFocusValue, so a view made without changing them starts past
    // the gate, on the form.
    bool session = true;
    bool accountFocusValue = true;
    bool connectingValue = false;
    QString codeValue;
    QString accountMessageValue;
    bool bridgeEnabledValue = false;
    bool bridgeConnectedValue = false;
    bool helperReadyValue = false;
    bool bridgeFocusValue = false;
    bool blocking = false;
    QStringList blocked;
    // Every request that start() accepted, in order; a request made while busy is not added.
    QList<Call> calls;
    // startOvers counts only calls made while not busy; connects and cancels count every call.
    int startOvers = 0;
    int connects = 0;
    int cancels = 0;

    bool busy() const override { return busyValue; }
    QString message() const override { return messageValue; }
    std::optional<QString> decision() const override { return decisionValue; }
    std::optional<QDateTime> accessUntil() const override { return accessUntilValue; }
    bool applyFailed() const override { return applyFailedValue; }
    QString selectedPlatform() const override { return selectedPlatformValue; }
    // Stores the choice and reports it through selectedPlatformPublished, without changed(), so
    // tests can read back what the view selected, e.g. example.com after setKind("site").
    void setSelectedPlatform(const QString& platform) override
    {
        selectedPlatformValue = platform;
        Q_EMIT selectedPlatformPublished(platform);
    }
    std::optional<QString> prefilledURL() const override { return prefilledURLValue; }
    // Drops the handed-over URL; the field becoming empty is how tests see the hand-over consumed.
    void clearPrefilledURL() override { prefilledURLValue.reset(); }
    void request(const QString& platform, const QString& reason, int minutes) override
    {
        start({ false, platform, reason, minutes });
    }
    void requestURL(const QString& url, const QString& reason, int minutes) override
    {
        start({ true, url, reason, minutes });
    }
    void startOver() override
    {
        // A running request is not interrupted: the call is ignored and not counted.
        if (busyValue) {
            return;
        }
        ++startOvers;
        // Clears everything a previous answer left, including a prefilled URL, then publishes the
        // cleared state.
        prefilledURLValue.reset();
        messageValue.clear();
        decisionValue.reset();
        accessUntilValue.reset();
        applyFailedValue = false;
        Q_EMIT changed();
    }

    bool hasSession() const override { return session; }
    bool accountFocus() const override { return accountFocusValue; }
    bool connecting() const override { return connectingValue; }
    QString code() const override { return codeValue; }
    QString accountMessage() const override { return accountMessageValue; }
    void connectAccount() override { ++connects; }
    void cancelConnect() override { ++cancels; }

    bool bridgeEnabled() const override { return bridgeEnabledValue; }
    bool bridgeConnected() const override { return bridgeConnectedValue; }
    bool helperReady() const override { return helperReadyValue; }
    bool bridgeFocus() const override { return bridgeFocusValue; }
    bool isBlocking() const override { return blocking; }
    QStringList blockedSites() const override { return blocked; }

    // The service's answer to the request running now.
    void answer(std::optional<QString> decision, QString message, std::optional<QDateTime> until = std::nullopt,
        bool applyFailed = false)
    {
        // Clears busy in the same changed() that carries the result, so the view sees the decision
        // and an idle service together; a nullopt decision with a message models a failure, and
        // applyFailed marks an allow this computer could not apply.
        busyValue = false;
        decisionValue = std::move(decision);
        messageValue = std::move(message);
        accessUntilValue = until;
        applyFailedValue = applyFailed;
        Q_EMIT changed();
    }
    // Republishes the fields as they stand, for tests that edit them directly, e.g. an allow set
    // while busyValue is still true.
    void publish() { Q_EMIT changed(); }

private:
    void start(Call call)
    {
        // Only one request runs at a time: a second call while busy is dropped unrecorded, so
        // Return pressed during evaluating adds no call.
        if (busyValue) {
            return;
        }
        calls.append(std::move(call));
        busyValue = true;
        // Busy, with a waiting message and no decision: the state the view shows as the evaluating
        // scene until answer() is called.
        messageValue = QStringLiteral("Avaliando seu pedido…");
        decisionValue.reset();
        Q_EMIT changed();
    }
};

} // namespace kestravin::test
