// The popover's pure models at exact instants in a fixed time zone.

#include "app/models/FocusStartModel.h"
#include "app/models/FolgaLineModel.h"
#include "app/models/FolgaRowModel.h"
#include "app/models/InternetDateTime.h"
#include "app/models/MenuBarModel.h"
#include "app/models/WeekSchedule.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Defined inside Qt's namespace so that googletest's argument-dependent lookup finds it for
// QString values.
QT_BEGIN_NAMESPACE
// A text that differs is shown as text.
inline void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}
QT_END_NAMESPACE

namespace kestravin {
namespace {

// Every model below is given this zone explicitly, so the expected wall-clock texts do not depend
// on the zone of the machine running the tests.
const QTimeZone saoPaulo("America/Sao_Paulo"); // UTC−3 all year

// Monday 2 March 2026 at a wall-clock time of São Paulo.
QDateTime monday(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second), saoPaulo);
}

// The same ranges on every day of the week.
Configuration configuration(bool enabled, QList<MinuteRange> ranges, QStringList sites = {}, int apps = 0)
{
    // One list of minute ranges for each of the seven days; each range is minutes from midnight,
    // so { 540, 1080 } is 9:00 to 18:00.
    WeekSchedule::Week week;
    for (int day = 0; day < 7; ++day) {
        week << ranges;
    }
    QList<BlockedApp> blockedApps;
    // Blocked apps get distinct ids and names ("app0", "App 0", …), since only their count matters
    // to these tests.
    for (int i = 0; i < apps; ++i) {
        blockedApps << BlockedApp { u"app%1"_s.arg(i), u"App %1"_s.arg(i) };
    }
    return Configuration(std::move(sites), WeekSchedule::schedule(week), enabled, blockedApps);
}

void expectLines(const std::optional<QString>& actual, const std::optional<QString>& expected, const char* what)
{
    EXPECT_EQ(actual.value_or(u"<none>"_s), expected.value_or(u"<none>"_s)) << what;
}

TEST(FocusStartModel, DurationLabels)
{
    // Below 60 the label is "N min", whole hours are "N h", and anything else is "N h M min".
    const std::pair<int, QString> cases[] = { { 25, u"25 min"_s }, { 59, u"59 min"_s }, { 60, u"1 h"_s },
        { 90, u"1 h 30 min"_s }, { 125, u"2 h 5 min"_s }, { 240, u"4 h"_s }, { 5, u"5 min"_s } };
    for (const auto& [minutes, label] : cases) {
        EXPECT_EQ(FocusStartModel::durationLabel(minutes), label) << minutes;
    }
}

// The hint and the cap only come from a next range that starts at least one minute away and no
// more than 240 minutes away.
TEST(FocusStartModel, TheNextScheduledFocusBoundsTheOffer)
{
    struct Case {
        const char* name;
        QDateTime now;
        bool hoursOn;
        std::optional<int> until;
        QList<int> options;
        int cap;
        std::optional<QString> hint;
    };
    // The only range starts at 11:00 every day.
    const Case cases[] = {
        { "hours off", monday(10, 0), false, std::nullopt, { 25, 50, 90 }, 240, std::nullopt },
        { "in 100 min", monday(9, 20), true, 100, { 25, 50, 90 }, 100,
            u"Dá para focar 1 h 40 min antes do próximo horário."_s },
        { "in 60 min", monday(10, 0), true, 60, { 25, 50 }, 60, u"Dá para focar 1 h antes do próximo horário."_s },
        { "in 24 min 50 s", monday(10, 35, 10), true, 24, {}, 24, u"Dá para focar 24 min antes do próximo horário."_s },
        { "in 30 s", monday(10, 59, 30), true, std::nullopt, { 25, 50, 90 }, 240, std::nullopt },
        { "in 240 min", monday(7, 0), true, 240, { 25, 50, 90 }, 240,
            u"Dá para focar 4 h antes do próximo horário."_s },
        { "in 241 min", monday(6, 59), true, 241, { 25, 50, 90 }, 240, std::nullopt },
    };
    for (const Case& c : cases) {
        FocusStartModel model;
        model.minutesUntilNextSchedule
            = FocusStartModel::minutesUntilNext(configuration(c.hoursOn, { { 660, 720 } }), c.now, saoPaulo);
        EXPECT_EQ(model.minutesUntilNextSchedule, c.until) << c.name;
        EXPECT_EQ(model.durationOptions(), c.options) << c.name;
        EXPECT_EQ(model.cap(), c.cap) << c.name;
        expectLines(model.hintText(), c.hint, c.name);
    }
}

TEST(FocusStartModel, ASelectedPresetFallsBackToTheLargestOffered)
{
    FocusStartModel model;
    // With a 60-minute cap, 90 is not offered, so the preset falls to 50, the largest option that
    // is offered.
    model.minutesUntilNextSchedule = 60;
    EXPECT_EQ(model.presetMinutes(), 50);
    model.selectedMinutes = 90;
    EXPECT_EQ(model.presetMinutes(), 50);
    EXPECT_EQ(model.chosenMinutes(), 50);
    // selectedMinutes is kept while capped, so 90 comes back as soon as the cap goes.
    model.minutesUntilNextSchedule.reset();
    EXPECT_EQ(model.chosenMinutes(), 90);
}

