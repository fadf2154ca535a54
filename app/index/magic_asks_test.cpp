/*
 * Runs the Magic lookup and index inside a scan core built over the fixture rows and checks how a
 * title, a number pair or a key list ends: a card, a question or nothing. A question is a
 * CardResult whose id starts with "pick:"; its rows, hint and flags sit in the vote's tables under
 * that id, so a test reads the returned id first and then asks the vote. The context's trace
 * records the path taken, and most checks compare it whole. Tests that need a kept frame swap the
 * core's frame hooks for lambdas over a local struct, which they change between calls.
 */
#include "app/index/magic_fixture_test.h"

#include "app/index/magic_solver_policy.h"
#include "tests/support/test_support.h"

using namespace Qt::Literals::StringLiterals;
using tandrel::CardResult;
using tandrel::test::MagicCore;

namespace {

// Leaves set and cn empty, so a question made from this corner can take its key and number only
// from the verdict's keys.
tandrel::Corner oldCorner(std::optional<int> total, std::optional<int> year, const QStringList &pairAlts)
{
    tandrel::Corner corner;
    corner.total = total;
    corner.year = year;
    corner.pairAlts = pairAlts;
    return corner;
}

// Stands in for the kept frame. The hooks hold a reference to it, so changing a field between two
// calls changes what the next call reads, while coach and locks collect output across calls.
struct Frame {
    // No value means the title band is off the frame; a list of blank lines means the band is
    // there but unreadable. The title pass reports the two differently.
    std::optional<QStringList> band;
    std::optional<QString> shade;
    QStringList coach;
    QStringList locks;
};

// askKeys keeps its order, and the first key matters: it ends the question's id and supplies its
// number.
tandrel::LegacyVerdict legacyVerdictOf(const QStringList &keys, bool askOnly)
{
    tandrel::LegacyVerdict v;
    v.askKeys = keys;
    v.askOnly = askOnly;
    return v;
}

// Takes the band by value so that the coroutine owns its copy. A later change to Frame::band
// cannot reach a task that was already made.
QCoro::Task<std::optional<QStringList>> bandOf(std::optional<QStringList> band)
{
    co_return band;
}

// Must run before the lookup call that needs a frame. The Frame has to stay alive for as long as
// the hooks may be called, since each one captures it by reference. The recordSighting hook is
// left as it was.
void wire(MagicCore &m, Frame &f)
{
    m.core->frame.hasKeptFrame = [] { return true; };
    // This lambda is not itself a coroutine: it copies the band into bandOf's task and returns, so
    // the task does not depend on the lambda's captures.
    m.core->frame.titleBandLines = [&f] { return bandOf(f.band); };
    m.core->frame.readBorderShade = [&f] { return f.shade; };
    m.core->frame.showActionCoach = [&f](const QString &line) { f.coach.append(line); };
    m.core->frame.lockChip = [&f](const QString &chip, const std::optional<QString> &detail) {
        // A chip locked without detail is recorded as "-", so "total=-" shows that the chip was
        // locked with no value, which differs from not being locked at all.
        f.locks.append(chip + u'=' + detail.value_or(u"-"_s));
    };
}

std::optional<CardResult> byTitle(
    MagicCore &m, const QString &title, const QString &artist, std::optional<int> year, bool bare = false)
{
    return m.lookup().resolveByTitle(title, artist, year, bare);
}

// Two letters are too few for a lookup, and three pass only on an exact hit: "Fog" resolves while
// "Foq", one letter away, is called too short. The longer "Serra Angcl" may differ by one letter
// and still match, which gives d=1.
TEST(MagicTitle, ShortAndUnmatchedTitles)
{
    MagicCore m;
    struct Case {
        QString title;
        QString trace;
        bool found;
    } cases[] = {
        {u"Fo"_s, u"title crop gave \"fo\" — too short to match"_s, false},
        {u"Fog"_s, u"title 4ed/1 (exact)"_s, true},
        {u"Foq"_s, u"title crop gave \"foq\" — too short to match"_s, false},
        {u"Qwertyuiop"_s, u"title \"qwertyuiop\" no confident name match (best=9 runnerUp=10)"_s, false},
        {u"Serra Angcl"_s, u"title 4ed/2 (fuzzy d=1)"_s, true},
    };
    // The cases share one core. Comparing the whole trace therefore also checks that each lookup
    // replaces the text of the one before it.
    for (const Case &c : cases) {
        EXPECT_EQ(byTitle(m, c.title, QString(), 1995).has_value(), c.found) << c.title.toStdString();
        EXPECT_EQ(m.ctx().trace, c.trace) << c.title.toStdString();
    }
}

TEST(MagicTitle, FiltersByYearArtistAndBareLine)
{
    MagicCore m;
    m.lookup().vetoDoor = {};  // the filtering alone; the scan core's doors have their own test
    // Only 4ed (1995) fits 1996; being a core set it brings the look-alike reprint along.
    auto r = byTitle(m, u"Lightning Bolt"_s, u"Christopher Rush"_s, 1996);
    ASSERT_TRUE(r);
    // pickRows yields a value only for a stored question, so the dereference relies on this result
    // being a question and not a single card.
    EXPECT_EQ(tandrel::test::ids(*m.vote().pickRows(r->id())), (QStringList {u"id-4ed-208"_s, u"id-ced-161"_s}));

    // With the credit and year both known, one surviving printing is returned as the card itself,
    // under its own id and with no question.
    const auto fog = byTitle(m, u"Fog"_s, u"Jesper Myrfors"_s, 1996);
    ASSERT_TRUE(fog);
    EXPECT_EQ(fog->id(), u"id-4ed-1"_s);
    EXPECT_EQ(m.ctx().trace, u"title 4ed/1 (exact)"_s);

    // The year 1996 admitted the 1995 printing, but 1998 does not. With the veto door cleared, the
    // name match ends in no result.
    EXPECT_FALSE(byTitle(m, u"Fog"_s, QString(), 1998));
    EXPECT_EQ(m.ctx().trace, u"title matched (exact) but year/artist excluded all 1 printings"_s);

    // Neither year nor credit backs the name here, so even a single printing becomes a question
    // for the user to confirm.
    const auto one = byTitle(m, u"Fog"_s, QString(), std::nullopt);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->id(), u"pick:mtg:title:fog"_s);
    EXPECT_EQ(one->tells(), u"1 old printing fits — tap to check the card"_s);
    EXPECT_EQ(one->matched(), u"title:fog"_s);
    EXPECT_EQ(m.ctx().trace, u"title exact → 1 printings, asking"_s);

