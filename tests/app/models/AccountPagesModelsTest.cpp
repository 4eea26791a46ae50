/*
 * Tests three models behind the account pages, each called as static functions on plain values.
 * FolgaLineModel::make turns an optional snapshot, a clock reading and a zone into the one-line
 * break summary. FolgaStatement builds the history page's load key, headline, explanation and
 * per-row texts. MissionGoals edits the daily goal list and filters the app picker. The shared
 * helpers fix the user id and build goal lists, and a fixed now and zone keep every rendered time
 * deterministic.
 */
#include "app/models/FolgaLineModel.h"
#include "app/models/FolgaStatement.h"
#include "app/models/MissionGoals.h"

#include <gtest/gtest.h>

using namespace kestravin;
using namespace Qt::StringLiterals;

namespace {

// Fixed clock for every time-dependent call: 15:00 UTC, which the expectations treat as 12:00
// local, three hours behind UTC.
const QDateTime now(QDate(2030, 5, 1), QTime(15, 0), QTimeZone::utc());
// Display zone for rendered times: a UTC end of 17:15 prints as 14h15, and 03:05 UTC on the next
// day prints as 0h05 of the next local day.
const QTimeZone saoPaulo("America/Sao_Paulo");

// Builds a snapshot whose only content is a break block. A running break is set only when an end
// string is given, and the user id is fixed so loadKey output starts with it.
DesktopAccountSnapshot withFolga(qint64 available, qint64 minutes, std::optional<QString> endsAt = std::nullopt)
{
    AccountFolga folga;
    folga.available = available;
    folga.minutes = minutes;
    if (endsAt) {
        folga.active = AccountFolga::Active { *endsAt };
    }
    DesktopAccountSnapshot snapshot({}, folga);
    snapshot.user.id = u"u1"_s;
    return snapshot;
}

// Turns kind/target pairs into AccountMission values in the given order, so expected goal lists
// read as literals.
QList<AccountMission> goals(std::initializer_list<std::pair<const char*, qint64>> list)
{
    QList<AccountMission> out;
    for (const auto& [kind, target] : list) {
        out.append({ QString::fromUtf8(kind), target });
    }
    return out;
}

} // namespace

TEST(FolgaLineModelTest, SpeaksOfTheBreakLengthTheRunningEndOrHowToEarnOne)
{
    struct Case {
        const char* name;
        std::optional<DesktopAccountSnapshot> snapshot;
        std::optional<FolgaLineModel> expected;
    };
    // A default snapshot carries no break block, and make answers it with no line, just as with no
    // snapshot.
    DesktopAccountSnapshot noBlock;
    // The count appears only when more than one break is held, and with none the line invites
    // earning one and names the minutes. A future end wins over the balance and is written in
    // local time, adding the day past local midnight. An end with fractional seconds is not taken
    // as running, and an end at or before now falls back on the balance. The second member holds
    // the minutes only when a break is held and none is running.
    const QList<Case> cases {
        { "no account", std::nullopt, std::nullopt },
        { "no break block", noBlock, std::nullopt },
        { "two held, 15 min each: the count beside the length, as the popover says it", withFolga(2, 15),
            FolgaLineModel { u"Você tem 2 folgas de 15 min."_s, 15, {} } },
        { "one held: its length", withFolga(1, 15), FolgaLineModel { u"Você tem 15 min de folga."_s, 15, {} } },
        { "none held", withFolga(0, 20),
            FolgaLineModel { u"Precisa mesmo agora? Cumpra uma meta do dia e ganhe 20 min de folga."_s, {}, {} } },
        { "running, shown in local time without a day today", withFolga(0, 15, u"2030-05-01T17:15:00Z"_s),
            FolgaLineModel { u"Folga em uso até 14h15."_s, {}, {} } },
        { "running with an offset", withFolga(1, 15, u"2030-05-01T14:15:00-03:00"_s),
            FolgaLineModel { u"Folga em uso até 14h15."_s, {}, {} } },
        { "running past midnight: the day is said", withFolga(0, 15, u"2030-05-02T03:05:00Z"_s),
            FolgaLineModel { u"Folga em uso até amanhã às 0h05."_s, {}, {} } },
        { "fractional seconds do not count as running", withFolga(0, 15, u"2030-05-01T17:15:00.000Z"_s),
            FolgaLineModel { u"Precisa mesmo agora? Cumpra uma meta do dia e ganhe 15 min de folga."_s, {}, {} } },
        { "an end in the past falls back on the balance", withFolga(1, 10, u"2030-05-01T14:00:00Z"_s),
            FolgaLineModel { u"Você tem 10 min de folga."_s, 10, {} } },
        { "an end equal to now is over", withFolga(1, 10, u"2030-05-01T15:00:00Z"_s),
            FolgaLineModel { u"Você tem 10 min de folga."_s, 10, {} } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolgaLineModel::make(c.snapshot, {}, now, saoPaulo), c.expected) << c.name;
    }
    // The accessible name is built from the length, 15, not from the held count of 2.
    EXPECT_EQ(FolgaLineModel::make(withFolga(2, 15), {}, now, saoPaulo)->buttonAccessibleName(),
        u"Usar agora: 15 minutos de folga"_s);
}