TEST(FocusStartModel, ChoosingOtherStartsFromThePresetInEffect)
{
    FocusStartModel model;
    // With no cap, the custom value starts from the preset in effect, 50.
    model.chooseDuration(FocusStartModel::customChoice);
    EXPECT_TRUE(model.showingCustomDuration);
    EXPECT_EQ(model.customMinutes, 50);
    EXPECT_EQ(model.durationChoice(), FocusStartModel::customChoice);

    FocusStartModel capped;
    // A 30-minute cap leaves 25 as the only option, so the custom value starts at 25.
    capped.minutesUntilNextSchedule = 30;
    capped.chooseDuration(25);
    // The sign of stepDirection is checked: -1 after choosing 25 here, +1 after choosing 50 from
    // the custom view.
    EXPECT_EQ(capped.stepDirection, -1.0);
    capped.chooseDuration(FocusStartModel::customChoice);
    EXPECT_EQ(capped.customMinutes, 25);
    // stepBack leaves the custom view without clearing customMinutes.
    capped.stepBack();
    EXPECT_FALSE(capped.showingCustomDuration);
    EXPECT_EQ(capped.customMinutes, 25); // kept for the next visit
    capped.chooseDuration(50);
    EXPECT_EQ(capped.stepDirection, 1.0);
}

TEST(FocusStartModel, StepsStopAtFiveAndAtTheCap)
{
    FocusStartModel model;
    model.showingCustomDuration = true;
    model.customMinutes = 8;
    // A step down from 8 stops at the floor of 5, and minus is then disabled.
    model.stepMinus();
    EXPECT_EQ(model.customMinutes, 5);
    EXPECT_TRUE(model.minusDisabled());
    model.customMinutes = 238;
    EXPECT_FALSE(model.plusDisabled());
    // A step up from 238 stops at the default cap of 240 rather than overshooting it.
    model.stepPlus();
    EXPECT_EQ(model.customMinutes, 240);
    EXPECT_TRUE(model.plusDisabled());

    // A schedule 100 minutes away lowers the ceiling, so 95 steps up only to 100.
    model.minutesUntilNextSchedule = 100;
    model.customMinutes = 95;
    model.stepPlus();
    EXPECT_EQ(model.customMinutes, 100);
    EXPECT_TRUE(model.plusDisabled());
    // A value above a cap that came later is shown and started as the cap.
    model.customMinutes = 180;
    EXPECT_EQ(model.chosenMinutes(), 100);
}

TEST(FocusStartModel, TypedDurations)
{
    struct Case {
        QString typed;
        int expected;
    };
    // Trace: "2" is raised to the floor of 5, and "500" is lowered to the cap of 240. Text that
    // cannot be parsed, empty text and "0" leave customMinutes at its starting 45.
    const Case cases[]
        = { { u"1h30"_s, 90 }, { u"2"_s, 5 }, { u"500"_s, 240 }, { u"abc"_s, 45 }, { u""_s, 45 }, { u"0"_s, 45 } };
    for (const Case& c : cases) {
        FocusStartModel model;
        // Setting the flag directly skips chooseDuration, so customMinutes keeps its default,
        // which startTyping shows as "45 min".
        model.showingCustomDuration = true;
        model.startTyping();
        EXPECT_EQ(model.minutesText, u"45 min"_s);
        model.minutesText = c.typed;
        model.commitMinutes();
        EXPECT_FALSE(model.typingMinutes);
        EXPECT_EQ(model.customMinutes, c.expected) << c.typed.toStdString();
    }

    FocusStartModel cancelled;
    cancelled.showingCustomDuration = true;
    cancelled.startTyping();
    cancelled.minutesText = u"2h"_s;
    // cancelTyping ends typing, so the later commit has no text to apply.
    cancelled.cancelTyping();
    cancelled.commitMinutes(); // nothing left to commit
    EXPECT_EQ(cancelled.customMinutes, 45);

    FocusStartModel unconfirmed;
    unconfirmed.showingCustomDuration = true;
    unconfirmed.startTyping();
    unconfirmed.minutesText = u"1h30"_s;
    // minutesToStart reads the text being typed even though it was never committed.
    EXPECT_EQ(unconfirmed.minutesToStart(), 90);
}

TEST(FocusStartModel, RoutePrecedence)
{
    // The first flag decides whenever it is set; the second matters only when the first is unset;
    // with neither set the route is scheduleManager.
    EXPECT_EQ(FocusStartModel::route(true, true), FocusRoute::account);
    EXPECT_EQ(FocusStartModel::route(true, false), FocusRoute::account);
    EXPECT_EQ(FocusStartModel::route(false, true), FocusRoute::browser);
    EXPECT_EQ(FocusStartModel::route(false, false), FocusRoute::scheduleManager);
}

// The baseline state: hours off, one site chosen and a daemon that answers. The cases below copy
// it and change single fields.
MenuBarModel::Inputs idleInputs(Configuration config = configuration(false, {}, { u"a.com"_s }))
{
    MenuBarModel::Inputs inputs;
    inputs.configuration = std::move(config);
    inputs.helperInstalled = true;
    return inputs;
}