    EXPECT_FALSE(byTitle(m, u"Fog"_s, QString(), 1995, true));  // bare line proven: 4ed prints a copyright
    // A credit that disagrees excludes the printing even when the year fits.
    EXPECT_FALSE(byTitle(m, u"Fog"_s, u"Mark Poole"_s, 1995));
}

// The year 1993 and the credit leave five printings. The border shade removes none of them: it
// only changes the order of the rows, the hint and the trace.
TEST(MagicTitle, AlphaBringsCollectorsEditionAndBorderSorts)
{
    MagicCore m;
    Frame f;
    wire(m, f);
    // The shade is put straight into the context while Frame::shade stays empty, so the white
    // border in the results can only come from the context.
    m.ctx().borderShade = u"white"_s;
    const auto ask = byTitle(m, u"Lightning Bolt"_s, u"Christopher Rush"_s, 1993);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->id(), u"pick:mtg:title:lightningbolt"_s);
    EXPECT_EQ(ask->set(), u"LEA"_s);  // first kept printing, before the border sort
    EXPECT_EQ(ask->tells(), u"5 old printings — tap the one in hand"_s);
    const auto rows = *m.vote().pickRows(ask->id());
    // The white-border rows 2ed and 3ed move to the front, while lea, leb and ced follow in their
    // own order. The check compares lists, so order counts.
    EXPECT_EQ(tandrel::test::ids(rows),
        (QStringList {u"id-2ed-161"_s, u"id-3ed-161"_s, u"id-lea-161"_s, u"id-leb-161"_s, u"id-ced-161"_s}));
    EXPECT_EQ(
        m.vote().pickHint(ask->id()), u"Your card's border reads WHITE — showing white-border printings first."_s);
    EXPECT_EQ(m.vote().pickBorderShadeOf(ask->id()), u"white"_s);
    EXPECT_EQ(m.ctx().trace, u"title exact → 5 printings, asking (border looks white)"_s);
    EXPECT_TRUE(f.locks.contains(u"border=white border"_s));
    EXPECT_TRUE(f.locks.contains(u"title=lightningbolt"_s));
}

