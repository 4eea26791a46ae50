/*
 * Decides asynchronously whether a caller on the system bus is admitted, and hands the Decision to
 * callbacks from the event loop. decide opens a Pending entry for the caller and asks the bus
 * daemon for its credentials. credentialsArrived admits root, the daemon's effective user or a
 * member of the configured group, and otherwise askPolkit sends CheckAuthorization, whose reply
 * polkitAnswered turns into a Decision. Every path ends in finish, which closes the Pending entry,
 * can keep the decision in m_kept until a deadline of Options::memory, and runs every waiting
 * callback. known reads m_kept alone and never starts a question.
 */
#include "CallerAuthority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QVariantMap>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestravin {

namespace {

const QString busService = u"org.freedesktop.DBus"_s;
const QString polkitService = u"org.freedesktop.PolicyKit1"_s;
// CheckAuthorization's flag that lets polkit ask for a password.
constexpr uint allowUserInteraction = 1;
// Beyond this many kept decisions the expired ones are dropped.
constexpr qsizetype keptBeforePruning = 64;

// The buffer doubles on each ERANGE, from 4096 bytes up to 1 MiB. If the entry still does not fit,
// or no group has this name, `found` stays null and the answer is none.
std::optional<gid_t> groupId(const QString& name)
{
    const QByteArray bytes = name.toLocal8Bit();
    std::vector<char> buffer(4096);
    group entry {};
    group* found = nullptr;
    while (::getgrnam_r(bytes.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
        && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    return found->gr_gid;
}

// The groups the user database gives `uid` (so that a person an administrator
// has just added counts at once, without logging in again).
std::vector<gid_t> userDatabaseGroups(uid_t uid)
{
    std::vector<char> buffer(4096);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return {};
    // When the array is too small, getgrouplist returns -1 and sets `count` to the number it
    // needs, so the array is resized and the call retried. A count that does not grow, or one
    // above 65536, ends the loop with an empty list. The last resize trims the array to the groups
    // actually returned.
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size()) || count > 65536)
            return {};
        groups.resize(static_cast<size_t>(count));
    }
    groups.resize(static_cast<size_t>(count));
    return groups;
}

QString refusalHint(const QString& group)
{
    return u"root and members of the group \"%1\" may always use it"_s.arg(group);
}

} // namespace

CallerAuthority::CallerAuthority(QDBusConnection bus, Options options, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_options(std::move(options))
{
}

CallerAuthority::~CallerAuthority() = default;

void CallerAuthority::log(const QString& line) const
{
    if (m_options.log)
        m_options.log(u"CallerAuthority: "_s + line);
}

// An expired entry is erased as soon as it is looked up. A refusal reached without interaction
// does not answer an interactive call, so that call can go on to polkit's password dialog; an
// admission answers every kind of call.
std::optional<CallerAuthority::Decision> CallerAuthority::known(const QString& caller, bool interactive)
{
    const auto kept = m_kept.constFind(caller);
    if (kept == m_kept.cend())
        return std::nullopt;
    if (kept->until.hasExpired()) {
        m_kept.erase(kept);
        return std::nullopt;
    }
    if (!kept->decision.admitted && interactive && !kept->interactive)
        return std::nullopt;
    return kept->decision;
}

void CallerAuthority::decide(const QString& caller, bool interactive, Done done)
{
    // Later calls for the same caller only queue their callback. The `interactive` flag of the
    // first call therefore governs the whole question, and the flags of later calls are ignored.
    if (const auto pending = m_pending.find(caller); pending != m_pending.end()) {
        pending->waiting.append(std::move(done));
        return;
    }
    m_pending.insert(caller, Pending { interactive, { std::move(done) } });

    QDBusMessage question = QDBusMessage::createMethodCall(
        busService, u"/org/freedesktop/DBus"_s, busService, u"GetConnectionCredentials"_s);
    question << caller;
    // The watcher is a child of this object and deletes itself after its answer. The lambda copies
    // `caller`, because the slot runs after decide has returned.
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(question, static_cast<int>(m_options.questionTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, caller](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        credentialsArrived(caller, call->reply());
    });
}

void CallerAuthority::credentialsArrived(const QString& caller, const QDBusMessage& reply)
{
    // A failed credentials call is not kept, so the next call asks again. A reply without a user
    // ID is kept, however.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"a{sv}"_s) {
        finish(caller, { false, u"the bus did not say who the caller is: "_s + reply.errorMessage() }, false);
        return;
    }
    const QVariantMap credentials = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    const QVariant user = credentials.value(u"UnixUserID"_s);
    if (user.metaType().id() != QMetaType::UInt) {
        finish(caller, { false, u"the bus did not say which user the caller runs as"_s }, true);
        return;
    }
    const uint uid = user.toUInt();
    if (uid == 0) {
        finish(caller, { true, u"root"_s }, true);
        return;
    }
    if (uid == ::geteuid()) {
        finish(caller, { true, u"the daemon's own user"_s }, true);
        return;
    }
    QList<uint> groups;
    // The bus may omit the group IDs. inCallerGroup then falls back to the user database, which
    // also counts memberships added after the caller logged in.
    if (const QVariant value = credentials.value(u"UnixGroupIDs"_s); value.isValid())
        groups = qdbus_cast<QList<uint>>(value);
    if (inCallerGroup(uid, groups)) {
        finish(caller, { true, u"member of the group \"%1\""_s.arg(m_options.group) }, true);
        return;
    }
    askPolkit(caller, uid);
}