AccountFolga folgaEnding(const QDateTime& end)
{
    AccountFolga folga;
    folga.minutes = 15;
    // The end is stored as Internet date-time text, just as the account sends it, so the models
    // must parse it back.
    folga.active = AccountFolga::Active { InternetDateTime::format(end) };
    return folga;
}

TEST(MenuBarModel, BlockedSummary)
{
    const QStringList threeGroups = { u"youtube.com"_s, u"www.youtube.com"_s, u"a.com"_s, u"b.com"_s };
    struct Case {
        const char* name;
        QStringList sites;
        int apps;
        bool blocking;
        QString expected;
    };
    // isBlocking alone picks the prefix: "Bloqueados" while blocking, "Ficam para depois"
    // otherwise. With no sites and no apps, both give nothingChosenText.
    const Case cases[] = {
        { "blocking, three groups, one app", threeGroups, 1, true, u"Bloqueados: 3 sites e 1 app"_s },
        { "idle, one group", { u"a.com"_s, u"www.a.com"_s }, 0, false, u"Ficam para depois: 1 site"_s },
        { "blocking, two apps", {}, 2, true, u"Bloqueados: 2 apps"_s },
        { "nothing, blocking", {}, 0, true, MenuBarModel::nothingChosenText },
        { "nothing, idle", {}, 0, false, MenuBarModel::nothingChosenText },
    };
    for (const Case& c : cases) {
        auto inputs = idleInputs(configuration(false, {}, c.sites, c.apps));
        inputs.isBlocking = c.blocking;
        EXPECT_EQ(MenuBarModel(inputs, monday(10, 0), saoPaulo).blockedSummary(), c.expected) << c.name;
    }
}

TEST(MenuBarModel, HeaderStates)
{
    struct Case {
        const char* name;
        MenuBarModel::Inputs inputs;
        QString status;
        MenuBarModel::StatusTone tone;
        QString subtext;
    };
    using Tone = MenuBarModel::StatusTone;
    const QDateTime now = monday(10, 0);

    auto starting = idleInputs();
    // A session end while nothing blocks yet is the starting state, with Tone::starting.
    starting.sessionEndTime = now.addSecs(25 * 60);
    auto noDaemon = idleInputs();
    // With no daemon answering, the state is still "Livre agora", but with a tone of its own.
    noDaemon.helperInstalled = false;
    // The range covers 10:00, but with hours off it yields no block and no next focus.
    auto hoursOffWithRanges = idleInputs(configuration(false, { { 540, 1080 } }));
    // The range 840 to 900 starts at 14:00 the same day, hence "hoje às 14h".
    auto laterToday = idleInputs(configuration(true, { { 840, 900 } }));
    auto nextMonday = idleInputs(configuration(true, {}));
    // The second day list holds Monday. At 10:00 that Monday's 09:00 range has passed, so the next
    // focus is the following Monday, 9 March.
    nextMonday.configuration.schedule = WeekSchedule::schedule({ {}, { { 540, 600 } } }); // Mondays 09:00
    auto blockingNoEnd = idleInputs();
    blockingNoEnd.isBlocking = true;
    auto blockingWithRemaining = blockingNoEnd;
    // A remaining-time text is shown as it stands, followed by "restantes".
    blockingWithRemaining.remainingTime = u"12:00"_s;
    auto blockingInRange = idleInputs(configuration(false, { { 540, 1080 } }));
    blockingInRange.isBlocking = true;
    // The hours were edited during the block (to 20:00): the daemon still
    // holds the block's own, and so does its end.
    auto blockingHeldBack = blockingInRange;
    blockingHeldBack.configuration = configuration(true, { { 540, 1200 } });
    // The subtext still says 18h from the enforced hours, not the 20:00 of the edited
    // configuration.
    blockingHeldBack.enforcedHours = configuration(true, { { 540, 1080 } }).schedule;
    auto browserFocus = idleInputs();
    browserFocus.browserSyncEnabled = true;
    browserFocus.browserFocusEnabled = true;
    // With a daemon answering, only its block counts: the browser's focus
    // alone is not a block in the hosts file.
    auto browserFocusWithoutDaemon = browserFocus;
    browserFocusWithoutDaemon.helperInstalled = false;

    const Case cases[] = {
        { "starting", starting, u"Iniciando…"_s, Tone::starting, u"Aguardando ativação…"_s },
        { "no daemon", noDaemon, u"Livre agora"_s, Tone::freeWithoutDaemon, u"Sem foco programado"_s },
        { "hours off", hoursOffWithRanges, u"Livre agora"_s, Tone::free, u"Sem foco programado"_s },
        { "later today", laterToday, u"Livre agora"_s, Tone::free, u"Próximo foco hoje às 14h"_s },
        { "next Monday", nextMonday, u"Livre agora"_s, Tone::free, u"Próximo foco segunda, 09/03 às 9h"_s },
        { "blocking, no end", blockingNoEnd, u"Bloqueando agora"_s, Tone::accent, u"Foco ativo"_s },
        { "blocking, session", blockingWithRemaining, u"Bloqueando agora"_s, Tone::accent, u"12:00 restantes"_s },
        { "blocking in a range", blockingInRange, u"Bloqueando agora"_s, Tone::accent, u"Até 18h"_s },
        { "blocking, an edit held back", blockingHeldBack, u"Bloqueando agora"_s, Tone::accent, u"Até 18h"_s },
        { "browser focus, daemon free", browserFocus, u"Livre agora"_s, Tone::free, u"Sem foco programado"_s },
        { "browser focus, no daemon", browserFocusWithoutDaemon, u"Bloqueando agora"_s, Tone::accent, u"Foco ativo"_s },
    };
    for (const Case& c : cases) {
        const MenuBarModel model(c.inputs, now, saoPaulo);
        EXPECT_EQ(model.statusText(), c.status) << c.name;
        EXPECT_EQ(model.statusTone(), c.tone) << c.name;
        EXPECT_EQ(model.statusSubtext(), c.subtext) << c.name;
    }
    // The starting state's summary is still the idle one.
    EXPECT_EQ(MenuBarModel(starting, now, saoPaulo).blockedSummary(), u"Ficam para depois: 1 site"_s);
}