// Replaces the two doors with stubs to check what the lookup does with an answer: it turns the
// keys into rows, counts them for the wording, and builds the trace around the door's text.
TEST(MagicTitle, DoorsTurnIntoAsks)
{
    MagicCore m;
    // The veto door is asked once a name matched but year or artist excluded its printings. It
    // supplies the id, the keys and the end of the trace; "gone/1" is a key without a row.
    m.lookup().vetoDoor
        = [](const QString &, bool, const QStringList &, const QString &name, const QStringList &, std::optional<int>) {
              return std::optional<tandrel::TitleDoorAsk>(tandrel::TitleDoorAsk {
                  u"pick:mtg:titleveto-year:"_s + name, {u"4ed/1"_s, u"gone/1"_s}, u"ask[titleveto:year]"_s});
          };
    const auto veto = byTitle(m, u"Fog"_s, QString(), 1999);
    ASSERT_TRUE(veto);
    EXPECT_EQ(veto->id(), u"pick:mtg:titleveto-year:fog"_s);
    EXPECT_EQ(veto->matched(), u"titleveto:fog"_s);
    // Two keys went in, but "gone/1" yields no row, so the text counts one printing and uses the
    // singular form.
    EXPECT_EQ(veto->tells(), u"1 old printing fits — tap to check the card"_s);
    EXPECT_EQ(m.ctx().trace, u"title matched (exact) but year/artist excluded all 1 printings → ask[titleveto:year]"_s);

    // The near door is asked when no name matched well enough. It receives the normalised title,
    // which is why the id and the matched text end in "qwertyuiop" in lower case.
    m.lookup().nearDoor = [](const QString &, bool, const QString &t, std::optional<int>) {
        return std::optional<tandrel::TitleDoorAsk>(tandrel::TitleDoorAsk {
            u"pick:mtg:titlenear:"_s + t, {u"4ed/1"_s, u"4ed/2"_s}, u"near-miss → ask[titlenear] fog(d3,R2)"_s});
    };
    m.ctx().borderShade = u"black"_s;
    const auto near = byTitle(m, u"Qwertyuiop"_s, QString(), std::nullopt);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->tells(), u"2 close matches — tap the one in hand"_s);
    EXPECT_EQ(near->matched(), u"titlenear:qwertyuiop"_s);
    // A near-miss question words the border hint differently from an exact title: rows that
    // disagree are folded away, not just placed later.
    EXPECT_EQ(m.vote().pickHint(near->id()),
        u"Your card's border reads BLACK — printings whose border disagrees are folded away."_s);
    EXPECT_EQ(m.ctx().trace, u"title \"qwertyuiop\" near-miss → ask[titlenear] fog(d3,R2)"_s);
}

// Uses the doors the scan core binds itself. The id names what excluded the printings: year,
// artist, or "fine" when both disagree.
TEST(MagicTitle, ScanCoreBindsTheTitleDoors)
{
    MagicCore m;
    struct Case {
        const char *what;
        // In the near-miss case "incinerxtezz" becomes "incinerate" by changing x to a and
        // dropping both z, hence d3. The year 1996 then keeps the ice and mir printings and leaves
        // out tmp.
        QString title;
        QString artist;
        std::optional<int> year;
        bool bare;
        QString id;  // empty: no question
        QStringList rows;
        QString trace;
    } cases[] = {
        {"year vetoes", u"Fog"_s, QString(), 1998, false, u"pick:mtg:titleveto-year:fog"_s, {u"id-4ed-1"_s},
            u"title matched (exact) but year/artist excluded all 1 printings → ask[titleveto:year]"_s},
        {"credit vetoes", u"Fog"_s, u"Mark Poole"_s, 1995, false, u"pick:mtg:titleveto-artist:fog"_s, {u"id-4ed-1"_s},
            u"title matched (exact) but year/artist excluded all 1 printings → ask[titleveto:artist]"_s},
        {"both veto", u"Incinerate"_s, u"Quinton Hoover"_s, 2010, false, u"pick:mtg:titleveto-fine:incinerate"_s,
            {u"id-ice-200"_s, u"id-mir-190"_s, u"id-tmp-189"_s},
            u"title matched (exact) but year/artist excluded all 3 printings → ask[titleveto:fine]"_s},
        {"a credit-only band keeps no 4ed", u"Fog"_s, QString(), 1995, true, QString(), {},
            u"title matched (exact) but year/artist excluded all 1 printings"_s},
        {"near miss narrowed by year and credit", u"Incinerxtezz"_s, u"Mark Poole"_s, 1996, false,
            u"pick:mtg:titlenear:incinerate"_s, {u"id-ice-200"_s, u"id-mir-190"_s},
            u"title \"incinerxtezz\" near-miss → ask[titlenear] incinerate(d3,R1)"_s},
        {"nothing near", u"Qwertyuiop"_s, QString(), 1995, false, QString(), {},
            u"title \"qwertyuiop\" no confident name match (best=9 runnerUp=10)"_s},
    };
    for (const Case &c : cases) {
        const auto r = byTitle(m, c.title, c.artist, c.year, c.bare);
        EXPECT_EQ(m.ctx().trace, c.trace) << c.what;
        // Cases without a question have no rows to look up, so the loop moves on before anything
        // dereferences the result.
        if (c.id.isEmpty()) {
            EXPECT_FALSE(r) << c.what;
            continue;
        }
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->id(), c.id) << c.what;
        EXPECT_EQ(tandrel::test::ids(*m.vote().pickRows(r->id())), c.rows) << c.what;
    }
}

