/*
 * Keeps the goal list under edit and sends it to the account through m_save after a delay. Each
 * edit bumps m_current and schedules a callback that goes on only if its id is still the newest;
 * it then sends, or parks in m_queued while another send runs. A send's completion settles
 * m_saving and m_saveError only for the newest id, and forwards a queued save only if that save is
 * still the newest.
 */
#include "MissionsEditor.h"

#include "app/models/MissionGoals.h"
#include "app/platform/Scheduler.h"
#include "app/services/account/DesktopAccountService.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

Q_LOGGING_CATEGORY(lcMissions, "com.kestravin.app.Missions")

} // namespace

MissionsEditor::MissionsEditor(DesktopAccountService& account, Scheduler& scheduler, Save save, QObject* parent)
    : QObject(parent), m_account(account), m_scheduler(scheduler), m_save(std::move(save))
{
    if (!m_save) {
        m_save = [&account](const QList<AccountMission>& missions, SaveDone done) {
            account.saveMissions(missions, std::move(done));
        };
    }
    connect(&m_account, &DesktopAccountService::snapshotChanged, this, &MissionsEditor::follow);
}

MissionsEditor::~MissionsEditor()
{
    // Leaving the page must not lose the newest change: what still waits
    // goes now. Its outcome has no one left to show it to.
    std::optional<QList<AccountMission>> unsent = std::exchange(m_waiting, std::nullopt);
    // With nothing waiting, a queued save that is still the newest has not been sent either, so it
    // goes instead.
    if (!unsent && m_queued && m_queued->first == m_current)
        unsent = m_queued->second;
    // Nothing can be sent any more once the application object goes.
    if (unsent && !QCoreApplication::closingDown() && QCoreApplication::instance()) {
        m_save(*unsent, [](const std::optional<AccountFailure>& failure) {
            if (failure)
                qCInfo(lcMissions).noquote() << u"Goals sent on leaving were not saved: "_s + failure->text;
        });
    }
}

void MissionsEditor::appear()
{
    if (!m_loaded) {
        const auto& snapshot = m_account.snapshot();
        // A snapshot without a list starts the editor empty.
        m_missions = snapshot && snapshot->missions ? *snapshot->missions : QList<AccountMission> {};
        m_loaded = true;
        Q_EMIT changed();
    }
    follow();
}

void MissionsEditor::follow()
{
    // A pending save means the snapshot may still hold an older list, which would overwrite the
    // edit on screen.
    if (m_saving) {
        return;
    }
    const auto& snapshot = m_account.snapshot();
    if (!snapshot || !snapshot->missions) {
        return;
    }
    if (*snapshot->missions != m_missions) {
        m_missions = *snapshot->missions;
        Q_EMIT changed();
    }
}

void MissionsEditor::toggle(MissionKind kind)
{
    m_missions = MissionGoals::toggled(m_missions, kind);
    save();
}

void MissionsEditor::setTarget(MissionKind kind, qint64 target)
{
    m_missions = MissionGoals::retargeted(m_missions, kind, target);
    save();
}

void MissionsEditor::save()
{
    // Example: edits at 0 and 200 ms get ids 1 and 2; when the first wait ends m_current is 2, so
    // only the second list is sent.
    const quint64 id = ++m_current;
    m_saving = true;
    m_saveError.reset();
    Q_EMIT changed();
    QList<AccountMission> copy = m_missions;
    m_waiting = copy;
    m_scheduler.runLater(saveDelay, this, [this, id, copy] {
        if (id != m_current) {
            return; // a newer change replaced this save while it waited
        }
        m_waiting.reset();
        if (m_inFlight) {
            m_queued = { id, copy };
            return;
        }
        send(id, copy);
    });
}

void MissionsEditor::send(quint64 id, QList<AccountMission> missions)
{
    m_inFlight = true;
    // The save can finish after the editor is gone; the guard then makes the completion do
    // nothing.
    QPointer<MissionsEditor> self(this);
    m_save(missions, [self, id](std::optional<AccountFailure> failure) {
        if (!self) {
            return;
        }
        self->m_inFlight = false;
        if (id == self->m_current) {
            self->m_saving = false;
            if (failure) {
                self->m_saveError = u"As metas não foram salvas na conta: "_s + failure->text;
            }
            Q_EMIT self->changed();
        }
        // A queued save superseded meanwhile is dropped here: the newer change still waits its own
        // delay and sends itself.
        if (auto queued = std::exchange(self->m_queued, std::nullopt); queued && queued->first == self->m_current) {
            self->send(queued->first, queued->second);
        }
    });
}

} // namespace kestravin