// Under the summary, while the daemon does not answer: the missing
// permission with its install button where nothing is set up, otherwise what
// to do in that setting and no install. After a failed install, why it
// failed, in the administrator step's words with the popover's button, and
// the button to try again, also where the unit it set up does not start.
TEST(MenuBarModel, DaemonNoticeFollowsTheSetting)
{
    using Kind = AdministratorOutcome::Kind;
    // Builds the expected notice with the same sentence function the model uses. The cases
    // therefore check which failure kind and verb are chosen, not the wording.
    const auto failed = [](Kind kind) {
        return AdministratorOutcome::sentence(
            kind, AdministratorOutcome::Verb::install, MenuBarModel::installActionText);
    };
    // By default a case has no refusal, no failed install and no command line.
    struct Case {
        const char* name;
        bool installed;
        DaemonSetup setup;
        QString notice;
        bool install;
        bool refused = false;
        std::optional<Kind> failure = std::nullopt;
        QString command = {};
    };
    // The journalctl command only comes with the failure in which the installed unit did not
    // start. A refusal of the caller shows callerRefusedText and never offers an install, whether
    // or not the daemon answers.
    const Case cases[] = {
        { "answering", true, DaemonSetup::privateBus, QString(), false },
        { "not set up", false, DaemonSetup::none, MenuBarModel::permissionMissingText, true },
        { "scripts/run's daemon silent", false, DaemonSetup::privateBus, MenuBarModel::privateDaemonSilentText, false },
        { "installed daemon silent", false, DaemonSetup::system, MenuBarModel::systemDaemonSilentText, false },
        // A daemon that refuses the person runs: what to do, never a restart.
        { "answering, refusing the person", true, DaemonSetup::system, MenuBarModel::callerRefusedText, false, true },
        { "refusing even the version query", false, DaemonSetup::system, MenuBarModel::callerRefusedText, false, true },
        { "install refused", false, DaemonSetup::none, failed(Kind::refused), true, false, Kind::refused },
        { "installed, not started", false, DaemonSetup::system, failed(Kind::daemonDidNotStart), true, false,
            Kind::daemonDidNotStart, u"journalctl -u com.kestravin.helper.service -n 20"_s },
        // Once the daemon answers, or refuses the person, the failure is past.
        { "failed, then answering", true, DaemonSetup::system, QString(), false, false, Kind::other },
        { "failed, refusing the person", false, DaemonSetup::system, MenuBarModel::callerRefusedText, false, true,
            Kind::noAgent },
    };
    for (const Case& c : cases) {
        auto inputs = idleInputs();
        inputs.helperInstalled = c.installed;
        inputs.daemonSetup = c.setup;
        inputs.daemonRefusesCaller = c.refused;
        inputs.helperInstallFailure = c.failure;
        const MenuBarModel model(inputs, monday(10, 0), saoPaulo);
        EXPECT_EQ(model.daemonNotice(), c.notice) << c.name;
        EXPECT_EQ(model.offersInstall(), c.install) << c.name;
        EXPECT_EQ(model.daemonNoticeCommand(), c.command) << c.name;
    }
}