// Follows one core through a row of title passes, because the coach line depends on earlier ones.
// A band off the frame coaches at once; a blank band coaches only when it is the second in a row,
// and a readable band resets that count.
TEST(MagicTitle, TitlePassFrameStepsAndCoach)
{
    MagicCore m;
    // Must run before wire, which makes the core report a kept frame.
    EXPECT_FALSE(tandrel::test::run(m.lookup().titlePass(QString(), std::nullopt)));
    EXPECT_EQ(m.ctx().trace, u"pre-1998 — no frame retained for the title pass"_s);

    Frame f;
    wire(m, f);
    EXPECT_FALSE(tandrel::test::run(m.lookup().titlePass(QString(), 1994)));
    EXPECT_EQ(m.ctx().trace, u"pre-1998 (1994, no artist) — title band off-frame"_s);
    ASSERT_EQ(f.coach.size(), 1);

    f.band = QStringList {u"  "_s};
    // The shade reaches the context even though this pass fails to read a title.
    f.shade = u"black"_s;
    EXPECT_FALSE(tandrel::test::run(m.lookup().titlePass(u"Rush"_s, std::nullopt)));
    EXPECT_EQ(m.ctx().trace, u"pre-1998 (null, Rush) — title band unreadable"_s);
    EXPECT_EQ(m.ctx().borderShade, u"black"_s);
    EXPECT_EQ(f.coach.size(), 1);  // one blank band is not enough
    f.band = QStringList {u"Fog"_s};
    EXPECT_TRUE(tandrel::test::run(m.lookup().titlePass(QString(), 1995)));
    // A null line counts as blank, just like the line of spaces above. This is the first blank
    // since the reset, so no coach line is due yet.
    f.band = QStringList {QString()};
    EXPECT_FALSE(tandrel::test::run(m.lookup().titlePass(QString(), 1995)));
    EXPECT_EQ(f.coach.size(), 1);  // the readable band in between reset the count
    EXPECT_FALSE(tandrel::test::run(m.lookup().titlePass(QString(), 1995)));
    ASSERT_EQ(f.coach.size(), 2);
    EXPECT_EQ(f.coach.last(), u"Can't read the card's name — fit the whole card in the frame"_s);
}

TEST(MagicRetro, ResolveRetroWindowAndNumbers)
{
    MagicCore m;
    Frame f;
    wire(m, f);
    // 1994 admits 1993-1995; "4ED" as a number is a set code and is dropped.
    const auto ask = m.index().resolveRetro({u"161"_s, u"Christopher Rush"_s, 1994, {u"4ED"_s, u"208"_s}});
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->id(), u"pick:retro:1994:161:christopherrush"_s);
    EXPECT_EQ(ask->matched(), u"retro"_s);
    EXPECT_EQ(ask->cn(), u"161"_s);
    EXPECT_EQ(m.ctx().trace, u"retro 1994|#161|#208 → lea/161 leb/161 2ed/161 3ed/161 4ed/208 ced/161 (ask)"_s);
    EXPECT_TRUE(f.locks.contains(u"year=© 1994"_s));
    EXPECT_TRUE(f.locks.contains(u"total=-"_s));  // two numbers among the kept printings
    EXPECT_TRUE(f.locks.contains(u"artist=Christopher Rush"_s));

    EXPECT_FALSE(m.index().resolveRetro({u"7"_s, u"Anyone"_s, 1993, {}}));  // lea/007 has no credit
    EXPECT_EQ(m.ctx().trace, u"retro 1993|#7|Anyone → 5 sets, no artist match"_s);
    // No set in the fixture falls in the window around 1980, so there is nothing to ask about.
    EXPECT_FALSE(m.index().resolveRetro({u"161"_s, u"Rush"_s, 1980, {}}));

    // Without set metadata no set has a release year, so the year window admits nothing, although
    // the same number and credit gave a question above.
    MagicCore noSets(tandrel::ordered_json::object(), false);
    EXPECT_FALSE(noSets.index().resolveRetro({u"161"_s, u"Christopher Rush"_s, 1994, {}}));
}

