// The retro solver over a real scan core and the hand-made Magic index (old sets Ice Age to Tempest),
// with the frame read scripted: the kept frame, the top zone's lines and the frame's text.
#include "app/identify/magic/retro_solver.h"
#include "app/index/magic_fixture_test.h"
#include "app/readers/lines/read_evidence.h"
#include "app/scan_core/read/zone_read.h"

#include <qcoro/qcorotimer.h>

#include <QTimer>

#include <chrono>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using tandrel::CardResult;
using tandrel::Corner;
using tandrel::LineConf;
using tandrel::ordered_json;
using tandrel::RetroBand;
using tandrel::RetroTitle;

namespace {

// Builds one card row in the layout the index reads: a bare array, so meaning comes from position
// and the order must stay id, name, set name, three fixed values, artist. The card's key is not
// part of the row; callers supply it as "set/number".
ordered_json row(const char *id, const char *name, const char *setName, const char *artist)
{
    // The three middle values are the same for each added card, so a test can tell cards apart
    // only by id, name, set name and artist.
    return ordered_json::array({id, name, setName, "normal", "", 1, artist});
}

// Weatherlight (1997, top number 160) shares Visions' numbers; the 2002, 2004 and 2010 sets carry a
// name printed before 2004, one printed only from 2004, and a modern reprint.
ordered_json extraRows()
{
    // Keys are "set/number". An ordered object keeps the order of insertion, so the rows stay in
    // the order written here.
    ordered_json rows = ordered_json::object();
    // Shares number 40 and its artist with a Visions card. Number and credit therefore cannot
    // separate the two, and only the total or the title can.
    rows["wth/40"] = row("id-wth-40", "Abyssal Gatekeeper", "Weatherlight", "Amy Weber");
    // The highest Weatherlight row here, which gives the set its top number of 160. That is 7
    // below Visions' 167, close enough for both sets to be candidates for a printed total of 167.
    rows["wth/160"] = row("id-wth-160", "Zombie Scavengers", "Weatherlight", "Ron Spencer");
    rows["x02/1"] = row("id-x02-1", "Early Riser", "Two Set", "Jim Nelson");
    rows["x04/1"] = row("id-x04-1", "Late Bloomer", "Four Set", "Jim Nelson");
    // The same name, number and artist appear in two sets, so the pair 41/350 with this name
    // leaves two printings and has to end in a question.
    rows["tmp/41"] = row("id-tmp-41", "Soltari Lancer", "Tempest", "Adam Rex");
    rows["tpr/41"] = row("id-tpr-41", "Soltari Lancer", "Tempest Remastered", "Adam Rex");
    rows["tpr/350"] = row("id-tpr-350", "Top Card", "Tempest Remastered", "Adam Rex");
    return rows;
}

// Takes the set data by value, so the additions go into a copy and the fixture's own table stays
// as it was.
ordered_json extraSets(ordered_json sets)
{
    sets["meta"]["wth"] = ordered_json::array({"Weatherlight", 1997, "expansion"});
    sets["meta"]["x02"] = ordered_json::array({"Two Set", 2002, "expansion"});
    sets["meta"]["x04"] = ordered_json::array({"Four Set", 2004, "expansion"});
    sets["meta"]["tpr"] = ordered_json::array({"Tempest Remastered", 2015, "masters"});
    return sets;
}

// Makes a recognised line whose average and minimum confidence are equal, so a test steers both
// with one number.
tandrel::TextLine textLine(const QString &text, double conf)
{
    tandrel::TextLine line;
    line.text = text;
    line.confidence = conf;
    line.minConfidence = conf;
    return line;
}

// Makes the corner read of an old card. The number goes in both as read and as printed;
// alternatives, other pair readings and the end of a year range keep their defaults until a test
// sets them. A total left out differs here from a total of 0, though the legacy tier treats both
// as 0.
Corner oldCorner(const QString &artist, const QString &cn, std::optional<int> total, std::optional<int> year)
{
    Corner corner;
    corner.artist = artist;
    corner.cn = cn;
    corner.printedCn = cn;
    corner.total = total;
    corner.year = year;
    return corner;
}

// The fixture for each test: a real scan core over the extended index, plus the log lines it
// writes. A test scripts the frame with band(), or only sets the kept frame, runs solve() or
// title(), and then checks the answer, the trace, the locked chips and the logs.
struct Retro {
    tandrel::test::MagicCore m;
    QStringList logs;

    // The extra rows go in while the core is built, and the set data follows in the body. The log
    // hook comes last, so `logs` holds nothing from the set-up before it.
    explicit Retro(const ordered_json &more = ordered_json::object())
        : m(withMore(more))
    {
        m.index().adoptSets(extraSets(tandrel::test::magicFixture()["sets"]));
        // The hook keeps a pointer to this object, so a Retro must stay where it was built. A test
        // that needs to hand one around holds it through a pointer.
        m.core->log = [this](const QString &line) { logs.append(line); };
    }

    // Static because it runs in the initialiser of `m`, before the fixture's other members exist.
    static ordered_json withMore(const ordered_json &more)
    {
        ordered_json rows = extraRows();
        // A test's row replaces an extra row with the same key; otherwise it is added after them.
        for (const auto &[key, value] : more.items())
            rows[key] = value;
        return rows;
    }

    tandrel::ScanCore &core() { return *m.core; }
    tandrel::RetroSolver &solver() { return m.core->retro(); }

