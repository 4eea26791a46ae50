// Every state of the tour read back against the tour's one world: the hours,
// the next focus, the focus and the folga (the tray's countdown, the end a
// folga's confirmation offers), the lists of sites and apps (the site an
// assistant's refusal names), the helper, the account, its folgas and goals,
// the kind of build and the moment a settings file was kept aside that a
// picture states must be the ones of that world at its one moment, so that
// no two pictures disagree. A fact that no picture is read for is a fault of
// this check, not a pass. And a light picture is not the dark one again.
#include "AccountWorld.h"
#include "DemoWorld.h"
#include "Shot.h"
#include "TourRender.h"

#include "app/models/FocusStartModel.h"
#include "app/models/MenuBarModel.h"
#include "app/models/Missions.h"
#include "app/models/SiteCatalog.h"
#include "app/models/TimeCopy.h"
#include "app/services/shield/DesktopBrowserShield.h"
#include "app/shell/AppServices.h"
#include "app/views/account/FolgaStatementView.h"
#include "app/views/account/OrlaAccountView.h"
#include "app/views/assistant/DesktopAIView.h"
#include "app/views/blocker/FolgaLine.h"
#include "app/views/brand/Appearance.h"
#include "app/views/brand/RollingText.h"
#include "app/views/pickers/BlockedAppsView.h"
#include "app/views/pickers/BlockedSitesView.h"
#include "app/views/pickers/PickerTile.h"
#include "app/views/settings/SettingsUpdater.h"
#include "app/views/settings/WeekEditorModel.h"
#include "app/views/settings/WeekGridWidget.h"
#include "contract/ScheduledSiteAccess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestravin {
namespace {

using namespace tour;

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A label's text as a person reads it: a line break the label chose and a
// space that may not break are spaces.
QString plain(QString text)
{
    text.replace(QChar(QChar::LineSeparator), u' ');
    text.replace(QChar(QChar::ParagraphSeparator), u' ');
    text.replace(QChar(0x00A0), u' ');
    return text;
}

// The texts a state shows: its labels, buttons and rolling labels, and what
// the widgets that draw their own text give screen readers (the popover's
// headline, the pickers' counters).
QStringList shownTexts(QWidget& root)
{
    QStringList texts;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root)) {
            continue;
        }
        if (auto* row = qobject_cast<FolgaStatementRow*>(widget)) {
            texts << row->title() << row->detail() << row->badge();
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << plain(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << plain(button->text());
        } else if (auto* rolling = qobject_cast<RollingText*>(widget)) {
            texts << plain(rolling->text());
        }
        texts << widget->accessibleName();
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

// Minutes of `session` inside [from, to) that fall outside the world's hours.
qint64 minutesBeyondHours(const world::FocusSession& session, const QDateTime& from, const QDateTime& to)
{
    const Schedule hours = world::schedule();
    qint64 minutes = 0;
    for (QDateTime minute = std::max(session.start, from); minute < std::min(session.end, to);
         minute = minute.addSecs(60)) {
        if (!hours.isActiveNow(minute, world::zone())) {
            ++minutes;
        }
    }
    return minutes;
}

// The focus goal's rule, "Focar 1h além dos seus horários": only the minutes
// of the account's focus sessions outside the planned hours count, from the
// start of the day up to `until`.
qint64 focusGoalMinutes(const QDateTime& until)
{
    const QDateTime dayStart(until.date(), QTime(0, 0), world::zone());
    qint64 minutes = 0;
    for (const world::FocusSession& session : world::focusSessions()) {
        minutes += minutesBeyondHours(session, dayStart, until);
    }
    return minutes;
}

qint64 goalTarget(const QString& kind)
{
    for (const AccountMission& mission : world::account().missions.value_or(QList<AccountMission>())) {
        if (mission.kind == kind) {
            return mission.target;
        }
    }
    return 0;
}

// What one state says, read against the world. `read` collects the names of
// the facts read, so that a fact no state is read for shows up.
class WorldReading {
public:
    WorldReading(QWidget& root, const Shot& shot, QSet<QString>& read)
        : m_root(root), m_shot(shot), m_read(read), m_texts(shownTexts(root))
    {
    }

    QStringList contradictions()
    {
        readHoursAndFocus();
        readTimesAndDurations();
        if (!m_shot.departures.otherSettings) {
            readLists();
            readTiles();
        }
        readHelperAccountAndBuild();
        readFolgasAndGoals();
        readRefusal();
        return m_found;
    }

private:
    // Each text that `pattern` matches must give `truth` as its first capture.
    void expectIn(const QString& fact, const QRegularExpression& pattern, const QString& truth)
    {
        for (const QString& text : std::as_const(m_texts)) {
            const QRegularExpressionMatch match = pattern.match(text);
            if (!match.hasMatch()) {
                continue;
            }
            m_read.insert(fact);
            if (match.captured(1) != truth) {
                m_found << fact + u": \""_s + text + u"\", the world says "_s + truth;
            }
        }
    }

    // Each text that `pattern` matches must read back, through `read`, as
    // `truth`: a time or a length as the world holds it.
    template <typename Value, typename Read>
    void expectReads(const QString& fact, const QRegularExpression& pattern, const Value& truth, Read read)
    {
        for (const QString& text : std::as_const(m_texts)) {
            const QRegularExpressionMatch match = pattern.match(text);
            if (!match.hasMatch()) {
                continue;
            }
            m_read.insert(fact);
            if (read(match.captured(1)) != std::optional<Value>(truth)) {
                m_found << fact + u": \""_s + text + u"\" does not read as the world's"_s;
            }
        }
    }

    bool shows(const QString& text) const { return m_texts.contains(text); }

    // Free or blocking: free now is the lunch break; only the focus started
    // by hand blocks, until its end. The week wherever it is summed up or
    // drawn.
    void readHoursAndFocus()
    {
        const QString all = m_texts.join(u'\n');
        const bool inHours = world::schedule().isActiveNow(world::now(), world::zone());
        if (all.contains(u"Livre agora"_s) && inHours) {
            m_found << u"\"Livre agora\" inside the hours"_s;
        }
        if (all.contains(u"Bloqueando agora"_s) && !inHours && !all.contains(u"Foco até "_s)) {
            m_found << u"\"Bloqueando agora\" with neither the hours nor a focus"_s;
        }
        const QString week = WeekSchedule::summary(world::week());
        for (const QString& text : std::as_const(m_texts)) {
            if (QRegularExpression(u"^(Seg|Ter|Qua|Qui|Sex|Sáb|Dom)( a |, | )"_s).match(text).hasMatch()) {
                m_read.insert(u"the week"_s);
                if (text != week) {
                    m_found << u"the week: \""_s + text + u"\", the world's is "_s + week;
                }
            }
        }
        for (WeekGridWidget* grid : m_root.findChildren<WeekGridWidget*>()) {
            if (grid->isVisibleTo(&m_root)) {
                m_read.insert(u"the week drawn"_s);
                if (grid->model().week() != world::week()) {
                    m_found << u"a week drawn that is not the world's"_s;
                }
            }
        }
    }

    // ---- Times and durations as drawn ----
    // How the screens write a time of day, a day with a time, a countdown and
    // a duration. Each pattern reads one fact back from the words around it
    // and compares the time or duration with the one the product's own
    // formatter writes for the world's moment; when the wording changes,
    // the pattern follows it (a fact left unread fails the test).
    void readTimesAndDurations()
    {
        const QTimeZone zone = world::zone();
        const QDateTime now = world::now();
        // Every time and length on screen is written the one way.
        for (const QString& text : std::as_const(m_texts)) {
            const QStringList strays = TimeCopy::strays(text);
            if (!strays.isEmpty()) {
                m_found << u"\""_s + text + u"\" writes a time another way: "_s + strays.join(u", "_s);
            }
        }
        const auto moment = [&](const QString& text) { return TimeCopy::readMoment(text, now, zone); };
        const auto length = [](const QString& text) { return TimeCopy::readLength(text); };
        const auto countdown = [](const QString& text) { return TimeCopy::readCountdown(text); };
        expectReads(u"the next focus"_s, QRegularExpression(u"^Próximo foco (.+)$"_s), world::nextFocus(), moment);
        expectReads(u"the time to the hours"_s,
            QRegularExpression(u"^Dá para focar (.+) antes do próximo horário\\.$"_s),
            now.secsTo(world::nextFocus()) / 60, length);
        // A shot of a focus that ends before a folga would departs from the
        // world's focus, and only there.
        const QDateTime focusEnd = m_shot.departures.shortFocus ? world::shortFocusEnd() : world::focusEnd();
        expectReads(u"the focus's end"_s, QRegularExpression(u"^Foco até (.+)$"_s), focusEnd, moment);
        expectReads(
            u"the focus's countdown"_s, QRegularExpression(u"^(.+) restantes$"_s), now.secsTo(focusEnd), countdown);
        expectReads(u"the folga's end"_s, QRegularExpression(u"^(?:O foco volta|Folga até) (.+)$"_s), world::folgaEnd(),
            moment);
        expectReads(u"the folga's countdown"_s, QRegularExpression(u"^(.+) restantes de folga$"_s),
            now.secsTo(world::folgaEnd()), countdown);
        // The folga's confirmation names the end the account offers with it.
        expectReads(u"the confirmed folga's end"_s,
            QRegularExpression(u"^Sites e apps ficam livres\\. O bloqueio volta (.+)\\.$"_s), world::folgaEndIfUsed(),
            moment);
        // The panel's label beside the tray icon: the focus's countdown alone.
        expectReads(
            u"the tray's countdown"_s, QRegularExpression(u"^\\s*(\\d+:\\d\\d)$"_s), now.secsTo(focusEnd), countdown);
        // A settings file kept aside is stamped with the moment it was set
        // aside, at this start: the world's moment.
        expectReads(u"the kept-aside file's stamp"_s, QRegularExpression(u"config\\.json\\.corrupt-(\\d{8}T\\d{6}Z)"_s),
            now, [](const QString& stamp) {
                QDateTime at = QDateTime::fromString(stamp, u"yyyyMMdd'T'HHmmss'Z'"_s);
                at.setTimeZone(QTimeZone::utc());
                return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
            });
        // Where the account is the world's: what a goal met is worth, one
        // sentence wherever it is said, with the account's length of a folga;
        // the focus goal's progress, "24 min de 1h" (its line reads "Focar
        // 1h além dos seus horários. 24 min de 1h.").
        if (m_shot.departures.signedOut) {
            return;
        }
        expectIn(u"a goal's worth"_s,
            QRegularExpression(u"^Cada meta cumprida no dia vale (.+) livres durante o foco\\."_s),
            TimeCopy::length(world::folgaMinutes));
        const qint64 target = goalTarget(u"focus"_s);
        expectIn(u"the focus goal's minutes"_s,
            QRegularExpression(
                u"^Focar .+\\. (.+) de "_s + QRegularExpression::escape(MissionText::duration(target)) + u"\\.$"_s),
            MissionText::duration(focusGoalMinutes(now)));
    }

    // The sites and apps kept for later, counted as the world holds them: a
    // service of the catalogue once, a site the person typed once.
    void readLists()
    {
        const qsizetype sites = world::chosenServices().size() + world::ownSites().size();
        const qsizetype apps = world::blockedApps().size();
        const QString counted = u"%1 sites e %2 apps"_s.arg(sites).arg(apps);
        expectIn(u"the popover's lists"_s,
            QRegularExpression(u"^(?:Ficam para depois|Bloqueados|Livres na folga): (.+)$"_s), counted);
        expectIn(
            u"the wizard's lists"_s, QRegularExpression(u"guarda (\\d+ sites? e \\d+ apps?) para depois"_s), counted);
        // The shield and the blocked app's panel name what they cover: it is
        // on the lists.
        for (const QString& text : std::as_const(m_texts)) {
            const QRegularExpressionMatch site
                = QRegularExpression(u"^(\\S+\\.\\S+) fica para depois\\."_s).match(text);
            if (site.hasMatch()) {
                m_read.insert(u"a covered site"_s);
                const QStringList blocked = world::blockedSites();
                if (std::none_of(blocked.cbegin(), blocked.cend(),
                        [&](const QString& domain) { return siteIsCovered(site.captured(1), domain); })) {
                    m_found << u"\""_s + text + u"\" covers a site off the world's list"_s;
                }
            }
        }
    }

    // Each picker's counter and each tile's check against the lists.
    void readTiles()
    {
        for (BlockedSitesView* view : m_root.findChildren<BlockedSitesView*>()) {
            if (view->isVisibleTo(&m_root)) {
                readPicker(*view, expectedSiteTiles(*view), world::chosenServices().size() + world::ownSites().size());
            }
        }
        QSet<QString> apps;
        for (const BlockedApp& app : world::blockedApps()) {
            apps.insert(app.bundleIdentifier);
        }
        for (BlockedAppsView* view : m_root.findChildren<BlockedAppsView*>()) {
            if (view->isVisibleTo(&m_root)) {
                readPicker(*view, apps, world::blockedApps().size());
            }
        }
    }

    // The tiles checked for the world's sites: each chosen service's, and
    // each typed site's own tile or, where the picker shows a typed site
    // under the service of the catalogue it belongs to, that service's.
    static QSet<QString> expectedSiteTiles(QWidget& view)
    {
        QSet<QString> ids;
        for (PickerTile* tile : view.findChildren<PickerTile*>()) {
            ids.insert(tile->id());
        }
        const QStringList services = world::chosenServices();
        QSet<QString> expected(services.cbegin(), services.cend());
        for (const QString& site : world::ownSites()) {
            const QString own = u"host:"_s + site;
            const auto service = SiteCatalog::entry(site);
            expected.insert(ids.contains(own) || !service ? own : service->id);
        }
        return expected;
    }

    void readPicker(QWidget& view, const QSet<QString>& expected, qsizetype count)
    {
        m_read.insert(u"a picker's tiles"_s);
        QSet<QString> checked;
        for (PickerTile* tile : view.findChildren<PickerTile*>()) {
            if (tile->isVisibleTo(&view) && tile->isBlocked()) {
                checked.insert(tile->id());
            }
        }
        if (checked != expected) {
            QStringList shown(checked.cbegin(), checked.cend());
            QStringList world(expected.cbegin(), expected.cend());
            shown.sort();
            world.sort();
            m_found << u"tiles checked: "_s + shown.join(u", "_s) + u"; the world's: "_s + world.join(u", "_s);
        }
        for (QWidget* widget : view.findChildren<QWidget*>()) {
            const QRegularExpressionMatch counter
                = QRegularExpression(u"^(\\d+) para depois$"_s).match(widget->accessibleName());
            if (widget->isVisibleTo(&view) && counter.hasMatch()) {
                m_read.insert(u"a picker's counter"_s);
                if (counter.captured(1).toLongLong() != count) {
                    m_found << u"a counter says \"%1\", the world has %2"_s.arg(widget->accessibleName()).arg(count);
                }
            }
        }
    }

    // The helper installed, the account linked, the portable bundle with
    // its updater: a state says otherwise only where its shot departs from
    // the world on purpose.
    void readHelperAccountAndBuild()
    {
        const Departures& departs = m_shot.departures;
        const auto flag = [&](const QString& text, bool departed, const QString& what) {
            if (shows(text) && !departed) {
                m_found << u"\""_s + text + u"\": "_s + what;
            }
        };
        for (const QString& missing : { u"Ajudante não instalado"_s, MenuBarModel::permissionMissingText }) {
            flag(missing, departs.helperMissing, u"the world's helper is installed"_s);
        }
        if (shows(u"Ajudante instalado e ativo"_s)) {
            m_read.insert(u"the helper"_s);
        }
        for (const QString& signedOut :
            { u"Conecte sua conta para ver o extrato."_s, u"Conecte este computador à sua conta."_s }) {
            flag(signedOut, departs.signedOut, u"the world's account is linked"_s);
        }
        // The shield: switched on, and working, as the desktop's
        // accessibility is on.
        const bool accessibilityOff = departs.accessibilityOff || !world::accessibilityOn;
        if (shows(DesktopBrowserShield::permissionOffWarning())) {
            m_read.insert(u"the shield"_s);
            flag(DesktopBrowserShield::permissionOffWarning(), accessibilityOff,
                u"the world's desktop has its accessibility on"_s);
        }
        for (const OrlaAccountView* page : m_root.findChildren<OrlaAccountView*>()) {
            if (!page->isVisibleTo(&m_root) || !page->shieldSwitch()->isVisibleTo(&m_root)) {
                continue;
            }
            m_read.insert(u"the shield"_s);
            if (page->shieldSwitch()->isChecked() != world::shieldOn) {
                m_found << u"the shield's switch is %1, the world's shield is %2"_s.arg(
                    page->shieldSwitch()->isChecked() ? u"on"_s : u"off"_s, world::shieldOn ? u"on"_s : u"off"_s);
            }
        }
        for (const NoUpdater::Build build :
            { NoUpdater::Build::package, NoUpdater::Build::bundle, NoUpdater::Build::development }) {
            flag(NoUpdater(u"1.0.0"_s, build).message(), false,
                u"the world's build is the portable bundle, which updates itself"_s);
        }
    }

    // The folgas on hand and those earned today, and each goal met by its
    // own rule.
    void readFolgasAndGoals()
    {
        const QDateTime now = world::now();
        const AccountFolga folga = *world::account().folga;
        for (const QString& text : std::as_const(m_texts)) {
            const QRegularExpressionMatch onHand
                = QRegularExpression(u"^(\\d+) folgas? disponíve(?:l|is)$"_s).match(text);
            if (onHand.hasMatch()) {
                m_read.insert(u"the folgas on hand"_s);
                if (onHand.captured(1).toLongLong() != folga.available) {
                    m_found << u"\""_s + text + u"\", the world has %1"_s.arg(folga.available);
                }
            }
            // The covering panels' offer: "Você tem 2 folgas de 15 min.".
            const QRegularExpressionMatch offered = QRegularExpression(u"^Você tem (\\d+) folgas de "_s).match(text);
            if (offered.hasMatch()) {
                m_read.insert(u"the panels' folgas"_s);
                if (offered.captured(1).toLongLong() != folga.available) {
                    m_found << u"\""_s + text + u"\", the world has %1"_s.arg(folga.available);
                }
            }
            const QRegularExpressionMatch today = QRegularExpression(u"[Gg]anhas? (hoje às \\d+h\\d*)"_s).match(text);
            const std::optional<QDateTime> earned
                = today.hasMatch() ? TimeCopy::readMoment(today.captured(1), now, world::zone()) : std::nullopt;
            if (earned && *earned > now) {
                m_found << u"\""_s + text + u"\" is later than now"_s;
            }
        }
        // A covering panel offers the world's folgas: its line is not left
        // empty for want of the account.
        for (const FolgaLine* line : m_root.findChildren<FolgaLine*>()) {
            if (!line->isVisibleTo(&m_root)) {
                m_found << u"a covering panel's folga line is hidden, the world has %1 folgas"_s.arg(folga.available);
            }
        }
        QList<FolgaStatementRow*> rows = m_root.findChildren<FolgaStatementRow*>();
        rows.removeIf([this](FolgaStatementRow* row) { return !row->isVisibleTo(&m_root); });
        if (!rows.isEmpty()) {
            m_read.insert(u"the statement"_s);
            const auto count = [&](const auto& has) { return std::count_if(rows.cbegin(), rows.cend(), has); };
            if (count([](FolgaStatementRow* row) { return row->badge() == u"Disponível"_s; }) != folga.available) {
                m_found << u"the statement's rows on hand differ from its headline"_s;
            }
            if (count([](FolgaStatementRow* row) { return row->detail().startsWith(u"Ganha hoje"_s); })
                != folga.earnedToday.size()) {
                m_found << u"the statement's rows earned today differ from the goals met today"_s;
            }
        }
        const qsizetype met = m_texts.count(u"Folga ganha"_s);
        if (met > 0 && met != folga.earnedToday.size()) {
            m_found << u"%1 goals show \"Folga ganha\", the world met %2 today"_s.arg(met).arg(
                folga.earnedToday.size());
        }
    }

    // A refusal of the assistant names what it refuses, as the account
    // service does: the site chosen in the form, on the world's list.
    void readRefusal()
    {
        const QList<DesktopAIView*> views = m_root.findChildren<DesktopAIView*>();
        const QString asked = views.isEmpty() ? QString() : views.first()->currentSite();
        for (const QString& text : std::as_const(m_texts)) {
            const QRegularExpressionMatch refusal
                = QRegularExpression(u"(?:pedidos para (.+)\\.|; (.+) espera (?:o fim dele|até lá)\\.)$"_s).match(text);
            if (!refusal.hasMatch()) {
                continue;
            }
            m_read.insert(u"the refusal's subject"_s);
            const QString subject = refusal.captured(1).isEmpty() ? refusal.captured(2) : refusal.captured(1);
            if (subject != asked || !world::blockedSites().contains(subject)) {
                m_found << u"\""_s + text + u"\" refuses \""_s + subject
                        + u"\", not the site on the world's list that was asked for"_s;
            }
        }
    }

    QWidget& m_root;
    const Shot& m_shot;
    QSet<QString>& m_read;
    QStringList m_texts;
    QStringList m_found;
};

// The world itself keeps the focus goal's rule: the account counts the
// minutes its rule counts, and a folga of the focus goal, today or in the
// statement, was earned once the day's focus beyond the hours reached it.
TEST(TourWorldTest, TheFocusGoalIsMetOnlyAsItsRuleAllows)
{
    const AccountFolga folga = *world::account().folga;
    const qint64 target = goalTarget(u"focus"_s);
    ASSERT_GT(target, 0);
    EXPECT_EQ(folga.focusMinutes, focusGoalMinutes(world::now()));
    EXPECT_EQ(folga.earnedToday.contains(u"focus"_s), focusGoalMinutes(world::now()) >= target);
    for (const FolgaEntry& entry : world::folgaHistory()) {
        if (entry.mission != u"focus"_s) {
            continue;
        }
        const QDateTime earned = QDateTime::fromMSecsSinceEpoch(qint64(entry.earnedAt), world::zone());
        EXPECT_GE(focusGoalMinutes(earned), target) << earned.toString(Qt::ISODate).toStdString();
    }
}

TEST(TourWorldTest, EveryStateTellsTheWorldsFacts)
{
    Appearance::shared().overrideColorScheme(ColorScheme::Light);
    QStringList problems;
    QSet<QString> read;
    for (const Shot& shot : shots()) {
        const std::unique_ptr<QWidget> widget = shot.make();
        ASSERT_NE(widget, nullptr) << shot.name.toStdString();
        widget->show();
        settle(150);
        for (const QString& problem : WorldReading(*widget, shot, read).contradictions()) {
            problems << shot.name + u": "_s + problem;
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    // Each fact is read in at least one state: a pattern that matches
    // nothing any more reads nothing.
    QStringList unread;
    for (const QString& fact : { u"the week"_s, u"the week drawn"_s, u"the next focus"_s, u"the time to the hours"_s,
             u"the focus's end"_s, u"the focus's countdown"_s, u"the folga's end"_s, u"the folga's countdown"_s,
             u"the focus goal's minutes"_s, u"the popover's lists"_s, u"the wizard's lists"_s, u"a covered site"_s,
             u"a picker's tiles"_s, u"a picker's counter"_s, u"the helper"_s, u"the folgas on hand"_s,
             u"the statement"_s, u"a goal's worth"_s, u"the confirmed folga's end"_s, u"the tray's countdown"_s,
             u"the kept-aside file's stamp"_s, u"the refusal's subject"_s, u"the shield"_s, u"the panels' folgas"_s }) {
        if (!read.contains(fact)) {
            unread << fact;
        }
    }
    EXPECT_TRUE(unread.isEmpty()) << "no state was read for: " << unread.join(u", "_s).toStdString();
}

// The share of pixels in which two pictures differ; 1 when their sizes do.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull()) {
        return 1.0;
    }
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            differing += l[x] != r[x] ? 1 : 0;
        }
    }
    return double(differing) / (double(left.width()) * left.height());
}