// Checks that a title read from the band can settle a retro question. On success the card is
// returned and the question's rows are removed; on failure the question stays and the reason is
// added to the trace.
TEST(MagicRetro, ConfirmByTitle)
{
    MagicCore m;
    Frame f;
    wire(m, f);
    const auto bolt = *m.index().fromIndexKey(u"lea/161"_s);
    const auto fog = *m.index().fromIndexKey(u"4ed/1"_s);
    // Built by hand, so only its id links it to the rows that the test stores with setPickRows.
    const CardResult ask(bolt.name(), QString(), QString(), u"161"_s, u"pick:retro:1993:161:x"_s, QString(), u"retro"_s,
        std::nullopt, std::nullopt);

    m.vote().setPickRows(ask.id(), {bolt, *m.index().fromIndexKey(u"leb/161"_s)});
    f.band = QStringList {u"Fog"_s};
    EXPECT_FALSE(tandrel::test::run(m.lookup().confirmRetroByTitle(ask)));  // one name: the title cannot choose

    // The rows now carry two different names, so a readable title could tell them apart.
    m.vote().setPickRows(ask.id(), {bolt, fog});
    f.band = QStringList {u"  "_s};
    // The seed "t" shows that a failed confirmation appends to the trace. The successful one below
    // replaces the text altogether.
    m.ctx().trace = u"t"_s;
    EXPECT_FALSE(tandrel::test::run(m.lookup().confirmRetroByTitle(ask)));
    EXPECT_EQ(m.ctx().trace, u"t  title unreadable → ask"_s);

    f.band = QStringList {u"Quux Thing"_s};
    m.ctx().trace = u"t"_s;
    EXPECT_FALSE(tandrel::test::run(m.lookup().confirmRetroByTitle(ask)));
    EXPECT_EQ(m.ctx().trace, u"t  title \"Quux Thing\" matched 0/2 → ask"_s);

    // The band comes as two lines, which are joined with a space before matching, as the quoted
    // "Lightning Bolt" in the trace shows.
    f.band = QStringList {u"Lightning"_s, u"Bolt"_s};
    const auto hit = tandrel::test::run(m.lookup().confirmRetroByTitle(ask));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id(), u"id-lea-161"_s);
    EXPECT_EQ(m.ctx().trace, u"retro lea/161 (title-confirmed: \"Lightning Bolt\")"_s);
    EXPECT_FALSE(m.vote().pickRows(ask.id()));

    // A single row can be confirmed by its name. The first check in this test failed because two
    // rows shared one name.
    m.vote().setPickRows(ask.id(), {fog});
    f.band = QStringList {u"Fog"_s};
    EXPECT_TRUE(tandrel::test::run(m.lookup().confirmRetroByTitle(ask)));
}

// Each key brings its List twin and stamped promos directly after it, and a key without a row is
// dropped. asRead receives only the ids that belong to the first key, here the m20/100 group.
TEST(MagicLegacy, AskRowsFollowTwinsAndStamps)
{
    // The twin's key holds the original set in upper case and the number after a dash. Five text
    // cells are the fewest that fromIndex accepts.
    MagicCore m(tandrel::ordered_json {{"plst/M20-100", {"id-plst-m20-100", "Scorch", "The List", "", ""}}});
    QSet<QString> asRead;
    const auto rows = m.index().askRows({u"m20/100"_s, u"m11/146"_s, u"gone/1"_s}, &asRead);
    EXPECT_EQ(tandrel::test::ids(rows),
        (QStringList {u"id-m20-100"_s, u"id-plst-m20-100"_s, u"id-pm20-100p"_s, u"id-pm20-100s"_s, u"id-m11-146"_s,
            u"id-plst-m11-146"_s}));
    EXPECT_EQ(asRead, (QSet<QString> {u"id-m20-100"_s, u"id-plst-m20-100"_s, u"id-pm20-100p"_s, u"id-pm20-100s"_s}));
}

