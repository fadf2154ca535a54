// The confidence gate and single-read decision, frame confirmation, the confident-read table and
// its lookup, the switch parse rules and the settings lines.
#include "app/identify/solver/single_read.h"
#include "app/model/layouts/clue_specs.h"
#include "app/scan_core/read/single_read_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using single_read::confidenceGate;
// Pins the rules by which a single or confident read is accepted, together with the exact reason
// texts and settings lines they produce. The gate and decision tests run tables of hand-made
// inputs, most of them built so that the order of the checks shows in the reason. The lookup and
// settings tests lean on the built switches and spec table, so changing a default bar, a game list
// or a row means changing the expected strings too. Tests that need other settings work on their
// own Switches value, so no test affects the next.
constexpr auto kNone = std::nullopt;

TEST(SingleRead, ConfidenceGateChecksInOrderAndNamesTheFailure)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        // The confirming fields joined with '+', the same form that frameConfirmedBy returns.
        QString lanes;
        bool titleExact;
        // titleMean stands in for an exact title: with the title lane, 0.98 is enough and 0.97 is
        // not.
        std::optional<double> titleMean, mean, min;
        QStringList repaired;
        bool pass;
        QString reason;
    };
    // The second row fails on the mean, the lowest value and a repaired set, and only the mean is
    // named, so it is checked first. A repaired title alone does not block the number, while a
    // repaired set does. Artist or year confirms without any title confidence; an empty lane or
    // "name" does not, even with an exact title at 1.0. A missing, NaN or infinite number
    // confidence is refused before any bar is compared.
    const std::vector<Case> cases {
        {u"title"_s, true, kNone, 0.99, 0.69, {}, false, u"number min 0.69 < 0.70"_s},
        {u"title"_s, true, kNone, 0.97, 0.69, {u"set"_s}, false, u"number mean 0.97 < 0.98"_s},
        {u"title"_s, true, kNone, 0.99, 0.90, {u"set"_s, u"title"_s}, false, u"repaired set"_s},
        {u"title"_s, true, kNone, 0.99, 0.90, {u"title"_s}, true, u"number 0.99/0.90, title confirms"_s},
        {u"title"_s, false, 0.97, 0.99, 0.90, {}, false, u"no confident second field"_s},
        {u"title"_s, false, 0.98, 0.99, 0.90, {}, true, u"number 0.99/0.90, title confirms"_s},
        {u"title"_s, false, nan, 0.99, 0.90, {}, false, u"no confident second field"_s},
        {u"title+artist"_s, false, kNone, 0.99, 0.90, {}, true, u"number 0.99/0.90, title+artist confirms"_s},
        {u"year"_s, false, kNone, 1.0, 1.0, {}, true, u"number 1.00/1.00, year confirms"_s},
        {u""_s, true, 1.0, 0.99, 0.90, {}, false, u"no confident second field"_s},
        {u"name"_s, true, 1.0, 0.99, 0.90, {}, false, u"no confident second field"_s},
        {u"title"_s, true, kNone, kNone, 0.90, {}, false, u"no number confidence"_s},
        {u"title"_s, true, kNone, 0.99, kNone, {}, false, u"no number confidence"_s},
        {u"title"_s, true, kNone, nan, 0.90, {}, false, u"no number confidence"_s},
        {u"title"_s, true, kNone, 0.99, std::numeric_limits<double>::infinity(), {}, false, u"no number confidence"_s},
    };
    for (const Case &c : cases) {
        const ConfGate g = confidenceGate(c.lanes, c.titleExact, c.titleMean, c.mean, c.min, c.repaired);
        EXPECT_EQ(g.pass, c.pass) << c.reason.toStdString();
        // The reason is compared as well as the result, since several rows fail alike and differ
        // only in the check that stopped them.
        EXPECT_EQ(g.reason, c.reason);
    }
}