TEST(FolgaStatementTest, LoadKeyAndSummaryTexts)
{
    // The end string is copied verbatim into the load key, so any text works here.
    DesktopAccountSnapshot snapshot = withFolga(2, 15, u"E"_s);
    snapshot.folga->earnedToday = { u"focus"_s, u"steps"_s };
    // Key fields in order: user id, available count, running end, earned kinds joined by commas,
    // then the second argument. So 2 held, end E, focus and steps earned and 0 give
    // u1|2|E|focus,steps|0.
    EXPECT_EQ(FolgaStatement::loadKey(snapshot, 0), u"u1|2|E|focus,steps|0"_s);
    // With no snapshot the key is a fixed marker that ignores the second argument.
    EXPECT_EQ(FolgaStatement::loadKey(std::nullopt, 3), u"none"_s);
    DesktopAccountSnapshot bare;
    bare.user.id = u"u2"_s;
    // A snapshot without a break block still keys on its user: the count reads 0 and the end and
    // earned fields stay empty.
    EXPECT_EQ(FolgaStatement::loadKey(bare, 1), u"u2|0|||1"_s);

    // Only a count of exactly 1 takes the singular; 0 and 3 use the plural.
    EXPECT_EQ(FolgaStatement::headline(withFolga(1, 15)), u"1 folga disponível"_s);
    EXPECT_EQ(FolgaStatement::headline(withFolga(0, 15)), u"0 folgas disponíveis"_s);
    EXPECT_EQ(FolgaStatement::headline(withFolga(3, 15)), u"3 folgas disponíveis"_s);
    // No break block counts as zero held.
    EXPECT_EQ(FolgaStatement::headline(bare), u"0 folgas disponíveis"_s);
    // With no block the explanation falls back to 15 minutes. The next check shows a block's own
    // minutes replacing it.
    EXPECT_EQ(FolgaStatement::explanation(bare),
        u"Cada meta cumprida no dia vale 15 min livres durante o foco. As folgas valem até domingo."_s);
    EXPECT_EQ(FolgaStatement::explanation(withFolga(0, 20)),
        u"Cada meta cumprida no dia vale 20 min livres durante o foco. As folgas valem até domingo."_s);
    // The goals editor and the wizard open with the same worth.
    EXPECT_EQ(
        FolgaStatement::worth(withFolga(0, 20)), u"Cada meta cumprida no dia vale 20 min livres durante o foco."_s);
    // worth uses the same 15-minute fallback when there is no snapshot at all.
    EXPECT_EQ(FolgaStatement::worth(std::nullopt), u"Cada meta cumprida no dia vale 15 min livres durante o foco."_s);
    // The flag chooses between the refresh wording and the first-load wording.
    EXPECT_EQ(FolgaStatement::failure(true), u"Não foi possível atualizar o extrato agora."_s);
    EXPECT_EQ(FolgaStatement::failure(false), u"Não foi possível carregar o extrato agora."_s);
}

