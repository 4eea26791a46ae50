#pragma once

#include "contract/HelperScheduleConfig.h"
#include "contract/LocalTime.h"

#include <QStringList>

#include <optional>

namespace kestravin {

class HelperService;

// The daemon's check of its state against the clock: which hosts the
// schedule, the browser's control, a manual block and the open accesses
// want in the section now, and making the hosts file hold them. It works on
// its service's state, under the service's lock.
class HelperScheduleCheck {
public:
    explicit HelperScheduleCheck(HelperService& service) : m_service(service) { }

    // The per-second look: a full check when one is due.
    void poll();
    // The full check: ends what has ended and enforces what is wanted.
    void check();
    // Whether the hosts file shows what the check enforces for the current state.
    bool hostsMatchEnforcedState();

    bool isWithinSchedule(const HelperScheduleConfig& config) const;
    static std::optional<HelperTimeRange> activeRange(
        const HelperScheduleConfig& config, const LocalTime::WallClock& wall);
    std::optional<Instant> scheduledEnd(const HelperScheduleConfig& config, Instant now) const;
    static QString dayKeyFromWeekday(int weekday);

    // `first` followed by the hosts of `second` it lacks.
    static QStringList unite(const QStringList& first, const QStringList& second);

private:
    // The hosts the check wants in the section now; nothing when the check
    // leaves the section alone.
    std::optional<QStringList> wantedSites(const HelperScheduleConfig* config, Instant now, bool hadTimedAccess) const;
    // True when the hosts file holds `sites` afterwards.
    bool enforce(const QStringList& sites);
    // The schedule's hosts followed by the manual block's, remembered for the
    // next full check: with both lists unchanged (the usual case, and then they
    // share their data) no host set is built again.
    QStringList withManualSites(const QStringList& scheduled, const QStringList& manual) const;

    HelperService& m_service;
    struct Union {
        QStringList first;
        QStringList second;
        QStringList result;
    };
    mutable std::optional<Union> m_lastUnion;
};

} // namespace kestravin