TEST(SingleRead, DecisionTakesTheFirstReasonThatApplies)
{
    // The decision only passes the gate's reason on, so these texts need not match real
    // confidences.
    const ConfGate pass {true, u"number 0.99/0.90, title confirms"_s};
    const ConfGate fail {false, u"number min 0.69 < 0.70"_s};
    struct Case {
        bool one, second, fresh, listed;
        ConfGate gate;
        bool single;
        QString reason;
    };
    // The first row breaks every plain condition, yet only "not one card" is reported. The third
    // lacks both a second clue and a fresh card, and the clue is named first. The gate's own
    // reason comes out only in the last two rows, where all the other conditions hold.
    for (const Case &c : std::vector<Case> {{false, false, false, false, pass, false, u"not one card"_s},
             {true, true, true, false, pass, false, u"game not listed"_s},
             {true, false, false, true, pass, false, u"no second clue"_s},
             {true, true, false, true, pass, false, u"not a fresh settled card"_s},
             {true, true, true, true, fail, false, fail.reason}, {true, true, true, true, pass, true, pass.reason}}) {
        // The gate is the second argument here although it comes after the flags in Case.
        const SingleReadDecision d = single_read::singleReadDecision(c.one, c.gate, c.second, c.fresh, c.listed);
        EXPECT_EQ(d.single, c.single) << c.reason.toStdString();
        EXPECT_EQ(d.reason, c.reason);
    }
    // Names match in either case; these answers depend on the built list of games.
    EXPECT_TRUE(single_read::singleReadGameOn(u"Pokemon"_s));
    EXPECT_TRUE(single_read::singleReadGameOn(u"mtg"_s));
    EXPECT_FALSE(single_read::singleReadGameOn(u"yugioh"_s));
}

VerifierSpec lane(const QString &field)
{
    VerifierSpec v;
    v.field = field;
    v.live = true;
    return v;
}

TEST(SingleRead, FrameConfirmationReadsTitleArtistAndYearPassesOnly)
{
    ClueVerification v;
    // The position in this list is the lane number used below: 0 name, 1 year, 2 title, 3 artist.
    v.spoke = {lane(u"name"_s), lane(u"year"_s), lane(u"title"_s), lane(u"artist"_s)};
    // One map per candidate; it must be sized before set writes into it by index.
    v.verdicts.resize(4);
    const auto set
        = [&](int i, int l, Verdict verdict) { v.verdicts[i][ClueVerification::keyOf(v.spoke[l])] = verdict; };
    // 0: title and year pass; 1: only the name lane passes; 2: artist passes but year fails; 3: nothing.
    set(0, 2, Verdict::pass);
    set(0, 1, Verdict::pass);
    set(0, 3, Verdict::unknown);
    set(1, 0, Verdict::pass);
    set(2, 3, Verdict::pass);
    set(2, 1, Verdict::fail);
    // The names follow the order of spoke, not the order in which the verdicts were set: title was
    // set first, yet year leads.
    EXPECT_EQ(single_read::frameConfirmedBy(v, 0), u"year+title"_s);
    EXPECT_TRUE(single_read::frameConfirmsCandidate(v, 0));
    // A pass of the name lane counts for nothing here, so candidate 1 is left without any
    // confirmation.
    EXPECT_EQ(single_read::frameConfirmedBy(v, 1), QString());
    EXPECT_FALSE(single_read::frameConfirmsCandidate(v, 1));
    // frameConfirmedBy lists the passes even when another lane failed. Only frameConfirmsCandidate
    // weighs the failure, so the two must not be swapped for one another.
    EXPECT_EQ(single_read::frameConfirmedBy(v, 2), u"artist"_s);
    EXPECT_FALSE(single_read::frameConfirmsCandidate(v, 2));  // failed its year
    EXPECT_FALSE(single_read::frameConfirmsCandidate(v, 3));
    // 4 is the first index past the four candidates. An index outside the range gives an empty
    // answer instead of reaching into the vector.
    for (int outside : {-1, 4, 100}) {
        EXPECT_FALSE(single_read::frameConfirmsCandidate(v, outside));
        EXPECT_EQ(single_read::frameConfirmedBy(v, outside), QString());
    }
}