TEST(FolgaStatementTest, RowTexts)
{
    // Only available and active rows are highlighted. An unrecognised status gets a generic badge
    // and no highlight.
    const QList<std::tuple<QString, QString, bool>> badges {
        { u"available"_s, u"Disponível"_s, true },
        { u"active"_s, u"Em uso"_s, true },
        { u"used"_s, u"Usada"_s, false },
        { u"expired"_s, u"Venceu"_s, false },
        { u"x"_s, u"Folga"_s, false },
    };
    for (const auto& [status, badge, highlighted] : badges) {
        FolgaEntry entry;
        entry.status = status;
        EXPECT_EQ(FolgaStatement::badge(entry), badge) << status.toStdString();
        EXPECT_EQ(FolgaStatement::highlighted(entry), highlighted) << status.toStdString();
    }
    // Known mission kinds have their own title and symbol, and an unknown kind such as reading
    // falls back to a generic title and the sparkles symbol.
    EXPECT_EQ(FolgaStatement::title(u"mindful"_s), u"Meditação"_s);
    EXPECT_EQ(FolgaStatement::symbol(u"app"_s), u"book"_s);
    EXPECT_EQ(FolgaStatement::title(u"reading"_s), u"Meta"_s);
    EXPECT_EQ(FolgaStatement::symbol(u"reading"_s), u"sparkles"_s);

    // Dates in the user's zone, relative to today there.
    FolgaEntry entry;
    entry.status = u"available"_s;
    // Earned at 13:05 local on the same local day as now, so the detail says today.
    entry.earnedAt = double(QDateTime(QDate(2030, 5, 1), QTime(13, 5), saoPaulo).toMSecsSinceEpoch());
    entry.expiresAt = double(QDateTime(QDate(2030, 5, 5), QTime(23, 59), saoPaulo).toMSecsSinceEpoch());
    // A 23:59 Sunday expiry is written as the weekday with day and month.
    EXPECT_EQ(FolgaStatement::detail(entry, now, saoPaulo), u"Ganha hoje às 13h05 · vale até domingo, 05/05."_s);
    // The account service ends a folga as the Monday starts: still Sunday's.
    entry.expiresAt = double(QDateTime(QDate(2030, 5, 6), QTime(0, 0), saoPaulo).toMSecsSinceEpoch());
    EXPECT_EQ(FolgaStatement::detail(entry, now, saoPaulo), u"Ganha hoje às 13h05 · vale até domingo, 05/05."_s);
    entry.status = u"used"_s;
    entry.usedAt = double(QDateTime(QDate(2030, 4, 30), QTime(9, 0), saoPaulo).toMSecsSinceEpoch());
    // Once used, the second half names the use instead of the expiry. A use on the previous local
    // day reads as yesterday, and a whole hour drops its minutes (9h, not 9h00).
    EXPECT_EQ(FolgaStatement::detail(entry, now, saoPaulo), u"Ganha hoje às 13h05 · usada ontem às 9h."_s);
    entry.status = u"expired"_s;
    entry.earnedAt = double(QDateTime(QDate(2030, 4, 24), QTime(7, 30), saoPaulo).toMSecsSinceEpoch());
    entry.expiresAt = double(QDateTime(QDate(2030, 4, 29), QTime(0, 0), saoPaulo).toMSecsSinceEpoch());
    // An earning older than yesterday gets weekday plus day/month. An expiry at local midnight
    // names the day before, as for available rows.
    EXPECT_EQ(FolgaStatement::detail(entry, now, saoPaulo), u"Ganha quarta, 24/04 às 7h30 · venceu domingo, 28/04."_s);
    entry.status = u"active"_s;
    entry.endsAt = double(QDateTime(QDate(2030, 5, 1), QTime(12, 15), saoPaulo).toMSecsSinceEpoch());
    // An active row shows only its end time, with no earning part.
    EXPECT_EQ(FolgaStatement::detail(entry, now, saoPaulo), u"Em uso até 12h15."_s);
}

TEST(MissionGoalsTest, TogglesKeepKindOrderAndUnknownGoals)
{
    QList<AccountMission> list;
    // Adding app, focus, then steps still yields focus, steps, app, because toggled inserts by a
    // fixed kind order. Each new goal gets its default target: 60, 8000 and 20.
    for (MissionKind kind : { MissionKind::app, MissionKind::focus, MissionKind::steps }) {
        list = MissionGoals::toggled(list, kind);
    }
    EXPECT_EQ(list, goals({ { "focus", 60 }, { "steps", 8000 }, { "app", 20 } }));
    // Toggling a kind that is already on removes it.
    EXPECT_EQ(MissionGoals::toggled(list, MissionKind::steps), goals({ { "focus", 60 }, { "app", 20 } }));

    // Only the first of two goals of one kind leaves; an unknown kind keeps
    // its place on removal and sorts first when a goal is added.
    const QList<AccountMission> odd = goals({ { "focus", 60 }, { "reading", 5 }, { "focus", 120 } });
    // Removing focus drops only the first focus goal (60) and keeps the second (120).
    EXPECT_EQ(MissionGoals::toggled(odd, MissionKind::focus), goals({ { "reading", 5 }, { "focus", 120 } }));
    // An absent mindful is added with its default target of 10, after the existing goals.
    EXPECT_EQ(MissionGoals::toggled(odd, MissionKind::mindful),
        goals({ { "focus", 60 }, { "reading", 5 }, { "focus", 120 }, { "mindful", 10 } }));
    // Adding focus to app and reading puts reading first and focus before app.
    EXPECT_EQ(MissionGoals::toggled(goals({ { "app", 20 }, { "reading", 5 } }), MissionKind::focus),
        goals({ { "reading", 5 }, { "focus", 60 }, { "app", 20 } }));

    EXPECT_EQ(MissionGoals::retargeted(list, MissionKind::mindful, 20), list); // an off goal gets no target
    // Retargeting changes only the first goal of that kind, so the second focus keeps 120.
    EXPECT_EQ(MissionGoals::retargeted(odd, MissionKind::focus, 240),
        goals({ { "focus", 240 }, { "reading", 5 }, { "focus", 120 } }));
}

