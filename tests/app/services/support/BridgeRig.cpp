/*
 * Builds a DesktopBrowserBridge on a temporary folder with the rig's fake time and clock. The
 * bridge's daemon calls, session ends and remaining-time texts are recorded in the rig's public
 * lists, and small helpers read and write the bridge's exchange files. The constructor stores the
 * sync switch in the rig's own settings.ini before the first bridge is built. Daemon pushes stay
 * pending until answer() runs their completions, oldest first.
 */
#include "BridgeRig.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace kestravin::test {

BridgeRig::BridgeRig(bool syncOn, QDateTime start) : time(std::move(start))
{
    // A settings file of the rig's own: tests run in parallel under one home.
    QSettings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat)
        .setValue(DesktopBrowserBridge::syncSettingsKey, syncOn);
    recreate();
}

DesktopBrowserBridge& BridgeRig::recreate()
{
    // The old bridge is destroyed before the new one is built, so two bridges never work on the
    // same folder at once.
    m_bridge.reset();
    m_bridge = std::make_unique<DesktopBrowserBridge>(DesktopBrowserBridge::Environment {
        dir.filePath(u"data/Kestravin/browser-bridge"_s),
        &clock,
        &time,
        zone,
        [this] { return configuration; },
        [this] { return supportsBrowserSync; },
        [this](const BrowserHelperControl& control, const HelperScheduleConfig& expected,
            DesktopBrowserBridge::DaemonCompletion done) {
            // The completion is kept unrun, with the send time in milliseconds, until the test
            // calls answer().
            pushes.append({ control, expected, nowMs(), std::move(done) });
        },
        &account,
        [this](const QDateTime& end) { sessionEnds.append(end); },
        [this](const QString& text) { remainingTimes.append(text); },
        dir.filePath(u"settings.ini"_s),
    });
    return *m_bridge;
}

QString BridgeRig::path(const QString& name) const
{
    return m_bridge->directory() + u'/' + name;
}

void BridgeRig::write(const QString& name, const QByteArray& bytes) const
{
    QFile file(path(name));
    // If the file cannot be opened, nothing is written and no error is reported.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

void BridgeRig::receipt(const QString& client, double receivedAtMs)
{
    const QJsonObject current = state();
    // The receipt echoes state.json's revision and focus.id and is written as
    // receipt-<client>.json.
    const QJsonObject receipt { { u"revision"_s, current.value(u"revision"_s) },
        { u"focusId"_s, current.value(u"focus"_s).toObject().value(u"id"_s) }, { u"receivedAt"_s, receivedAtMs } };
    write(u"receipt-"_s + client + u".json"_s, QJsonDocument(receipt).toJson(QJsonDocument::Compact));
}

QJsonObject BridgeRig::state() const
{
    QFile file(path(u"state.json"_s));
    // A missing state.json yields an empty object; so does unparsable JSON, because a null
    // document's object() is empty.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool BridgeRig::storedSwitch() const
{
    // Reads false when the key was never stored.
    return QSettings(dir.filePath(u"settings.ini"_s), QSettings::IniFormat)
        .value(DesktopBrowserBridge::syncSettingsKey, false)
        .toBool();
}

void BridgeRig::second()
{
    time.advance(DesktopBrowserBridge::tickInterval);
}

void BridgeRig::answer(bool success, const QString& message)
{
    // `answered` indexes the oldest pending push. Calling answer() when every push is already
    // answered does nothing.
    if (answered < pushes.size()) {
        auto done = pushes[answered++].done;
        done(success, message);
    }
}

} // namespace kestravin::test