TEST(SingleRead, ConfidentSpecLookup)
{
    using single_read::confidentSpecFor;
    // The first two games have rows that are off, the third has no row; the lookup gives none for
    // each, so its caller cannot tell these cases apart.
    EXPECT_FALSE(confidentSpecFor(u"riftbound"_s).has_value());
    EXPECT_FALSE(confidentSpecFor(u"pokemonjp"_s).has_value());
    EXPECT_FALSE(confidentSpecFor(u"nosuchgame"_s).has_value());
    const auto mtg = confidentSpecFor(u"MTG"_s);
    ASSERT_TRUE(mtg.has_value());
    EXPECT_EQ(mtg->lane, ConfidentLane::exact);
    EXPECT_DOUBLE_EQ(mtg->numMean, 0.95);
    EXPECT_DOUBLE_EQ(mtg->nameMean, 0.95);
    // A lowest-value bar of 0 holds no number back; for mtg the two means do the work.
    EXPECT_DOUBLE_EQ(mtg->numMin, 0);
    const auto gundam = confidentSpecFor(u"gundam"_s);
    ASSERT_TRUE(gundam.has_value());
    EXPECT_EQ(gundam->lane, ConfidentLane::plate);
    EXPECT_TRUE(gundam->onePrinting);
    EXPECT_EQ(confidentSpecFor(u"fab"_s)->digitMin, 0.95);

    single_read::SpecLookup off;
    off.off = true;
    EXPECT_FALSE(confidentSpecFor(u"mtg"_s, off).has_value());
    single_read::SpecLookup only;
    // The list holds lower-case names and the asked game is matched in either case, so "Pokemon"
    // is found under "pokemon".
    only.only = std::optional<QSet<QString>> {QSet<QString> {u"pokemon"_s}};
    EXPECT_FALSE(confidentSpecFor(u"mtg"_s, only).has_value());
    EXPECT_TRUE(confidentSpecFor(u"Pokemon"_s, only).has_value());
    single_read::Switches killed;
    killed.mtgConfidentOff = true;
    // The kill switch acts through the table, not through the lookup's own fields. It takes out
    // mtg alone, and lorcana stays on in the same table. The table must outlive killedLookup,
    // which points to it.
    const single_read::SpecTable table = single_read::confidentSpecsWith(killed);
    single_read::SpecLookup killedLookup;
    killedLookup.table = &table;
    EXPECT_FALSE(confidentSpecFor(u"mtg"_s, killedLookup).has_value());
    EXPECT_TRUE(confidentSpecFor(u"lorcana"_s, killedLookup).has_value());
    EXPECT_EQ(describe(ConfidentLane::contained), u"ConfidentLane.contained"_s);
}

TEST(SingleRead, SwitchTextsParseByTheirRules)
{
    struct Bar {
        QString text;
        double value;
    };
    // Both ends of 0 to 1 are accepted and outer blanks are ignored. Anything else, "nan" and
    // "inf" included, gives the fallback 0.98 and is not clamped: "1.2" becomes 0.98, not 1.
    for (const Bar &b : std::vector<Bar> {{u"0.5"_s, 0.5}, {u" 1 "_s, 1}, {u"0"_s, 0}, {u"1.2"_s, 0.98},
             {u"-0.1"_s, 0.98}, {u"abc"_s, 0.98}, {u""_s, 0.98}, {u"nan"_s, 0.98}, {u"inf"_s, 0.98}})
        EXPECT_DOUBLE_EQ(single_read::parseConfBar(b.text, 0.98), b.value) << b.text.toStdString();
    for (const QString &on : {u"1"_s, u"TRUE"_s, u" true "_s})
        EXPECT_TRUE(single_read::parseConfidentOff(on));
    // Only "1" and "true" switch the read off; "yes" and "on" have no effect.
    for (const QString &off : {u""_s, u"0"_s, u"yes"_s, u"on"_s})
        EXPECT_FALSE(single_read::parseConfidentOff(off));
    // Blank entries are dropped and names are lowered, so " MTG" and "mtg" become one entry.
    EXPECT_EQ(single_read::parseSingleReadGames(u" MTG, ,pokemon,mtg"_s), (QSet<QString> {u"mtg"_s, u"pokemon"_s}));
    // A list without a single name means no limit at all, which differs from an empty set that
    // would admit no game.
    EXPECT_FALSE(single_read::parseConfidentGames(u" , "_s).has_value());
    EXPECT_EQ(single_read::parseConfidentGames(u"Gundam"_s), (QSet<QString> {u"gundam"_s}));
}

TEST(SingleRead, SettingsLinesOfThisBuild)
{
    // No whole-card game is passed in, and the empty set prints as "-".
    EXPECT_EQ(single_read::singleReadSettingsLine({}),
        u"single read: bars mean>=0.98 min>=0.70 games=gundam,lorcana,mtg,pokemon whole-card=-"_s);
    EXPECT_EQ(single_read::confidentReadSettingsLine(), u"confident read: ON (mtg) num>=0.95 min>=0.00 name>=0.95"_s);
    // Follows each game that is on but has no name zone; gundam, mtg and pokemon go without it.
    const QString inert = u" INERT (no name zone, not a whole-card game)"_s;
    // The rows come in the table's sorted order, and a row that is off gives its own stored
    // reason, as no switch is set here.
    EXPECT_EQ(single_read::confidentSpecsLine(),
        u"confident read specs: "
        u"dbzmasters ON contained title1 num>=0.95 min>=0.00 name>=0.95 digit>=0.90 +clean"_s
            + inert + u" | fab ON contained num>=0.95 min>=0.00 name>=0.95 digit>=0.95 +clean"_s + inert
            + u" | fusionworld ON contained title1 num>=0.95 min>=0.00 name>=0.95 digit>=0.90 +clean"_s + inert
            + u" | gundam ON plate one-printing num>=0.95 min>=0.00 plate"
              u" | lorcana ON contained num>=0.95 min>=0.00 name>=0.95"_s
            + inert
            + u" | mtg ON exact num>=0.95 min>=0.00 name>=0.95"
              u" | onepiece ON contained title1 num>=0.95 min>=0.00 name>=0.95 +clean"_s
            + inert
            + u" | pokemon ON exact title1 num>=0.95 min>=0.00 name>=0.95"
              u" | pokemonjp OFF (no clean bench folder: layout lines with confidences are not logged)"
              u" | riftbound OFF (no name is read (one code zone): the clean code decides, see the clean code"
              u" line)"
              u" | yugioh ON contained one-printing num>=0.95 min>=0.00 name>=0.95 +clean"_s
            + inert);
}