// Order of focusEnd as traced below: a session end still in the future, then a nonzero browser
// end, then the account's end, then the end of the range in force. For the range, enforcedHours
// comes before the configuration.
TEST(MenuBarModel, FocusEndPrecedence)
{
    const QDateTime now = monday(10, 0);
    auto inputs = idleInputs(configuration(false, { { 540, 1080 } }));
    inputs.isBlocking = true;
    // No session, browser or account end: the range's end, even with hours off.
    EXPECT_EQ(MenuBarModel(inputs, now, saoPaulo).focusEnd(), monday(18, 0));
    // A known focus end makes the main line a focus countdown.
    EXPECT_EQ(MenuBarModel(inputs, now, saoPaulo).mainLine(), MenuBarModel::MainLine::focusCountdown);
    // The daemon's hours, where known, over an edit it has not been given.
    inputs.enforcedHours = configuration(true, { { 480, 660 } }).schedule;
    EXPECT_EQ(MenuBarModel(inputs, now, saoPaulo).focusEnd(), monday(11, 0));
    // Reset so that the later account cases are not also met by the enforced 11:00.
    inputs.enforcedHours.reset();

    inputs.hasAccountSnapshot = true;
    inputs.accountFocusEnabled = true;
    // Account and browser ends are milliseconds since the epoch held in a double.
    inputs.accountFocusEndsAt = double(monday(11, 0).toMSecsSinceEpoch());
    EXPECT_EQ(MenuBarModel(inputs, now, saoPaulo).focusEnd(), monday(11, 0));

    inputs.browserSyncEnabled = true;
    inputs.browserFocusEnabled = true;
    inputs.browserFocusEndsAt = 0; // no end from the browser
    EXPECT_EQ(MenuBarModel(inputs, now, saoPaulo).focusEnd(), monday(11, 0));
    inputs.browserFocusEndsAt = double(monday(10, 30).toMSecsSinceEpoch());
    EXPECT_EQ(MenuBarModel(inputs, now, saoPaulo).focusEnd(), monday(10, 30));

    inputs.sessionEndTime = monday(10, 45);
    EXPECT_EQ(MenuBarModel(inputs, now, saoPaulo).focusEnd(), monday(10, 45));
    inputs.sessionEndTime = monday(9, 59); // passed: the next rule answers
    EXPECT_EQ(MenuBarModel(inputs, now, saoPaulo).focusEnd(), monday(10, 30));

    const MenuBarModel model(inputs, now, saoPaulo);
    EXPECT_EQ(model.focusCountdownDetail(monday(10, 30)), u"Foco até 10h30"_s);
    // From 10:00:01.5 to 10:30 is 29 min 58.5 s, and the half second is dropped.
    EXPECT_EQ(MenuBarModel::focusCountdownText(monday(10, 30), now.addMSecs(1500)), u"29:58 restantes"_s);
    // An end already passed shows 0:00 instead of a negative time.
    EXPECT_EQ(MenuBarModel::focusCountdownText(monday(10, 30), monday(10, 31)), u"0:00 restantes"_s);
}

// Trace: at 10 s and at 19 s past its end the folga still counts, and at 20 s it no longer does,
// so the header is free again. Once the end has passed, the countdown reads "Folga terminando…".
TEST(MenuBarModel, AFolgaCountsTwentySecondsPastItsEnd)
{
    const QDateTime now = monday(14, 0, 10);
    auto inputs = idleInputs();
    inputs.hasAccountSnapshot = true;
    inputs.folga = folgaEnding(monday(14, 0)); // ended 10 s ago
    const MenuBarModel model(inputs, now, saoPaulo);
    ASSERT_EQ(model.folgaUntil(), monday(14, 0));
    EXPECT_EQ(model.statusText(), u"Folga em uso"_s);
    EXPECT_EQ(model.statusTone(), MenuBarModel::StatusTone::accent);
    EXPECT_EQ(model.mainLine(), MenuBarModel::MainLine::folgaCountdown);
    EXPECT_EQ(MenuBarModel::folgaCountdownText(monday(14, 0), now), u"Folga terminando…"_s);
    // While a folga runs, the summary says the sites are free instead of blocked.
    EXPECT_EQ(model.blockedSummary(), u"Livres na folga: 1 site"_s);

    EXPECT_FALSE(MenuBarModel(inputs, monday(14, 0, 20), saoPaulo).folgaUntil());
    EXPECT_EQ(MenuBarModel(inputs, monday(14, 0, 20), saoPaulo).statusText(), u"Livre agora"_s);
    EXPECT_TRUE(MenuBarModel(inputs, monday(14, 0, 19), saoPaulo).folgaUntil());

    // Blocking hides the folga; so do a missing snapshot and a text with fractions.
    auto blocking = inputs;
    blocking.isBlocking = true;
    EXPECT_FALSE(MenuBarModel(blocking, now, saoPaulo).folgaUntil());
    auto noSnapshot = inputs;
    noSnapshot.hasAccountSnapshot = false;
    EXPECT_FALSE(MenuBarModel(noSnapshot, now, saoPaulo).folgaUntil());
    auto fractions = inputs;
    // The same instant written with fractional seconds is not accepted, so no folga is shown.
    fractions.folga->active->endsAt = u"2026-03-02T17:30:00.000Z"_s;
    EXPECT_FALSE(MenuBarModel(fractions, monday(14, 0), saoPaulo).folgaUntil());
}

TEST(MenuBarModel, TheFolgaSmallLineSaysWhetherTheFocusComesBack)
{
    const QDateTime now = monday(13, 50);
    const QDateTime folgaEnd = monday(14, 0);
    struct Case {
        const char* name;
        Configuration configuration;
        std::optional<QDateTime> sessionEnd;
        QString expected;
    };
    // The focus is said to come back only when it goes on more than 30 s past the folga's end. A
    // session to 14:00:31 qualifies, and one to 14:00:30 does not. A range ending at 14:00 (840)
    // ends with the folga, and hours off give no range.
    const Case cases[] = {
        { "inside a range to 18:00", configuration(true, { { 540, 1080 } }), std::nullopt, u"O foco volta às 14h"_s },
        { "range ends within 30 s of the folga", configuration(true, { { 540, 840 } }), std::nullopt,
            u"Folga até 14h"_s },
        { "hours off", configuration(false, { { 540, 1080 } }), std::nullopt, u"Folga até 14h"_s },
        { "session past the folga", configuration(false, {}), monday(14, 0, 31), u"O foco volta às 14h"_s },
        { "session ends with the folga", configuration(false, {}), monday(14, 0, 30), u"Folga até 14h"_s },
    };
    for (const Case& c : cases) {
        auto inputs = idleInputs(c.configuration);
        inputs.sessionEndTime = c.sessionEnd;
        inputs.hasAccountSnapshot = true;
        inputs.folga = folgaEnding(folgaEnd);
        const MenuBarModel model(inputs, now, saoPaulo);
        EXPECT_EQ(model.folgaCountdownDetail(folgaEnd), c.expected) << c.name;
    }
    // 13:50 to 14:00 is 10 minutes left.
    EXPECT_EQ(MenuBarModel::folgaCountdownText(folgaEnd, now), u"10:00 restantes de folga"_s);
}