TEST(MissionGoalsTest, ChipLabels)
{
    // Collects the chip label for each target the kind offers, in targets order.
    auto labels = [](MissionKind kind) {
        QStringList out;
        for (qint64 target : MissionGoals::targets(kind)) {
            out << MissionGoals::chipLabel(kind, target);
        }
        return out;
    };
    // Step chips group digits with dots every three places. Durations of 60 minutes or more read
    // in hours, so workout's last chip is 1 h.
    EXPECT_EQ(labels(MissionKind::steps), (QStringList { u"4.000"_s, u"6.000"_s, u"8.000"_s, u"10.000"_s }));
    EXPECT_EQ(labels(MissionKind::focus), (QStringList { u"1 h"_s, u"2 h"_s, u"3 h"_s, u"4 h"_s }));
    EXPECT_EQ(labels(MissionKind::workout), (QStringList { u"15 min"_s, u"30 min"_s, u"45 min"_s, u"1 h"_s }));
    // The default steps target is 8000, rendered through the free title function.
    EXPECT_EQ(title(MissionKind::steps, MissionGoals::defaultTarget(MissionKind::steps)), u"Caminhar 8.000 passos"_s);
}

TEST(MissionGoalsTest, PickerFilterSearchesNamesOnly)
{
    auto app = [](const char* id, const char* name) {
        return InstalledApp { QString::fromUtf8(id), QString::fromUtf8(name), {}, {} };
    };
    QList<InstalledApp> apps { app("org.AnkiWeb.Anki", "Anki"), app("cafe.timer", "Café Timer"),
        app("org.gnome.Calculator", "Calculadora") };
    // Seven apps named Notas 1 to Notas 7, with ids notes.1 to notes.7, so a search for them
    // exceeds the result cap.
    for (int i = 1; i <= 7; ++i) {
        apps.append(app(QByteArray("notes.").append(QByteArray::number(i)).constData(),
            QByteArray("Notas ").append(QByteArray::number(i)).constData()));
    }
    // Names of the picker results for a query; chosen holds ids already picked.
    auto names = [&](const QString& query, const QStringList& chosen = {}) {
        QStringList out;
        for (const InstalledApp& found : MissionGoals::pickerResults(apps, query, chosen)) {
            out << found.name;
        }
        return out;
    };
    // The query is trimmed of spaces and newlines and matched without letter case.
    EXPECT_EQ(names(u"  ANKI \n"_s), QStringList { u"Anki"_s });
    // Accents fold both ways: a plain query finds an accented name, and so does an upper-case
    // accented one.
    EXPECT_EQ(names(u"cafe"_s), QStringList { u"Café Timer"_s });
    EXPECT_EQ(names(u"CAFÉ T"_s), QStringList { u"Café Timer"_s });
    // A query of whitespace only gives no results rather than every app.
    EXPECT_EQ(names(u" \n "_s), QStringList {});
    EXPECT_EQ(names(u"org.ankiweb"_s), QStringList {}); // identifiers are not searched
    // Seven names match, yet six results come back, in list order starting from Notas 1.
    EXPECT_EQ(names(u"notas"_s).size(), 6);
    EXPECT_EQ(names(u"notas"_s).first(), u"Notas 1"_s);
    // An app whose id is in chosen is left out, even though chosen is lower case and the app's id
    // is mixed case.
    EXPECT_EQ(names(u"anki"_s, { u"org.ankiweb.anki"_s }), QStringList {});

    // picked stores the id lower-cased.
    QStringList chosen = MissionGoals::picked({}, u"org.AnkiWeb.Anki"_s);
    EXPECT_EQ(chosen, QStringList { u"org.ankiweb.anki"_s });
    // Picking an id already present under another letter case leaves the list unchanged.
    EXPECT_EQ(MissionGoals::picked(chosen, u"ORG.ankiweb.anki"_s), chosen);
    // removed drops every copy of the id, not only the first as toggled does for goals.
    EXPECT_EQ(MissionGoals::removed({ u"a"_s, u"b"_s, u"a"_s, u"c"_s }, u"a"_s), (QStringList { u"b"_s, u"c"_s }));
}