TEST(SingleRead, SettingsLinesNameUnreadableAndSetSwitches)
{
    single_read::Switches s = single_read::switches();
    // Only the text is changed; confMean keeps 0.98, which is the value the note reports as used.
    s.confMeanText = u"1.2"_s;
    s.confMinText = u"  "_s;  // blank: the default, no note
    EXPECT_EQ(single_read::singleReadSettingsLineWith(s, {u"Lorcana"_s.toLower()}),
        u"single read: bars mean>=0.98 min>=0.70 games=gundam,lorcana,mtg,pokemon whole-card=lorcana"
        u" (TANDREL_CONF_MEAN=\"1.2\" unreadable, 0.98 used)"_s);

    s = single_read::switches();
    s.mtgNumMeanText = u"high"_s;
    // 2 is a number but lies above 1, so it is noted just like "high". Both notes share one pair
    // of brackets, parted by a semicolon.
    s.mtgNumMinText = u"2"_s;
    EXPECT_EQ(single_read::confidentReadSettingsLineWith(s),
        u"confident read: ON (mtg) num>=0.95 min>=0.00 name>=0.95 (TANDREL_MTG_CONF_NUM_MEAN=\"high\" "
        u"unreadable, 0.95 used; TANDREL_MTG_CONF_NUM_MIN=\"2\" unreadable, 0.00 used)"_s);
    s = single_read::switches();
    s.mtgConfidentOff = true;
    EXPECT_EQ(single_read::confidentReadSettingsLineWith(s), u"confident read: OFF (TANDREL_MTG_CONFIDENT_OFF)"_s);
    // The kill switch is named in the mtg row, and the line carries no ALL OFF prefix, since the
    // other games are untouched.
    EXPECT_TRUE(single_read::confidentSpecsLineWith(s, {}).contains(u" | mtg OFF (its own kill switch) | "_s));
    s = single_read::switches();
    s.confidentGames = QSet<QString> {u"pokemon"_s, u"gundam"_s};
    // mtg is shut out by the list here, so the line falls to the general wording that names every
    // possible cause.
    EXPECT_TRUE(single_read::confidentReadSettingsLineWith(s).startsWith(u"confident read: OFF (the mtg spec row"_s));
    const QString only = single_read::confidentSpecsLineWith(s, {});
    EXPECT_TRUE(only.startsWith(u"confident read specs: only TANDREL_CONFIDENT_GAMES=gundam,pokemon dbzmasters OFF "
                                u"(not in TANDREL_CONFIDENT_GAMES) | "_s))
        << only.toStdString();
    s = single_read::switches();
    s.confidentOff = true;
    EXPECT_TRUE(single_read::confidentSpecsLineWith(s, {}).startsWith(
        u"confident read specs: ALL OFF (TANDREL_CONFIDENT_OFF) dbzmasters OFF (TANDREL_CONFIDENT_OFF) | "_s));
    // The riftbound row has its own reason for being off, but the global switch is named ahead of
    // it.
    EXPECT_TRUE(single_read::confidentSpecsLineWith(s, {}).contains(u"riftbound OFF (TANDREL_CONFIDENT_OFF)"_s));
    // A game with a name zone is not inert; a whole-card game is reached too.
    EXPECT_TRUE(single_read::confidentRuleReaches(u"MTG"_s, {}));
    // The same game is reached or not depending on the set alone, because lorcana has no name
    // zone.
    EXPECT_FALSE(single_read::confidentRuleReaches(u"lorcana"_s, {}));
    EXPECT_TRUE(single_read::confidentRuleReaches(u"Lorcana"_s, {u"lorcana"_s}));
}

}  // namespace
}  // namespace tandrel