TEST(FolgaRowModel, Layouts)
{
    const QDateTime now = monday(10, 0);
    AccountFolga two;
    two.available = 2;
    two.minutes = 15;
    // Built by position; the cases below copy it and change fields by name.
    FolgaRowModel::Inputs inputs { true, true, true, two, false, std::nullopt, {} };

    const FolgaRowModel ready(inputs, now, saoPaulo);
    EXPECT_EQ(ready.layout(), FolgaRowModel::Layout::offer);
    EXPECT_EQ(ready.state().kind, FolgaMenuState::Kind::ready);
    EXPECT_EQ(ready.useTitle(), u"Usar 15 min de folga"_s);
    EXPECT_TRUE(ready.useEnabled());
    EXPECT_EQ(ready.badgeText(), u"2"_s);
    EXPECT_EQ(ready.badgeAccessibleText(), u"2 disponíveis"_s);
    EXPECT_EQ(ready.detailText(), u"2 folgas de 15 min. Cada meta cumprida no dia vale mais uma."_s);
    EXPECT_EQ(ready.confirmation().title, u"Usar 15 min de folga?"_s);
    EXPECT_EQ(
        ready.confirmation().message, u"Sites e apps ficam livres por 15 minutos. Depois, o bloqueio volta sozinho."_s);

    auto one = inputs;
    // One folga switches both the badge and the detail to the singular. With focus off the folga
    // is shown but cannot be used.
    one.folga->available = 1;
    one.focusEnabled = false;
    const FolgaRowModel noFocus(one, now, saoPaulo);
    EXPECT_EQ(noFocus.state().kind, FolgaMenuState::Kind::noFocus);
    EXPECT_FALSE(noFocus.useEnabled());
    EXPECT_EQ(noFocus.badgeAccessibleText(), u"1 disponível"_s);
    EXPECT_EQ(noFocus.detailText(), u"1 folga de 15 min, para usar durante o foco."_s);

    auto none = inputs;
    // A count of zero switches to the empty layout, whose detail names the 15 minutes a goal
    // earns.
    none.folga->available = 0;
    const FolgaRowModel empty(none, now, saoPaulo);
    EXPECT_EQ(empty.layout(), FolgaRowModel::Layout::empty);
    EXPECT_EQ(FolgaRowModel::emptyTitle(), u"Nenhuma folga agora"_s);
    EXPECT_EQ(empty.emptyDetail(), u"Cumpra uma meta do dia para ganhar 15 min."_s);

    auto running = inputs;
    running.folga->active = AccountFolga::Active { InternetDateTime::format(monday(10, 15)) };
    // The session runs to 11:00, past the folga's 10:15 end, so the detail says the block comes
    // back at 10:15.
    running.focus.sessionEnd = monday(11, 0);
    const FolgaRowModel active(running, now, saoPaulo);
    EXPECT_EQ(active.state().kind, FolgaMenuState::Kind::active);
    EXPECT_FALSE(active.useEnabled());
    EXPECT_EQ(active.detailText(), u"Folga em uso. O bloqueio volta às 10h15."_s);
    // Past or malformed ends fall back to the count.
    running.folga->active = AccountFolga::Active { InternetDateTime::format(monday(9, 59)) };
    EXPECT_EQ(FolgaRowModel(running, now, saoPaulo).state().kind, FolgaMenuState::Kind::ready);
    running.folga->active = AccountFolga::Active { u"amanhã"_s };
    EXPECT_EQ(FolgaRowModel(running, now, saoPaulo).state().kind, FolgaMenuState::Kind::ready);

    auto failed = inputs;
    failed.folgaError = u"Não foi possível usar a folga sem conexão. O bloqueio foi mantido."_s;
    // A folga error replaces the detail text as it stands.
    EXPECT_EQ(FolgaRowModel(failed, now, saoPaulo).detailText(), *failed.folgaError);
    auto inFlight = inputs;
    inFlight.usingFolga = true;
    // While a folga request is in flight, the title changes and the button is disabled.
    EXPECT_EQ(FolgaRowModel(inFlight, now, saoPaulo).useTitle(), u"Começando sua folga…"_s);
    EXPECT_FALSE(FolgaRowModel(inFlight, now, saoPaulo).useEnabled());

    // Each tuple clears exactly one of session, snapshot and folga; any single one of them being
    // absent hides the row.
    for (auto [session, snapshot, hasFolga] :
        { std::tuple { false, true, true }, std::tuple { true, false, true }, std::tuple { true, true, false } }) {
        auto absent = inputs;
        absent.hasSession = session;
        absent.hasSnapshot = snapshot;
        if (!hasFolga) {
            absent.folga.reset();
        }
        EXPECT_EQ(FolgaRowModel(absent, now, saoPaulo).layout(), FolgaRowModel::Layout::none);
    }
}