    // The kept frame with a top zone reading `lines`, each at confidence `conf`.
    void band(const QStringList &lines, double conf = 0.99)
    {
        // An empty frame is enough to count as a kept image. Without it the solver logs NO FRAME
        // and does not look at the zone.
        core().kept.frame = tandrel::ScanFrame {};
        tandrel::ZoneRead zone;
        zone.game = u"mtg"_s;
        tandrel::RecognizedText top;
        tandrel::TextBlock block;
        for (const QString &text : lines) {
            block.lines.push_back(textLine(text, conf));
            // Each line is stored twice, as recognised text and as a line with confidences,
            // because the solver's title band carries both forms. The two must stay in step.
            zone.topLines.push_back(LineConf {text, conf, conf, std::nullopt});
        }
        // With no lines the top text is set but has no block, which is a different state from a
        // zone read without any top text.
        if (!lines.isEmpty())
            top.blocks.push_back(block);
        zone.topText = top;
        core().read.zoneRead = zone;
    }

    // Runs one full solve to its end by spinning the event loop. `artist` and `year` are the
    // fallbacks for a card without a corner read.
    std::optional<CardResult> solve(std::optional<Corner> corner, const QString &label, const QString &artist = {},
        std::optional<int> year = std::nullopt)
    {
        // Each solve starts with empty logs, so a test that solves twice on one fixture sees only
        // the lines of the latest call.
        logs.clear();
        auto task = solver().retroSolve(std::move(corner), label, artist, year);
        return QCoro::waitFor(std::move(task));
    }

    // Runs the title read alone. The result comes back as a value, and the solver's own `title` is
    // not what these tests look at.
    RetroTitle title(std::optional<Corner> corner, std::optional<int> year)
    {
        logs.clear();
        auto task = solver().retroTitleRead(std::move(corner), year);
        return QCoro::waitFor(std::move(task));
    }

    // Unlike the logs, the trace is not cleared between solves. A solve that sets none leaves the
    // earlier text standing, which BadSetDataGivesNothing relies on.
    QString trace() { return core().context.trace; }

    // "chip=value" for each locked chip, in the rail's order.
    QStringList locks()
    {
        // Clues that were seen but not locked are left out. A locked clue without a value shows as
        // "-", for example "total=-" when 373 was printed and the candidate set tops at 383.
        QStringList out;
        for (const auto &clue : core().evidence.clues())
            if (clue.committed)
                out.append(clue.name + u'=' + clue.value.value_or(u"-"_s));
        return out;
    }

    // Keeps the order of the log. Comparing the whole result with a list also proves how many such
    // lines were written, not just that one exists.
    QStringList logsStarting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : logs)
            if (line.startsWith(prefix))
                out.append(line);
        return out;
    }
};

// Two calls must give the same object, since `host`, `title` and `contradicted` live in it and
// tests change the host through this accessor.
TEST(RetroSolver, IsMadeOnFirstUseWithAnEmptySolveState)
{
    Retro r;
    EXPECT_EQ(&r.core().retro(), &r.core().retro());
    EXPECT_TRUE(r.solver().title.isNone());
    EXPECT_FALSE(r.solver().contradicted);
}

TEST(RetroTitleRead, BandLogsAndReads)
{
    // Longer than 28 characters and without a usable word, so it shows both the rejection and the
    // cut with an ellipsis in the log.
    const QString dashes = u"— — — — — — — — — — — — — — — — — x"_s;
    const struct {
        const char *what;
        int setup;  // 0 no image; 1 no zone read; 2 zone without top text; 3 top lines
        QStringList lines;
        QString log;
        QStringList reads;
    } cases[] = {
        {"no kept image", 0, {}, u"band: NO FRAME (stream image null at solve time)"_s, {}},
        {"no zone read", 1, {}, u"band: EMPTY (no top zone)"_s, {}},
        {"no top text", 2, {}, u"band: EMPTY (no top zone)"_s, {}},
        // The joined line comes first even when empty, so an empty top text has one blank line.
        {"three-letter lines are never reads", 3, {u"Fog"_s}, u"band: NO USABLE READ from 2 line(s): Fog | Fog"_s, {}},
        {"long unusable lines are cut at 28", 3, {dashes},
            u"band: NO USABLE READ from 2 line(s): "_s + dashes.left(28) + u"… | "_s + dashes.left(28) + u"…"_s, {}},
        {"a trailing mana cost offers both forms", 3, {u"Shivan Dragon 12"_s},
            u"band: reads=shivandragon12 | shivandragon"_s, {u"shivandragon12"_s, u"shivandragon"_s}},
        {"two lines: joined first, then each", 3, {u"Icy"_s, u"Manipulator"_s},
            u"band: reads=icymanipulator | manipulator"_s, {u"icymanipulator"_s, u"manipulator"_s}},
    };
    // The set-ups build on each other: from 1 on there is a kept frame, 2 adds an empty zone read,
    // and 3 replaces both through band(). For "Icy" and "Manipulator" the joined "icymanipulator"
    // comes first, "icy" drops out at three letters, and "manipulator" stays as the second read.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Retro r;
        if (c.setup >= 1)
            r.core().kept.frame = tandrel::ScanFrame {};
        if (c.setup == 2)
            r.core().read.zoneRead = tandrel::ZoneRead {};
        if (c.setup == 3)
            r.band(c.lines);
        const RetroTitle title = r.title(std::nullopt, 1995);
        EXPECT_EQ(r.logsStarting(u"band: "_s), QStringList {c.log});
        EXPECT_EQ(title.reads(), c.reads);
        // The title clue must appear exactly when there is a usable read. The emptiness check has
        // to come first, because front() on an empty list is undefined.
        const bool seen = !r.core().evidence.clues().empty() && r.core().evidence.clues().front().name == u"title"_s;
        EXPECT_EQ(seen, !c.reads.isEmpty());
    }
}