bool CallerAuthority::inCallerGroup(uint uid, const QList<uint>& groups) const
{
    // When the configured group does not exist, no one is a member, and callers go on to polkit.
    const std::optional<gid_t> gid = groupId(m_options.group);
    if (!gid)
        return false;
    if (groups.contains(*gid))
        return true;
    const std::vector<gid_t> listed = userDatabaseGroups(uid);
    return std::find(listed.cbegin(), listed.cend(), *gid) != listed.cend();
}

void CallerAuthority::askPolkit(const QString& caller, uint uid)
{
    // The Pending entry for this caller exists here, because finish has not yet run for it.
    const bool interactive = m_pending.value(caller).interactive;
    // polkit's subject is the struct (sa{sv}): the kind "system-bus-name" with a single "name"
    // detail. The details map stays empty, and the last argument is an empty cancellation ID.
    QDBusArgument subject;
    subject.beginStructure();
    subject << u"system-bus-name"_s;
    subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    subject.beginMapEntry();
    subject << u"name"_s << QDBusVariant(caller);
    subject.endMapEntry();
    subject.endMap();
    subject.endStructure();
    QDBusArgument details;
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();

    QDBusMessage question = QDBusMessage::createMethodCall(polkitService, u"/org/freedesktop/PolicyKit1/Authority"_s,
        u"org.freedesktop.PolicyKit1.Authority"_s, u"CheckAuthorization"_s);
    question << QVariant::fromValue(subject) << m_options.action << QVariant::fromValue(details)
             << (interactive ? allowUserInteraction : 0u) << QString();
    // An interactive question may wait for someone to type a password, so it gets the longer
    // time-out.
    const std::chrono::milliseconds timeout = interactive ? m_options.interactiveTimeout : m_options.questionTimeout;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question, static_cast<int>(timeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, caller, uid](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        polkitAnswered(caller, uid, call->reply());
    });
}

void CallerAuthority::polkitAnswered(const QString& caller, uint uid, const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Not kept: polkit may be back for the next call.
        finish(caller,
            { false,
                u"polkit (%1) did not answer for user %2: %3; %4"_s.arg(
                    polkitService, QString::number(uid), reply.errorMessage(), refusalHint(m_options.group)) },
            false);
        return;
    }
    if (reply.signature() != u"(bba{ss})"_s) {
        finish(caller, { false, u"polkit gave an answer of the wrong shape"_s }, false);
        return;
    }
    // The reply struct holds is_authorized, is_challenge and polkit's details map, which is read
    // but not used.
    const QDBusArgument result = reply.arguments().at(0).value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    if (authorized) {
        finish(caller, { true, u"admitted by polkit (%1)"_s.arg(m_options.action) }, true);
        return;
    }
    const QString why = challenge
        ? u"polkit admits user %1 for %2 only after an administrator authenticates"_s.arg(uid).arg(m_options.action)
        : u"polkit does not admit user %1 for %2"_s.arg(uid).arg(m_options.action);
    finish(caller, { false, why + u"; "_s + refusalHint(m_options.group) }, true);
}

void CallerAuthority::finish(const QString& caller, const Decision& decision, bool keep)
{
    // The Pending entry is taken out before the callbacks run. A callback that calls decide again
    // for this caller therefore starts a fresh question instead of appending to the list being
    // walked.
    const Pending pending = m_pending.take(caller);
    if (keep) {
        // Only expired entries are pruned, and only from 64 entries on, so while every entry is
        // still live the table can grow past 64.
        if (m_kept.size() >= keptBeforePruning)
            m_kept.removeIf([](const auto& entry) { return entry.value().until.hasExpired(); });
        // insert replaces any earlier decision kept for this caller and restarts its deadline.
        m_kept.insert(caller, Kept { decision, pending.interactive, QDeadlineTimer(m_options.memory) });
    }
    if (!decision.admitted)
        log(u"Refused "_s + caller + u": "_s + decision.reason);
    for (const Done& done : pending.waiting)
        done(decision);
}

} // namespace kestravin