// One rule of what a folga buys, said alike wherever a folga is offered,
// spent or running: the popover's question, the covering panels' folga line
// (the app panel's and the shield's are one FolgaLine) and the running
// folga's lines, the row's and the panels', each through the model its view
// reads, all from the popover's one reading of the focus. The block comes
// back at the folga's end only where the hours in force or a focus started
// by hand go on past it; a focus that ends clearly first is named before the
// folga is spent; one that ends with it leaves the folga its whole length.
TEST(FolgaReach, EveryScreenSaysWhatAFolgaBuys)
{
    const QDateTime now = monday(12, 40);
    struct Case {
        const char* name;
        QDateTime now;
        Configuration configuration;
        std::optional<QDateTime> sessionEnd;
        std::optional<QDateTime> accountEnd;
        // Where a folga taken now ends (and the running one in the last
        // columns); the account's `endsAtIfUsed` unless `sent` says otherwise.
        QDateTime folgaEnd;
        QString question;
        // The panels' line while a folga is offered; the running folga's
        // line, the row's and the panels' alike; and the header's.
        QString offer;
        QString running;
        QString header;
        // The outer optional is empty when the formatted folgaEnd is to be sent. An inner empty
        // value means the account sends no end, and a text sets the end as sent, here one with
        // fractions that is not read.
        std::optional<std::optional<QString>> sent = std::nullopt;
    };
    const QString plain = u"Você tem 2 folgas de 15 min."_s;
    // The sentence for a focus that ends before the folga does. The lead names the source: "O
    // foco" for a session or the account, and the hours' own wording for ranges.
    const auto cut = [](const QString& lead, const QString& at) {
        return lead + u" termina às "_s + at + u", antes do fim da folga: ela vale só até lá."_s;
    };
    const QString byHand1250 = cut(u"O foco"_s, u"12h50"_s);
    const QString hours1250 = cut(u"O foco dos seus horários"_s, u"12h50"_s);
    const QString off = u"Sites e apps ficam livres"_s;
    // Trace of the tolerance: a session ending at 12:55:20 and an account focus ending at 12:54:40
    // both count as ending with a 12:55 folga. A range ending at 775, which is 12:55, does too. A
    // range ending at 770 (12:50) ends before it.
    const Case cases[] = {
        // A focus started by hand.
        { "by hand, ending after the folga", now, configuration(false, {}), monday(13, 6), std::nullopt, monday(12, 55),
            off + u". O bloqueio volta às 12h55."_s, plain, u"Folga em uso. O bloqueio volta às 12h55."_s,
            u"O foco volta às 12h55"_s },
        { "by hand, ending before it", now, configuration(false, {}), monday(12, 50), std::nullopt, monday(12, 55),
            off + u". "_s + byHand1250, plain + u' ' + byHand1250, u"Folga em uso. "_s + byHand1250,
            u"Folga até 12h55"_s },
        { "by hand, ending with it", now, configuration(false, {}), monday(12, 55, 20), std::nullopt, monday(12, 55),
            off + u" até 12h55."_s, plain, u"Folga em uso até 12h55."_s, u"Folga até 12h55"_s },
        // The account's focus, known only by its end.
        { "the account's, ending after", now, configuration(false, {}), std::nullopt, monday(13, 30), monday(12, 55),
            off + u" até 12h55."_s, plain, u"Folga em uso até 12h55."_s, u"Folga até 12h55"_s },
        { "the account's, ending before", now, configuration(false, {}), std::nullopt, monday(12, 50), monday(12, 55),
            off + u". "_s + byHand1250, plain + u' ' + byHand1250, u"Folga em uso. "_s + byHand1250,
            u"Folga até 12h55"_s },
        { "the account's, ending with it", now, configuration(false, {}), std::nullopt, monday(12, 54, 40),
            monday(12, 55), off + u" até 12h55."_s, plain, u"Folga em uso até 12h55."_s, u"Folga até 12h55"_s },
        // The automatic hours in force.
        { "the hours, ending after", now, configuration(true, { { 720, 840 } }), std::nullopt, std::nullopt,
            monday(12, 55), off + u". O bloqueio volta às 12h55."_s, plain,
            u"Folga em uso. O bloqueio volta às 12h55."_s, u"O foco volta às 12h55"_s },
        { "the hours, ending before", now, configuration(true, { { 720, 770 } }), std::nullopt, std::nullopt,
            monday(12, 55), off + u". "_s + hours1250, plain + u' ' + hours1250, u"Folga em uso. "_s + hours1250,
            u"Folga até 12h55"_s },
        { "the hours, ending with it", now, configuration(true, { { 720, 775 } }), std::nullopt, std::nullopt,
            monday(12, 55), off + u" até 12h55."_s, plain, u"Folga em uso até 12h55."_s, u"Folga até 12h55"_s },
        // No known end.
        { "a focus known by no end", now, configuration(false, {}), std::nullopt, std::nullopt, monday(12, 55),
            off + u" até 12h55."_s, plain, u"Folga em uso até 12h55."_s, u"Folga até 12h55"_s },
        // Both running: the later decides.
        { "both end before, the later counts", now, configuration(true, { { 720, 770 } }), monday(12, 45), std::nullopt,
            monday(12, 55), off + u". "_s + hours1250, plain + u' ' + hours1250, u"Folga em uso. "_s + hours1250,
            u"Folga até 12h55"_s },
        { "either going on past the folga brings the block back", now, configuration(true, { { 720, 770 } }),
            monday(14, 0), std::nullopt, monday(12, 55), off + u". O bloqueio volta às 12h55."_s, plain,
            u"Folga em uso. O bloqueio volta às 12h55."_s, u"O foco volta às 12h55"_s },
        { "a folga past midnight", monday(23, 55), configuration(false, {}), monday(23, 55).addSecs(3600), std::nullopt,
            monday(0, 10).addDays(1), off + u". O bloqueio volta amanhã às 0h10."_s, plain,
            u"Folga em uso. O bloqueio volta amanhã às 0h10."_s, u"O foco volta amanhã às 0h10"_s },
        // Without the account's end the question keeps the length alone,
        // and the line has nothing to weigh.
        { "no end sent", now, configuration(false, {}), monday(12, 50), std::nullopt, monday(12, 55),
            off + u" por 15 minutos. Depois, o bloqueio volta sozinho."_s, plain, u"Folga em uso. "_s + byHand1250,
            u"Folga até 12h55"_s, std::optional<QString>() },
        { "an end this system does not read", now, configuration(false, {}), monday(12, 50), std::nullopt,
            monday(12, 55), off + u" por 15 minutos. Depois, o bloqueio volta sozinho."_s, plain,
            u"Folga em uso. "_s + byHand1250, u"Folga até 12h55"_s,
            std::optional<QString>(u"2026-03-02T15:55:00.5Z"_s) },
    };
    for (const Case& c : cases) {
        AccountFolga folga;
        folga.available = 2;
        folga.minutes = 15;
        // The account's end for a folga taken now, unless the case overrides what is sent.
        folga.endsAtIfUsed = c.sent.value_or(InternetDateTime::format(c.folgaEnd));
        auto inputs = idleInputs(c.configuration);
        inputs.isBlocking = true;
        inputs.sessionEndTime = c.sessionEnd;
        inputs.hasAccountSnapshot = true;
        inputs.accountFocusEnabled = true;
        if (c.accountEnd) {
            inputs.accountFocusEndsAt = double(c.accountEnd->toMSecsSinceEpoch());
        }
        inputs.folga = folga;
        const MenuBarModel header(inputs, c.now, saoPaulo);
        // As the popover hands it over.
        const FolgaRowModel row({ true, true, true, folga, false, std::nullopt, header.folgaFocus() }, c.now, saoPaulo);
        EXPECT_EQ(row.confirmation().title, u"Usar 15 min de folga?"_s) << c.name;
        EXPECT_EQ(row.confirmation().message, c.question) << c.name;
        // As the panels' line reads it.
        DesktopAccountSnapshot snapshot(
            AccountFocus(true, c.accountEnd ? double(c.accountEnd->toMSecsSinceEpoch()) : 0), folga);
        const auto offer = FolgaLineModel::make(snapshot, header.folgaFocus(), c.now, saoPaulo);
        ASSERT_TRUE(offer) << c.name;
        EXPECT_EQ(offer->text, c.offer) << c.name;
        // While a folga is offered, its 15 usable minutes are reported.
        EXPECT_EQ(offer->usable, 15) << c.name;

        // The same folga once spent, a moment later: the daemon has paused
        // the block, the account's focus stands.
        AccountFolga spent = folga;
        spent.available = 1;
        // The spent folga runs to the same end that was offered, and one folga is left.
        spent.active = AccountFolga::Active { InternetDateTime::format(c.folgaEnd) };
        auto during = inputs;
        // The daemon has paused the block, so isBlocking is false while the folga runs.
        during.isBlocking = false;
        during.folga = spent;
        const QDateTime later = c.now.addSecs(5);
        const MenuBarModel pause(during, later, saoPaulo);
        const FolgaRowModel runningRow(
            { true, true, true, spent, false, std::nullopt, pause.folgaFocus() }, later, saoPaulo);
        EXPECT_EQ(runningRow.state().kind, FolgaMenuState::Kind::active) << c.name;
        EXPECT_EQ(runningRow.detailText(), c.running) << c.name;
        snapshot.folga = spent;
        const auto runningLine = FolgaLineModel::make(snapshot, pause.folgaFocus(), later, saoPaulo);
        ASSERT_TRUE(runningLine) << c.name;
        EXPECT_EQ(runningLine->text, c.running) << c.name;
        // A running folga leaves nothing usable on the line.
        EXPECT_FALSE(runningLine->usable) << c.name;
        ASSERT_TRUE(pause.folgaUntil()) << c.name;
        // The header's detail is read from the same folga end the row and the line use.
        EXPECT_EQ(pause.folgaCountdownDetail(*pause.folgaUntil()), c.header) << c.name;
    }
}

} // namespace
} // namespace kestravin