// The kind follows from two inputs: an ask-only verdict gives "peel" when the corner has pair
// alternatives and "setamb" when it has none, and any other verdict gives "trunc". Only trunc
// stores as-read ids, and only setamb stores the printed total.
TEST(MagicLegacy, LegacyAskKinds)
{
    struct Case {
        QStringList keys;
        bool peel;
        QStringList pairs;
        QString id;
        QString trace;
        bool storesAsRead;
    } cases[] = {
        {{u"lea/161"_s, u"leb/161"_s}, true, {}, u"pick:mtg:setamb:lea/161"_s,
            u"legacy 1993|102 → ask[setamb] lea/161 leb/161"_s, false},
        {{u"lea/161"_s, u"leb/161"_s}, true, {u"x"_s}, u"pick:mtg:peel:lea/161"_s,
            u"legacy 1993|102 → ask[peel] lea/161 leb/161"_s, false},
        {{u"xyz/161"_s, u"xyz/1161"_s, u"big/1200"_s}, false, {}, u"pick:mtg:trunc:xyz/161"_s,
            u"legacy xyz/161 truncation-ambiguous with xyz/1161,big/1200 → ask"_s, true},
    };
    // A new core for each case keeps stored tables from leaking into the next.
    for (const Case &c : cases) {
        MagicCore m;
        const auto ask = m.index().legacyAskResult(legacyVerdictOf(c.keys, c.peel), {}, oldCorner(102, 1993, c.pairs));
        EXPECT_EQ(ask.id(), c.id);
        EXPECT_EQ(m.ctx().trace, c.trace);
        // The question shows the number of the first key: "lea/161" gives "161".
        EXPECT_EQ(ask.cn(), c.keys.first().mid(c.keys.first().indexOf(u'/') + 1));
        EXPECT_FALSE(ask.name().isEmpty());  // named from the index when the caller's map lacks the key
        EXPECT_EQ(m.vote().pickAsReadOf(c.id).isEmpty(), !c.storesAsRead);
        EXPECT_EQ(m.vote().pickPrintedTotalOf(c.id).has_value(), c.id.contains(u"setamb"_s));
        EXPECT_FALSE(m.vote().pickNamePinsOf(c.id));
    }
    // A missing year and total are written as null in the trace, and one key is still enough for a
    // question.
    MagicCore m;
    const auto ask = m.index().legacyAskResult(
        legacyVerdictOf({u"lea/161"_s}, true), {}, oldCorner(std::nullopt, std::nullopt, {}));
    EXPECT_EQ(m.ctx().trace, u"legacy null|null → ask[setamb] lea/161"_s);
    EXPECT_EQ(ask.matched(), u"setamb"_s);
}

// familyAskResult uses the caller's trace as it stands and returns nothing when no key has a row.
// noteNamePins then decides whether the name alone settles the printing.
TEST(MagicLegacy, FamilyAskAndNamePins)
{
    MagicCore m;
    m.ctx().borderShade = u"black"_s;
    const auto ask = m.index().familyAskResult({u"4ed/1"_s, u"4ed/2"_s}, u"fog"_s, u"family trace"_s);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->id(), u"pick:mtg:family:4ed/1"_s);
    EXPECT_EQ(ask->matched(), u"family:fog"_s);
    EXPECT_EQ(m.ctx().trace, u"family trace"_s);
    EXPECT_EQ(m.vote().pickHint(ask->id()),
        u"Your card's border reads BLACK — the printings it rules out are folded below."_s);
    EXPECT_FALSE(m.index().familyAskResult({u"gone/1"_s}, u"x"_s, u"t"_s));

    struct Case {
        QStringList keys;
        QString name;
        // d is the distance of the chosen name and next that of the runner-up. At d=0 a runner-up
        // at 5 is far enough, one at 2 is not.
        int d, next;
        bool pins;
    } cases[] = {
        {{u"4ed/1"_s}, u"fog"_s, 0, 5, true},
        {{u"4ed/1"_s}, u"fog"_s, 0, 2, false},  // gap of 2 is not enough
        {{u"lea/161"_s}, u"lightningbolt"_s, 0, 9, false},  // leb and 2ed share the year
        {{u"4ed/1"_s, u"4ed/2"_s}, u"fog"_s, 0, 9, false},
    };
    for (const Case &c : cases) {
        tandrel::magic_solver_policy::TitleFamilySelection s {c.name, c.keys, c.d, c.next};
        EXPECT_EQ(m.index().noteNamePins(u"pick:x"_s, s), c.pins) << c.name.toStdString();
        // All cases write to the same id, so the second one also checks that a refusal overwrites
        // the true stored by the first.
        EXPECT_EQ(m.vote().pickNamePinsOf(u"pick:x"_s), c.pins);
    }
}

}  // namespace