// Checks where the name tables change over. Classic names serve years up to 2004, joined in 2003
// and 2004 by the names printed only from 2004; modern names serve from 2005. Outside 1993 to
// 2035, or without a year, no name is looked up.
TEST(RetroTitleRead, TheYearPicksTheVocabulary)
{
    const struct {
        const char *what;
        QString line;
        std::optional<int> year;
        std::optional<QString> hit;
        QStringList keys;
    } cases[] = {
        {"2004 reads the classic names with the late ones", u"Late Bloomer"_s, 2004, u"latebloomer"_s, {u"x04/1"_s}},
        {"2003 still reads the late names", u"Late Bloomer"_s, 2003, u"latebloomer"_s, {u"x04/1"_s}},
        {"2002 reads the classic names without them", u"Late Bloomer"_s, 2002, std::nullopt, {}},
        {"2002 reads a name printed before 2004", u"Early Riser"_s, 2002, u"earlyriser"_s, {u"x02/1"_s}},
        {"2005 reads the modern names", u"Late Bloomer"_s, 2005, u"latebloomer"_s, {u"x04/1"_s}},
        {"2005 does not read a name printed only up to 2002", u"Early Riser"_s, 2005, std::nullopt, {}},
        // The modern name is spelled, but its only modern printing is years away.
        {"a modern hit without a printing near the year", u"Lightning Bolt"_s, 2005, u"lightningbolt"_s, {}},
        {"classic printings before 2004 stay near any classic year", u"Lightning Bolt"_s, 1997, u"lightningbolt"_s,
            {u"lea/161"_s, u"leb/161"_s, u"2ed/161"_s, u"3ed/161"_s, u"4ed/208"_s, u"ced/161"_s}},
        {"1992 is before the game", u"Lightning Bolt"_s, 1992, std::nullopt, {}},
        {"2036 is past the last year", u"Late Bloomer"_s, 2036, std::nullopt, {}},
        {"no year at all", u"Lightning Bolt"_s, std::nullopt, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Retro r;
        r.band({c.line});
        const RetroTitle title = r.title(std::nullopt, c.year);
        // The band gives a read in each case, including those without a hit. A missing hit thus
        // comes from the year's vocabulary and not from a failed read.
        ASSERT_FALSE(title.reads().isEmpty());
        EXPECT_EQ(title.hit() ? std::optional<QString>(title.hit()->name) : std::nullopt, c.hit);
        EXPECT_EQ(title.keys(), c.keys);
        // A hit alone is not enough: "Lightning Bolt" in 2005 is spelled correctly but has no
        // printing near that year, so its keys are empty and the title is not confident.
        EXPECT_EQ(title.confident(), c.hit.has_value() && !c.keys.isEmpty());
    }
}

// Both halves give the corner and the argument opposite years, so the outcome shows which one was
// used. "Late Bloomer" can be read for 2004 but not for 2002.
TEST(RetroTitleRead, TheCornerYearComesBeforeTheGivenYear)
{
    Retro r;
    r.band({u"Late Bloomer"_s});
    Corner corner = oldCorner(u"Jim Nelson"_s, u"1"_s, std::nullopt, 2002);
    EXPECT_FALSE(r.title(corner, 2004).confident());
    // The corner's year stays 2002, yet the late name is now found: the end of a year range goes
    // before its start, and both go before the argument.
    corner.yearMax = 2004;
    EXPECT_TRUE(r.title(corner, 2002).confident());
}

TEST(RetroTitleRead, AnExactReadNeedsACleanBandUnlessItLeadsByTwo)
{
    // "Mistmoon Griffin" and "Mistmoon Griffon" are one letter apart: only a whole-band read names one.
    const ordered_json more = {{"vis/41", row("id-vis-41", "Mistmoon Griffon", "Visions", "Amy Weber")}};
    // The same exact spelling is read at two confidences. Its distance is 0 and the runner-up's is
    // 1, a lead of one only, so the clean band at 0.99 keeps the hit and the weak one at 0.5 loses
    // it.
    for (const double conf : {0.99, 0.5}) {
        SCOPED_TRACE(conf);
        Retro r(more);
        r.band({u"Mistmoon Griffin"_s}, conf);
        const RetroTitle title = r.title(std::nullopt, 1997);
        if (conf > 0.9) {
            ASSERT_TRUE(title.hit());
            EXPECT_EQ(title.hit()->name, u"mistmoongriffin"_s);
            EXPECT_EQ(title.hit()->d, 0);
            // The distance of the second-best name: "Griffon" differs from "Griffin" in one
            // letter. This gap is what the lead is measured from.
            EXPECT_EQ(title.hit()->next, 1);
        } else {
            EXPECT_FALSE(title.hit());
        }
    }
}

// Each case gives a corner without a title band, so the result rests on year, total, number and
// credit. For 350 in 1996 both Mirage (1996) and Tempest (1997) are within a year and fit the
// total, and the credit then picks Mirage.
TEST(RetroSolver, LegacyTier)
{
    const struct {
        const char *what;
        Corner corner;
        std::optional<QString> id;
        QString trace;
        QStringList locks;
    } cases[] = {
        {"the credit picks one of two sets with the number", oldCorner(u"Ron Spencer"_s, u"350"_s, 350, 1996),
            u"id-mir-350"_s, u"legacy mir/350 (artist~)"_s,
            {u"year=© 1996"_s, u"total=/350"_s, u"artist=Ron Spencer"_s}},
        {"no total", oldCorner(u"Ron Spencer"_s, u"350"_s, std::nullopt, 1996), std::nullopt,
            u"legacy 1996|0 → no set"_s, {}},
        {"a total of 0", oldCorner(u"Ron Spencer"_s, u"350"_s, 0, 1996), std::nullopt, u"legacy 1996|0 → no set"_s, {}},
        // Mirage (1996) is two years from 1998; Tempest (1997) is one.
        {"a set two years off is no candidate", oldCorner(u"Una Fricker"_s, u"350"_s, 350, 1998), u"id-tmp-350"_s,
            u"legacy tmp/350 (unique)"_s, {u"year=© 1998"_s, u"total=/350"_s, u"artist=Una Fricker"_s}},
        {"no set within a year", oldCorner(u"Ron Spencer"_s, u"350"_s, 350, 1999), std::nullopt,
            u"legacy 1999|350 → no set"_s, {}},
        // Ice Age tops at 383 and has no card 373 or 372.
        {"a set topping 10 away is a candidate", oldCorner(u"Amy Weber"_s, u"73"_s, 373, 1995), std::nullopt,
            u"legacy 1995|373 → ice/73 artist mismatch (\"Amy Weber\" vs index) → refused"_s,
            {u"year=© 1995"_s, u"total=-"_s}},
        {"a set topping 11 away is not", oldCorner(u"Kaja Foglio"_s, u"73"_s, 372, 1995), std::nullopt,
            u"legacy 1995|372 → no set"_s, {}},
        {"no candidate set holds the number", oldCorner(u"Ron Spencer"_s, u"999"_s, 350, 1996), std::nullopt,
            u"legacy 1996|350 → 2 sets, none has #999"_s, {u"year=© 1996"_s, u"total=/350"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Retro r;
        const auto answer = r.solve(c.corner, u"legacy tier"_s);
        EXPECT_EQ(answer ? std::optional<QString>(answer->id()) : std::nullopt, c.id);
        // The trace starts with the year and total that were searched. A missing total is written
        // as 0, so "no total" and "a total of 0" end in the same text.
        EXPECT_EQ(r.trace(), c.trace);
        // The chips show how far a solve got. None lock when no set fits; year and total lock once
        // there are candidate sets, even if the number is then missing from them; the artist joins
        // on a commit.
        EXPECT_EQ(r.locks(), c.locks);
    }
}

// The number as read is tried first and then the alternatives in their order. The trace of a
// failure lists each number tried.
TEST(RetroSolver, NumbersAlternativesAreTriedInOrder)
{
    Retro r;
    Corner corner = oldCorner(u"Ron Spencer"_s, u"999"_s, 350, 1996);
    corner.cnAlts = {u"99"_s};
    EXPECT_FALSE(r.solve(corner, u"legacy tier"_s));
    EXPECT_EQ(r.trace(), u"legacy 1996|350 → 2 sets, none has #999 or #99"_s);
    // "999" and "99" both miss, and the search still goes on to "350". A miss on one alternative
    // must not end the solve.
    corner.cnAlts = {u"99"_s, u"350"_s};
    const auto answer = r.solve(corner, u"legacy tier"_s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id(), u"id-mir-350"_s);
}

// Runs the same committing corner with no title, an agreeing title and a disagreeing one. The
// answer must be the same card each time; only the trace and the logs may differ.
TEST(RetroSolver, TheTitleNeverBlocksANumberChannelCommit)
{
    const struct {
        QStringList band;
        QString traceTail;
        QString logTitle;
        QStringList refusal;
    } cases[] = {
        {{}, QString(), u"NONE"_s, {}},
        {{u"Zuberi, Golden Feather"_s}, u" · title confirms"_s, u"zuberigoldenfeather"_s, {}},
        {{u"Mogg Fanatic"_s}, u" · title disagrees"_s, u"moggfanatic"_s,
            {u"retro: band \"moggfanatic\" does not name the committed mir/350 (Zuberi, Golden Feather) — committing "
             u"on the number channel, title logged only"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logTitle.toStdString());
        Retro r;
        // A frame without a zone read gives no title at all, which the log shows as NONE. Here the
        // trace has no tail about the title.
        if (c.band.isEmpty())
            r.core().kept.frame = tandrel::ScanFrame {};
        else
            r.band(c.band);
        const auto answer = r.solve(oldCorner(u"Ron Spencer"_s, u"350"_s, 350, 1996), u"legacy tier"_s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id(), u"id-mir-350"_s);
        EXPECT_EQ(r.trace(), u"legacy mir/350 (artist~)"_s + c.traceTail);
        // "retro: " and "retro[" are separate prefixes. The first carries the note on a
        // disagreeing title, and the second the one summary line of the solve.
        EXPECT_EQ(r.logsStarting(u"retro: "_s), c.refusal);
        EXPECT_EQ(r.logsStarting(u"retro["_s),
            QStringList {
                u"retro[legacy tier]: title="_s + c.logTitle + u" · tier="_s + answer->matched() + u" → TIER WINS"_s});
    }
}

// A short number may be a longer one with a digit lost: 112 without its first digit and 120
// without its last both read as 12. How many such cards share the credit decides between a
// question and waiting for a better read.
TEST(RetroSolver, ATruncatedNumberHoldsTheFrame)
{
    // Four longer numbers by the same credit (112, 120, 121, 122) cut down to 12.
    const ordered_json more = {{"ice/121", row("id-ice-121", "Jester's Cap", "Ice Age", "Amy Weber")},
        {"ice/122", row("id-ice-122", "Jester's Mask", "Ice Age", "Amy Weber")}};
    Retro r(more);
    EXPECT_FALSE(r.solve(oldCorner(u"Amy Weber"_s, u"12"_s, 383, 1995), u"legacy tier"_s));
    // Four longer cards are too many to ask about, so the solve gives no answer and explains
    // itself in the trace.
    EXPECT_EQ(r.trace(),
        u"legacy 1995|383 → ice/12 — \"12\" is 2 digits and 4 longer cards by this credit line truncate to it"_s);
    // The hold is the second half of that outcome: it keeps the frame and shows the user a hint in
    // place of a card.
    EXPECT_TRUE(r.core().read.magicHold);
    EXPECT_EQ(r.core().read.magicHoldLine, u"That number may be missing a digit — hold steady a moment"_s);

    // Two of them make a short truncation question instead.
    Retro fewer;
    // Without the two added rows only 112 and 120 are left, few enough to offer beside 12. The
    // question's id is built on the number as read, ice/12.
    const auto ask = fewer.solve(oldCorner(u"Amy Weber"_s, u"12"_s, 383, 1995), u"legacy tier"_s);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->id(), u"pick:mtg:trunc:ice/12"_s);
    EXPECT_EQ(fewer.trace(), u"legacy ice/12 truncation-ambiguous with ice/120,ice/112 → ask"_s);
    // A question is an answer, so the frame must not also be held.
    EXPECT_FALSE(fewer.core().read.magicHold);
}

TEST(RetroSolver, TheTitleNarrowsOrCommitsThePool)
{
    // #40 of 167 in 1997: Visions (167 cards, vouched by the total) and Weatherlight (160) both print it.
    const Corner corner = oldCorner(u"Amy Weber"_s, u"40"_s, 167, 1997);
    {
        SCOPED_TRACE("the title picks the vouched printing: commit");
        Retro r;
        r.band({u"Mistmoon Griffin"_s});
        const auto answer = r.solve(corner, u"legacy tier"_s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id(), u"id-vis-40"_s);
        // A commit from a pool of two needs all three to agree: the title names one printing, the
        // total equals its set's 167, and the credit matches.
        EXPECT_EQ(r.trace(), u"one-solver commit vis/40 — title mistmoongriffin (d=0 next=15) + #40/167 + credit"_s);
        EXPECT_EQ(r.locks(),
            (QStringList {u"title=Mistmoon Griffin"_s, u"year=© 1997"_s, u"total=/167"_s, u"artist=Amy Weber"_s}));
    }
    {
        SCOPED_TRACE("the title picks the printing the total does not vouch for: ask");
        Retro r;
        r.band({u"Abyssal Gatekeeper"_s});
        // Set beforehand so that the check below can show the solve releasing an earlier hold when
        // it asks.
        r.core().read.magicHold = true;
        const auto answer = r.solve(corner, u"legacy tier"_s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id(), u"pick:mtg:setamb:wth/40"_s);
        // The title leaves one row, but Weatherlight tops at 160 and the printed total is 167.
        // Being close made the set a candidate; it does not vouch for it, so a single row is still
        // asked.
        EXPECT_EQ(r.logsStarting(u"overlap: "_s),
            QStringList {u"overlap: NARROWED 2 → 1 rows, 1 distinct name(s) [abyssalgatekeeper] — asked because: "
                         u"total/167 vouches nothing"_s});
        EXPECT_EQ(r.trace(),
            u"one-solver legacy 1997|167 → title abyssalgatekeeper → abyssalgatekeeper (1 of 2, d=0 next=16) → "
            u"ask[1] wth/40"_s);
        // The mark is stored under the question's id, so later steps can tell that the title has
        // already narrowed its rows.
        EXPECT_TRUE(r.core().vote.pickNameNarrowedOf(answer->id()));
        EXPECT_FALSE(r.core().read.magicHold);
        EXPECT_TRUE(r.locks().contains(u"title=Abyssal Gatekeeper"_s));
    }
    {
        SCOPED_TRACE("no title: the pool is asked as it is");
        Retro r;
        r.core().kept.frame = tandrel::ScanFrame {};
        const auto answer = r.solve(corner, u"legacy tier"_s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id(), u"pick:mtg:setamb:vis/40"_s);
        // With no reads there is nothing to narrow by, and the log names the two families that
        // remain.
        EXPECT_EQ(r.logsStarting(u"overlap: "_s),
            QStringList {u"overlap: DECLINED — reads= over 2 candidates · families=2 · [mistmoongriffin, "
                         u"abyssalgatekeeper]"_s});
        // The rows are found again by the id of the question. They keep the order in which the
        // candidates were tried, and the id takes the first of them.
        EXPECT_EQ(
            tandrel::test::ids(*r.core().vote.pickRows(answer->id())), (QStringList {u"id-vis-40"_s, u"id-wth-40"_s}));
    }
}

TEST(RetroSolver, AContradictingTitleHandsOverToTheVocabulary)
{
    // The number was misread: #30 of Visions is the card in hand, the pool holds the two #40s.
    const ordered_json more = {{"vis/30", row("id-vis-30", "Feral Griffin", "Visions", "Amy Weber")}};
    const Corner corner = oldCorner(u"Amy Weber"_s, u"40"_s, 167, 1997);
    {
        SCOPED_TRACE("the title names another era card the other chips fit: its family is asked");
        Retro r(more);
        r.band({u"Feral Griffin"_s});
        const auto answer = r.solve(corner, u"legacy tier"_s);
        ASSERT_TRUE(answer);
        // The card in hand is found through its name although the number was wrong. With the
        // number channel contradicted this stays a question, even with one row.
        EXPECT_EQ(answer->id(), u"pick:mtg:family:vis/30"_s);
        EXPECT_EQ(r.logsStarting(u"one-solver: title"_s),
            QStringList {u"one-solver: title \"feralgriffin\" names none of 2 candidates (2 names)"_s});
        // The number channel did have a question of its own (setamb). The contradiction sends the
        // solve on to the vocabulary instead of returning it at once.
        EXPECT_EQ(r.logsStarting(u"retro["_s),
            QStringList {u"retro[legacy tier]: title=feralgriffin CONTRADICTED · tier=setamb → overlap/vocab runs"_s});
        EXPECT_EQ(r.trace(),
            u"one-solver legacy tier (title names none of the pool) · title: pool is already one family (feralgriffin) "
            u"· artist vouches: 1 of 1 · year 1996..1998: 1 of 1 · total /167: vouches for nothing, narrows nothing → "
            u"ask[1] vis/30 (d=0 next=6)"_s);
    }
    {
        SCOPED_TRACE("the era card's artist disagrees: the number channel's question stands");
        Retro r(more);
        r.band({u"Vampiric Link"_s});
        const auto answer = r.solve(corner, u"legacy tier"_s);
        ASSERT_TRUE(answer);
        // When the vocabulary finds a name but no support for it, the earlier question must come
        // back; otherwise a misread title would cost the user a usable choice.
        EXPECT_EQ(answer->id(), u"pick:mtg:setamb:vis/40"_s);
        EXPECT_EQ(r.trace(), u"legacy 1997|167 → ask[setamb] vis/40 wth/40"_s);
        const QStringList solverLines = r.logsStarting(u"one-solver: legacy tier"_s);
        ASSERT_EQ(solverLines.size(), 1);
        // Only the end of the line is compared, since that is where the reason for giving up
        // stands.
        EXPECT_TRUE(solverLines.first().endsWith(u"→ title chose vampiriclink and nothing corroborates it"_s));
    }
    {
        SCOPED_TRACE("the title names nothing of the era");
        Retro r(more);
        r.band({u"Qqqqzzzz Xxxxyyyy"_s});
        const auto answer = r.solve(corner, u"legacy tier"_s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id(), u"pick:mtg:setamb:vis/40"_s);
        // The read has letters enough to be used but is near no name of the era, so the number
        // channel's question stands here too.
        EXPECT_EQ(r.logsStarting(u"one-solver: \""_s),
            QStringList {u"one-solver: \"qqqqzzzzxxxxyyyy\" names no card in the era"_s});
    }
}

// Without a corner there is no number to search by, so the legacy tier has nothing to offer.
// Artist and year come in as arguments and serve the title's family.
TEST(RetroSolver, WithoutACornerOnlyTheVocabularyAnswers)
{
    Retro r;
    r.band({u"Mistmoon Griffin"_s});
    r.core().read.magicHold = true;
    const auto answer = r.solve(std::nullopt, u"no corner, ©1997"_s, u"Amy Weber"_s, 1997);
    ASSERT_TRUE(answer);
    // Name, artist and year all fit one printing, and it is still a question: without a number the
    // vocabulary does not commit.
    EXPECT_EQ(answer->id(), u"pick:mtg:family:vis/40"_s);
    EXPECT_EQ(answer->matched(), u"family:mistmoongriffin"_s);
    EXPECT_EQ(r.logsStarting(u"retro["_s),
        QStringList {u"retro[no corner, ©1997]: title=mistmoongriffin · tier=nothing → overlap/vocab runs"_s});
    // Only the start is compared, which shows that the vocabulary wrote the trace.
    EXPECT_TRUE(r.trace().startsWith(u"one-solver "_s)) << r.trace().toStdString();
    EXPECT_FALSE(r.core().read.magicHold);

    // Nothing of the era read: no answer.
    Retro none;
    none.band({u"Qqqqzzzz"_s});
    EXPECT_FALSE(none.solve(std::nullopt, u"no corner, ©1997"_s, u"Amy Weber"_s, 1997));
}

TEST(RetroSolver, OtherReadingsOfThePairOnlyEverAsk)
{
    // The slash was lost in this read: "40350" is the number, there is no total, and the pair
    // alternative offers 40/350 as another way to split it.
    Corner corner = oldCorner(u"Amy Weber"_s, u"40350"_s, std::nullopt, 1996);
    corner.pairAlts = {u"40/350"_s};
    {
        Retro r;
        r.core().kept.frame = tandrel::ScanFrame {};
        const auto answer = r.solve(corner, u"legacy tier"_s);
        ASSERT_TRUE(answer);
        // The id's kind is "peel", which marks a question that came from another reading of the
        // pair. It is keyed by the first row, mir/40.
        EXPECT_EQ(answer->id(), u"pick:mtg:peel:mir/40"_s);
        EXPECT_EQ(
            tandrel::test::ids(*r.core().vote.pickRows(answer->id())), (QStringList {u"id-mir-40"_s, u"id-tmp-40"_s}));
    }
    {
        // The title names one printing; it is still asked, never committed.
        Retro r;
        r.band({u"Ekundu Griffin"_s});
        const auto answer = r.solve(corner, u"legacy tier"_s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->id(), u"pick:mtg:peel:mir/40"_s);
        // The log lists each reason against a commit: this path may only ask, the pair is an
        // alternative reading, and the corner itself has no total, shown as 0.
        EXPECT_EQ(r.logsStarting(u"overlap: "_s),
            QStringList {u"overlap: NARROWED 2 → 1 rows, 1 distinct name(s) [ekundugriffin] — asked because: askOnly, "
                         u"pairAlts(answered by name), total/0 vouches nothing"_s});
    }
    {
        Retro r;
        // Changes the corner shared by the blocks above, so this case has to come last. No set
        // tops near 999, so the other reading gives no candidate.
        corner.pairAlts = {u"40/999"_s};
        EXPECT_FALSE(r.solve(corner, u"legacy tier"_s));
        EXPECT_EQ(r.trace(), u"legacy 1996|ask-only → no candidate"_s);
    }
}

TEST(RetroSolver, ARangeEndWidensTheYearsWhenNoSetFits)
{
    // #40 of 350 printed 1995-1997: Ice Age's year claims nothing, the ask-only window finds Mirage and Tempest.
    Corner corner = oldCorner(u"Amy Weber"_s, u"40"_s, 350, 1995);
    // The range now runs from 1995 to 1997. Ice Age tops at 383, which is 33 away from 350 and no
    // fit, while Mirage and Tempest both fit the total.
    corner.yearMax = 1997;
    Retro r;
    r.core().kept.frame = tandrel::ScanFrame {};
    const auto answer = r.solve(corner, u"legacy tier"_s);
    ASSERT_TRUE(answer);
    // A printing found by widening the years is asked and not committed, as two sets hold number
    // 40.
    EXPECT_EQ(answer->id(), u"pick:mtg:setamb:mir/40"_s);

    // The wider years still need a total to pick sets by. Without one there is no candidate, and
    // the trace shows the end of the range, 1997.
    corner.total.reset();
    EXPECT_FALSE(r.solve(corner, u"legacy tier"_s));
    EXPECT_EQ(r.trace(), u"legacy 1997|0 → no set"_s);
}

// Covers cards that print a number pair but no year. The pair comes from the frame's text and the
// name from the name zone, or from the title pass when there is no zone read. One printing with an
// exact name commits, and two printings make a question.
TEST(RetroSolver, NoYearByName)
{
    const struct {
        const char *what;
        QString ocr;
        std::optional<QString> name;  // the name zone's line; none: no zone read, the title pass's text
        QString titleName;
        std::optional<QString> id;
        QString log;
        QString trace;
    } cases[] = {
        {"no number pair", u"Illus. Adam Rex"_s, u"Soltari Lancer"_s, {}, std::nullopt, {}, {}},
        {"one printing, exact name: commit", u"Illus. Amy Webber 40/350"_s, u"Field of Souls"_s, {}, u"id-tmp-40"_s,
            u"no-year: 40/350 name=\"Field of Souls\" -> tmp/40 (one printing)"_s,
            u"no-year 40/350 + name \"Field of Souls\" -> tmp/40"_s},
        {"the title pass's text without a zone read", u"40/350"_s, std::nullopt, u"Field of Souls"_s, u"id-tmp-40"_s,
            u"no-year: 40/350 name=\"Field of Souls\" -> tmp/40 (one printing)"_s,
            u"no-year 40/350 + name \"Field of Souls\" -> tmp/40"_s},
        {"two printings of the name: ask", u"41/350"_s, u"Soltari Lancer"_s, {},
            u"pick:retro:noyear:41:soltarilancer"_s,
            u"no-year: 41/350 name=\"Soltari Lancer\" -> tmp/41 tpr/41 (2 printings)"_s,
            u"no-year 41/350 + name \"Soltari Lancer\" -> tmp/41 tpr/41 (ask)"_s},
        {"one printing, name only contained: a single row asks nothing", u"40/350"_s, u"Field of Souls Ravenous"_s, {},
            std::nullopt,
            u"no-year: 40/350 name=\"Field of Souls Ravenous\" -> tmp/40 (one printing, name not exact or "
            u"fuzzy: ask)"_s,
            {}},
        {"no printing of that name", u"40/350"_s, u"Lightning Bolt"_s, {}, std::nullopt,
            u"no-year: 40/350 name=\"Lightning Bolt\" ->  (no printing with that name and number)"_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Retro r;
        r.core().context.ocrText = c.ocr;
        // Starts from an empty trace, so an empty trace at the end proves that the call wrote
        // none.
        r.core().context.trace.clear();
        // The zone read exists only for cases with a name line. Leaving it out is what makes the
        // solver fall back to the title pass's text.
        if (c.name) {
            tandrel::ZoneRead zone;
            zone.game = u"mtg"_s;
            zone.nameLines = {LineConf {*c.name, 0.99, 0.99, std::nullopt}};
            tandrel::TextBlock block;
            block.lines.push_back(textLine(*c.name, 0.99));
            zone.topText = tandrel::RecognizedText {*c.name, {block}};
            r.core().read.zoneRead = zone;
        }
        r.core().read.titleName = c.titleName;
        // Called directly and without an event loop: this path does not wait for the title band.
        const auto answer = r.solver().resolveNoYearByName();
        EXPECT_EQ(answer ? std::optional<QString>(answer->id()) : std::nullopt, c.id);
        // The log tells apart cases that all answer nothing. Without a pair there is no line at
        // all, while a name that is merely contained in the read finds its printing, is logged,
        // and then has too few rows to ask about.
        EXPECT_EQ(r.logsStarting(u"no-year: "_s), c.log.isEmpty() ? QStringList {} : QStringList {c.log});
        EXPECT_EQ(r.trace(), c.trace);
        if (answer && answer->id().startsWith(u"pick:"_s)) {
            EXPECT_EQ(answer->name(), u"Soltari Lancer"_s);
            EXPECT_EQ(answer->cn(), u"41"_s);
            EXPECT_EQ(answer->matched(), u"retro"_s);
            // Both printings must be stored under the question's id, or the user's choice could
            // not be turned into a card.
            EXPECT_EQ(tandrel::test::ids(*r.core().vote.pickRows(answer->id())),
                (QStringList {u"id-tmp-41"_s, u"id-tpr-41"_s}));
        }
    }
}

// The solver keeps `title` and `contradicted` as members during a solve. If either outlived it,
// the next card would be judged by the previous card's title.
TEST(RetroSolver, TheSolveStateIsResetOnEveryExit)
{
    Retro r;
    r.band({u"Vampiric Link"_s});
    // Contradicted during the solve, reset after it.
    ASSERT_TRUE(r.solve(oldCorner(u"Amy Weber"_s, u"40"_s, 167, 1997), u"legacy tier"_s));
    EXPECT_TRUE(r.solver().title.isNone());
    EXPECT_FALSE(r.solver().contradicted);

    // An exception inside the solve passes on after the reset.
    r.solver().host.hasRow = [](const QString &) -> bool { throw std::runtime_error("rows gone"); };
    // A named reference for the coroutine below to capture, so it works on the same solver whose
    // host was just changed.
    tandrel::RetroSolver &solver = r.solver();
    // A coroutine lambda reads its captures from the lambda object, so `solving` has to live until
    // its task is done. Waiting for it in the same scope ensures that.
    const auto solving = [&solver]() -> QCoro::Task<bool> {
        try {
            auto task = solver.retroSolve(oldCorner(u"Amy Weber"_s, u"40"_s, 167, 1997), u"legacy tier"_s);
            // An exception thrown in the solve is kept in its task and comes out at this co_await,
            // so the wait has to be inside the try block.
            co_await std::move(task);
        } catch (const std::runtime_error &) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(QCoro::waitFor(solving()));
    EXPECT_TRUE(r.solver().title.isNone());
    EXPECT_FALSE(r.solver().contradicted);
}

// Changes the engine after the band was read but before the solve goes on. The corner alone would
// commit id-mir-350, so an empty answer can only come from the checks after the wait.
TEST(RetroSolver, AnswersNothingWhenTheEngineMovesOnDuringTheTitleRead)
{
    const Corner corner = oldCorner(u"Ron Spencer"_s, u"350"_s, 350, 1996);
    const struct {
        const char *what;
        std::function<void(tandrel::ScanCore &)> meanwhile;
    } cases[] = {
        {"the engine is closed", [](tandrel::ScanCore &core) { core.dispose(); }},
        {"another game", [](tandrel::ScanCore &core) { core.enterGame(u"mtg"_s); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Retro r;
        r.band({u"Zuberi, Golden Feather"_s});
        // Keeps a copy of the real band function before it is replaced; the replacement would
        // otherwise call itself without end.
        const auto band = r.solver().host.band;
        // The captures by reference hold because solve() waits for the whole task before this loop
        // turn ends.
        r.solver().host.band = [&r, band, &c]() -> QCoro::Task<RetroBand> {
            RetroBand read = co_await band();
            // Runs after a complete band read, so the solve has a good title in hand and must drop
            // it. Closing shows up through `open`, and entering a game through the card serial.
            c.meanwhile(r.core());
            co_return read;
        };
        EXPECT_FALSE(r.solve(corner, u"legacy tier"_s));
        // No summary line means that the solve stopped before either tier ran, rather than running
        // them and throwing the result away.
        EXPECT_TRUE(r.logsStarting(u"retro["_s).isEmpty());
        EXPECT_TRUE(r.solver().title.isNone());
    }
}

TEST(RetroSolver, AnswersNothingWhenTheEngineIsGoneAfterTheTitleRead)
{
    // Held by pointer so that the whole engine can be destroyed while the solve is still waiting.
    auto r = std::make_unique<Retro>();
    r->band({u"Zuberi, Golden Feather"_s});
    // Captures nothing on purpose: this function goes with the engine's host while its coroutine
    // is still asleep, so the coroutine may use only its own locals.
    r->solver().host.band = []() -> QCoro::Task<RetroBand> {
        // Long enough for the zero-delay timer below to destroy the engine first.
        co_await QCoro::sleepFor(5ms);
        RetroBand band;
        band.image = true;
        co_return band;
    };
    auto task = r->solver().retroSolve(oldCorner(u"Ron Spencer"_s, u"350"_s, 350, 1996), u"legacy tier"_s);
    // Fires once waitFor runs the event loop, so the engine goes while the solve is suspended.
    // After that the solver may check only the `life` pointer, which expires with the engine, and
    // must not touch its own members.
    QTimer::singleShot(0, [&r] { r.reset(); });
    EXPECT_FALSE(QCoro::waitFor(std::move(task)));
    // Confirms that the timer did run, so the empty answer above came from an engine that was
    // gone.
    EXPECT_FALSE(r);
}

}  // namespace

namespace {

TEST(RetroSolver, BadSetDataGivesNothing)
{
    // Three kinds of bad data: no object at all, a "meta" that is not a table, and a set entry
    // that has a name and a year but no kind.
    for (const ordered_json &sets : {ordered_json::array(), ordered_json {{"meta", ordered_json::array()}},
             ordered_json {{"meta", {{"mir", ordered_json::array({"Mirage", 1996})}}}}}) {
        SCOPED_TRACE(sets.dump());
        Retro r;
        // Takes the place of the good table from the constructor. The card rows stay, so only the
        // set data can cause the missing answer.
        r.m.index().adoptSets(sets);
        // A marker text: if it survives, the solve left the trace alone.
        r.core().context.trace = u"before"_s;
        r.band({u"Zuberi, Golden Feather"_s});
        EXPECT_FALSE(r.solve(oldCorner(u"Ron Spencer"_s, u"350"_s, 350, 1996), u"legacy tier"_s));
        // A short set entry is no candidate; no table at all leaves the trace alone.
        EXPECT_EQ(
            r.trace(), sets.is_object() && sets["meta"].is_object() ? u"legacy 1996|350 → no set"_s : u"before"_s);
        // The title is still read and shown without set data. The tiers then find nothing, and the
        // solve ends with no answer and no exception.
        EXPECT_EQ(r.logsStarting(u"retro["_s),
            QStringList {u"retro[legacy tier]: title=zuberigoldenfeather · tier=nothing → overlap/vocab runs"_s});
    }
}

}  // namespace