// A pair whose two pictures differ in under 1 % of their pixels is one
// picture drawn twice (a button's edge apart): a screen that ignores the
// appearance, unless it is drawn in one scheme on purpose and says so (then
// the tour draws it once).
TEST(TourWorldTest, NoLightPictureIsTheDarkOneAgain)
{
    QStringList same;
    for (const Shot& shot : shots()) {
        if (shot.onePicture()) {
            continue;
        }
        Appearance::shared().overrideColorScheme(ColorScheme::Light);
        const QImage light = renderShot(shot, 1.0);
        Appearance::shared().overrideColorScheme(ColorScheme::Dark);
        const QImage dark = renderShot(shot, 1.0);
        const double share = differingShare(light, dark);
        if (share < 0.01) {
            same << shot.name + u" (%1 % of the pixels differ)"_s.arg(share * 100, 0, 'f', 2);
        }
    }
    Appearance::shared().overrideColorScheme(ColorScheme::Light);
    EXPECT_TRUE(same.isEmpty()) << "the same picture in both appearances: " << same.join(u", "_s).toStdString();
}

// A frame taken in the middle of a motion is the same frame every time.
TEST(TourWorldTest, TheDawnIsTheSameFrameEveryTime)
{
    Appearance::shared().overrideColorScheme(ColorScheme::Light);
    const auto dawn = std::find_if(
        shots().cbegin(), shots().cend(), [](const Shot& shot) { return shot.name == u"onboarding-dawn"_s; });
    ASSERT_NE(dawn, shots().cend());
    const QImage first = renderShot(*dawn, 1.0);
    const QImage second = renderShot(*dawn, 1.0);
    EXPECT_EQ(differingShare(first, second), 0.0);
}

} // namespace
} // namespace kestravin

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    kestravin::installAppServices();
    kestravin::Appearance::shared().overrideReduceMotion(true);
    const int failed = RUN_ALL_TESTS();
    kestravin::tour::endAccountTour();
    return failed;
}
