// The narrowing inputs the engine gathers for a frame: the pack names and the name pool, the Gundam
// plate, plus and SP marks, and the Magic credit lines; driven through the engine's core and clock.
#include "app/scan_core/worker/scan_engine.h"

#include "app/identify/narrow/narrow_patience.h"
#include "app/index/magic_fixture_test.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/read/zone_read.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

std::shared_ptr<const JsonMap> packMap(const ordered_json &cards)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

ordered_json fixture(const QString &path)
{
    QFile file(u"" TANDREL_FIXTURES "/narrow/"_s + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return ordered_json::parse(file.readAll().toStdString(), nullptr, false);
}

QString text(const ordered_json &j, const char *key)
{
    return j.contains(key) && j[key].is_string() ? QString::fromStdString(j[key].get<std::string>()) : QString();
}

LineConf lineOf(const ordered_json &j)
{
    return LineConf {text(j, "text"), j["mean"].get<double>(), j["min"].get<double>(), std::nullopt};
}

LineConf clean(const QString &t)
{
    return LineConf {t, 0.99, 0.95, std::nullopt};
}

CardResult row(const QString &name, const QString &id, const QString &set, const QString &cn, const QString &matched,
    const QString &tells = QString())
{
    return CardResult(name, set, u"Set"_s, cn, id, tells, matched, std::nullopt, std::nullopt);
}

class NarrowEngineTest : public ::testing::Test {
protected:
    NarrowEngineTest()
    {
        ScanCore::Options options;
        options.eyes = nullptr;
        options.stare = std::make_shared<Stare>(0);
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        test::captureLog(lines);
        engine->rearmForScan();
    }
    ~NarrowEngineTest() override { test::stopCapturingLog(); }

    ScanCore &core() { return engine->core(); }
    FramePipeline &pipeline() { return core().pipeline(); }

    // The game's pack table as the pack state reads it.
    void usePack(const QString &game, const ordered_json &cards)
    {
        std::shared_ptr<const JsonMap> map = packMap(cards);
        core().pack().sources.maps = [game, map] { return PackMaps {{game, map}}; };
    }

    // The read plan of the frame: its printed code as read.
    void planCode(const QString &game, const QString &code)
    {
        PackReadAttempt attempt;
        attempt.plan = PackReadPlan {
            game_profiles::gameProfile(game), core().pack().sources.maps().value(game), GameRead(code, code), code};
        core().pack().attempt = attempt;
    }

    // A zone read with these name lines.
    void nameLines(std::vector<LineConf> names)
    {
        ZoneRead zone;
        zone.game = core().context.game;
        zone.nameLines = std::move(names);
        core().read.zoneRead = zone;
        core().read.hasZoneRead = true;
    }

    FakeClock clock;
    ScopedClock scoped {clock};
    std::unique_ptr<LocalScanEngine> engine;
    QStringList lines;
};

// When the name hold ends, a look-alike code whose pack name the clean name lines name is asked as
// that card; otherwise the code's one card, or its printings.
TEST_F(NarrowEngineTest, TheNameHoldAsksTheNamePoolCardOrTheCodesOwnPrintings)
{
    const ordered_json cards = {
        {"OP01-007", {{"", "Nami", "Romance Dawn", "", nullptr, "op:op01-007:a", ""}}},
        {"OP01-001", {{"", "Roronoa Zoro", "Romance Dawn", "", nullptr, "op:op01-001:a", ""}}},
        {"OP01-017", {{"", "Nico Robin", "Romance Dawn", "", nullptr, "op:op01-017:a", ""}}},
        {"OP01-071", {{"", "Nico Robin", "Romance Dawn", "", nullptr, "op:op01-071:a", ""}}},
        {"OP02-007", {"not a row", {"only one cell"}, {"", 7}, {"", "Kid"}}},
        {"OP09-009", "not a list"},
    };
    engine->enterGame(u"onepiece"_s);
    usePack(u"onepiece"_s, cards);

    // The pack names: the second cell of every row that has one as text.
    EXPECT_EQ(pipeline().packNamesOf(u"OP01-001"_s), QStringList {u"Roronoa Zoro"_s});
    EXPECT_EQ(pipeline().packNamesOf(u"OP02-007"_s), QStringList {u"Kid"_s});
    EXPECT_TRUE(pipeline().packNamesOf(u"OP09-009"_s).isEmpty());
    EXPECT_TRUE(pipeline().packNamesOf(u"OP99-999"_s).isEmpty());

    const CardResult nami = row(u"Nami"_s, u"op:op01-007:a"_s, u"OP01"_s, u"007"_s, u"onepiece:OP01-007"_s);
    const CardResult ask = row(u"Nami"_s, u"pick:onepiece:OP01-007"_s, u"OP01"_s, u"007"_s, u"onepiece:OP01-007"_s);
    struct Case {
        const char *what;
        QString code;  // the read plan's printed code; empty: no plan
        QString name;
        bool question;
        QString poolLine;
        QString askId;  // empty: the winner itself
        QString description;
    };
    const std::vector<Case> cases = {
        {"a look-alike names the read name", u"OP01-007"_s, u"Roronoa Zoro"_s, false,
            u"narrow: name pool for OP01-007: OP01-001 -> Roronoa Zoro [OP01 #001]"_s, u"pick:confirm:op:op01-001:a"_s,
            u"name pool OP01-007"_s},
        {"the code's own name", u"OP01-007"_s, u"Nami"_s, false, u"narrow: name pool for OP01-007: none"_s,
            u"pick:confirm:op:op01-007:a"_s, u"the code's card"_s},
        {"two look-alikes name it", u"OP01-077"_s, u"Nico Robin"_s, false,
            u"narrow: name pool for OP01-077: OP01-017,OP01-071"_s, u"pick:confirm:op:op01-007:a"_s,
            u"the code's card"_s},
        {"no plan", QString(), u"Roronoa Zoro"_s, false, u"narrow: name pool for -: none"_s,
            u"pick:confirm:op:op01-007:a"_s, u"the code's card"_s},
        {"a question of three printings", u"OP01-007"_s, u"Nami"_s, true, u"narrow: name pool for OP01-007: none"_s,
            QString(), u"the code's 3 printings"_s},
    };
    for (const Case &c : cases) {
        lines.clear();
        core().context.trace.clear();
        core().pack().attempt.reset();
        if (!c.code.isEmpty())
            planCode(u"onepiece"_s, c.code);
        nameLines({clean(c.name)});
        if (c.question)
            core().vote.setPickRows(ask.id(),
                {nami, row(u"Nami"_s, u"op:op01-007:p"_s, u"OP01"_s, u"007"_s, {}),
                    row(u"Nami"_s, u"op:op01-007:sp"_s, u"OP01"_s, u"007"_s, {})});
        const CardResult asked = pipeline().nameHoldAsk(c.question ? ask : nami);
        EXPECT_TRUE(lines.contains(c.poolLine)) << c.what << "\n" << lines.join(u'\n').toStdString();
        EXPECT_EQ(asked.id(), c.askId.isEmpty() ? ask.id() : c.askId) << c.what;
        EXPECT_TRUE(core().context.trace.endsWith(u" · hold ends -> ask ("_s + c.description + u')')) << c.what;
    }
}

// When the read plan parsed the winner's own code, the confidences of the code's digits stand for
// the number line in the single-read verdict.
TEST_F(NarrowEngineTest, TheCodesDigitsStandForTheNumberLine)
{
    engine->enterGame(u"onepiece"_s);
    usePack(u"onepiece"_s, {{"OP01-017", {{"", "Nami", "Romance Dawn", "", nullptr, "op:op01-017:a", ""}}}});
    const QString read = u"OP01-017 Nami"_s;
    std::vector<double> perChar(std::size_t(read.size()), 0.5);
    for (const std::size_t digit : {2u, 3u, 5u, 6u, 7u})
        perChar[digit] = 0.9;
    perChar[9] = 0.3;
    core().read.lineConfs = {LineConf {read, 0.6, 0.3, perChar}};
    const CardResult nami = row(u"Nami"_s, u"op:op01-017:a"_s, u"OP01"_s, u"017"_s, u"onepiece:OP01-017"_s);
    struct Case {
        const char *what;
        QString code;  // empty: no plan
        QString num;
    };
    for (const Case &c : std::vector<Case> {{"the winner's code", u"OP01-017"_s, u"num=0.90/0.90"_s},
             {"another code", u"OP01-018"_s, u"num=0.60/0.30"_s}, {"no plan", QString(), u"num=0.60/0.30"_s}}) {
        core().pack().attempt.reset();
        if (!c.code.isEmpty())
            planCode(u"onepiece"_s, c.code);
        const QString line = pipeline().singleReadVerdict(nami, true).second;
        EXPECT_TRUE(line.startsWith(u"conf: OP01 #017 "_s + c.num + u' ')) << c.what << ": " << line.toStdString();
    }
}

// The narrowing of a frame over the cases of the narrowing's own fixtures, with every input coming
// from where the engine keeps it: the question's rows, the name zone, the line confidences, the
// game's pack table, the Gundam plate read and the plus marks the patience kept.
TEST_F(NarrowEngineTest, AFrameNarrowsOverWhatTheEngineKeeps)
{
    for (const QString &name : {u"gundam_plus_printing_lock"_s, u"yugioh_name_shared"_s}) {
        const ordered_json in = fixture(name + u"/frame.json"_s);
        const ordered_json want = fixture(name + u"/expected.json"_s);
        const QString game = text(in, "game");
        engine->enterGame(game);
        lines.clear();
        ordered_json cards = ordered_json::object();
        const ordered_json packNames = in.value("packNames", ordered_json::object());
        for (const auto &[code, names] : packNames.items()) {
            ordered_json rows = ordered_json::array();
            for (const ordered_json &n : names)
                rows.push_back({"", n});
            cards[code] = rows;
        }
        usePack(game, cards);

        // The rows carry their rarity as printed; the narrowing reads the code of it.
        const QHash<QString, QString> printed {{u"C"_s, u"Common"_s}, {u"U"_s, u"Uncommon"_s}, {u"R"_s, u"Rare"_s}};
        std::vector<CardResult> rows;
        for (const ordered_json &c : in["candidates"]) {
            const QString code = text(c, "code");
            const QString rarity = text(c, "rarity");
            rows.push_back(row(text(c, "name"), text(c, "id"), text(c, "set"), text(c, "number"), game + u':' + code,
                printed.value(rarity, rarity)));
        }
        const bool isCard = in.value("isCard", false);
        CardResult card = rows.front();
        if (!isCard) {
            card = row(rows.front().name(), u"pick:"_s + game + u":test"_s, rows.front().set(), rows.front().cn(),
                rows.front().matched());
            core().vote.setPickRows(card.id(), rows);
        }
        std::vector<LineConf> names;
        const ordered_json nameRead = in.value("nameLines", ordered_json::array());
        for (const ordered_json &l : nameRead)
            names.push_back(lineOf(l));
        nameLines(names);
        if (in.contains("numberLine"))
            core().read.lineConfs = {lineOf(in["numberLine"])};
        if (in.contains("plateCodes")) {
            GundamNameRead plate;
            plate.name = card.name();
            for (const ordered_json &code : in["plateCodes"])
                plate.codes << QString::fromStdString(code.get<std::string>());
            core().read.gundamName = plate;
        }
        NarrowPatience &patience = core().steps().patience;
        const int commits = core().door().stare().commits();
        const int scene = core().pack().sceneNumber();
        // The earlier frames of the card; a plus mark read with weight 2 settles its count.
        for (int f = 1; f < in.value("frame", 1); ++f)
            patience.see(commits, scene);
        if (const int plus = in.value("plusCount", 0))
            patience.note(commits, plus, 2, scene, false);

        // The frame's answer goes through the step after resolve, as a read frame's does.
        const auto [winner, meta] = pipeline().afterResolve(card, u"raw"_s, 1, 2, false);
        ASSERT_TRUE(winner.has_value()) << name.toStdString();
        const CardResult &out = *winner;
        ASSERT_TRUE(core().read.narrowDecision.has_value()) << name.toStdString();
        const NarrowDecision &decision = *core().read.narrowDecision;
        EXPECT_EQ(decision.verdict, text(want, "verdict")) << name.toStdString();
        EXPECT_EQ(decision.reason, text(want, "reason")) << name.toStdString();
        QStringList remaining;
        for (const NarrowCandidate &c : decision.remaining)
            remaining << c.id;
        QStringList wanted;
        for (const ordered_json &id : want["remaining"])
            wanted << QString::fromStdString(id.get<std::string>());
        EXPECT_EQ(remaining, wanted) << name.toStdString();
        EXPECT_TRUE(lines.contains(text(want, "logLine"))) << lines.join(u'\n').toStdString();
        const ordered_json shares = want.value("shareLogLines", ordered_json::array());
        for (const ordered_json &share : shares)
            EXPECT_TRUE(lines.contains(QString::fromStdString(share.get<std::string>())));
        // A confident read of the one card left is told on the trace of the log.
        if (want.contains("confident")) {
            const QString head
                = u"confident read: "_s + card.name() + u" ["_s + card.set() + u" #"_s + card.cn() + u"] "_s;
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(head); }))
                << lines.join(u'\n').toStdString();
        }
        // A question cut to one printing becomes that row.
        EXPECT_EQ(out.id(), isCard || wanted.size() != 1 ? card.id() : wanted.front()) << name.toStdString();
        clock.advance(10s);
    }
}

// A Gundam question with one row left counts for the read of that row, like a licensed second
// frame; other Gundam questions are ballots of their own.
TEST_F(NarrowEngineTest, AOneRowGundamQuestionCountsForTheReadOfItsRow)
{
    struct Case {
        const char *what;
        QString askId;
        int rows;
        bool counted;
    };
    for (const Case &c : std::vector<Case> {{"a fuzzy code ask", u"pick:fuzzy:gundam:GD01-003"_s, 1, true},
             {"a name ask", u"pick:spv:gdname:sazabi"_s, 1, true},
             {"two rows", u"pick:fuzzy:gundam:GD01-003"_s, 2, false},
             {"a plain code ask", u"pick:gundam:GD01-003"_s, 1, false}}) {
        engine->enterGame(u"gundam"_s);
        lines.clear();
        const CardResult sazabi = row(u"Sazabi"_s, u"gd:gd01-003:a"_s, u"GD01"_s, u"003"_s, u"gundam:GD01-003"_s);
        std::vector<CardResult> rows {sazabi};
        if (c.rows == 2)
            rows.push_back(row(u"Sazabi"_s, u"gd:gd01-003:p"_s, u"GD01"_s, u"003"_s, u"gundam:GD01-003"_s));
        core().vote.setPickRows(c.askId, rows);
        core().vote.castBallot(sazabi.id(), clock.nowMs());
        clock.advance(400ms);
        const CardResult ask = row(u"Sazabi"_s, c.askId, u"GD01"_s, u"003"_s, u"gundam:GD01-003"_s);
        const std::optional<CardResult> plan = pipeline().commitPlan(ask, false);
        const bool logged = lines.contains(
            u"vote: second frame -- the one-card ask of Sazabi [GD01 #003] counts for the read that licensed it"_s);
        EXPECT_EQ(logged, c.counted) << c.what;
        // Counted, the row's two ballots land on the second-look window and the question is planned.
        EXPECT_EQ(plan.has_value(), c.counted) << c.what;
        if (plan) {
            EXPECT_EQ(plan->id(), c.askId) << c.what;
            EXPECT_TRUE(core().vote.ballots().empty()) << c.what;
        }
        clock.advance(10s);
    }
}

// Magic credit lines: the artist of the printing against the other printings of its title, and
// against its twins in a question.
TEST_F(NarrowEngineTest, MagicCreditsTellThePrintingsOfATitleApart)
{
    const ordered_json fix = test::magicFixture();
    ordered_json rows = fix["rows"];
    rows["4ed/300"] = {"id-4ed-300", "Twin Title", "Fourth Edition", "normal", "", 1, "Anson Maddocks"};
    rows["ice/301"] = {"id-ice-301", "Twin Title", "Ice Age", "normal", "", 1, "Amy Weber"};
    rows["m20/123"] = {"id-m20-123", "Shock", "Core Set 2020", "normal", "", 1, "Jason Rainville"};
    rows["pm20/123p"] = {"id-pm20-123p", "Shock", "Core Set 2020 Promos", "normal", "", 1, "Someone"};
    core().magic().adoptRows(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(rows)), nullptr, 7);
    core().magic().adoptSets(fix["sets"]);
    engine->enterGame(u"mtg"_s);
    core().read.lineConfs = {LineConf {u"Illus. Anson Maddocks"_s, 0.99, 0.9, std::nullopt},
        LineConf {u"Illus. Jason Rainville"_s, 0.99, 0.9, std::nullopt}};

    // Against the other printings of the title.
    struct Credit {
        QString set, number;
        int found;
    };
    for (const Credit &c : std::vector<Credit> {{u"4ed"_s, u"300"_s, 1}, {u"ice"_s, u"301"_s, 0}}) {
        const NarrowCandidate candidate {
            u"mtg:"_s + c.set + u'/' + c.number, u"Twin Title"_s, c.set, c.number, 1995, {}, {}};
        const QList<NarrowCredit> found = pipeline().narrowCreditsOf(candidate);
        ASSERT_EQ(found.size(), c.found) << c.set.toStdString();
        if (c.found) {
            EXPECT_EQ(found.front().field, u"artist"_s);
            EXPECT_EQ(found.front().line.text, u"Illus. Anson Maddocks"_s);
        }
    }

    // Against the twins of a question: the read artist keeps the one printing that carries it.
    const std::vector<CardResult> shocks {row(u"Shock"_s, u"mtg:pm20/123p"_s, u"pm20"_s, u"123p"_s, {}),
        row(u"Shock"_s, u"mtg:m20/123"_s, u"m20"_s, u"123"_s, {})};
    const QList<NarrowCandidate> twins = pipeline().narrowCandidatesOf(shocks);
    EXPECT_TRUE(pipeline().narrowTwinCreditsOf(twins[0], twins).isEmpty());
    ASSERT_EQ(pipeline().narrowTwinCreditsOf(twins[1], twins).size(), 1);

    const CardResult ask = row(u"Shock"_s, u"pick:mtg:shock"_s, u"m20"_s, u"123"_s, {});
    core().vote.setPickRows(ask.id(), shocks);
    nameLines({clean(u"Shock"_s)});
    lines.clear();
    const CardResult out = pipeline().narrowFrame(ask);
    EXPECT_EQ(out.id(), u"mtg:m20/123"_s) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(core().read.narrowDecision.has_value());
    EXPECT_TRUE(core().read.narrowDecision->lanes.contains(u"artist"_s));

    // Not Magic: no credit lines.
    engine->enterGame(u"onepiece"_s);
    EXPECT_TRUE(pipeline().narrowCreditsOf(twins[1]).isEmpty());
    EXPECT_TRUE(pipeline().narrowTwinCreditsOf(twins[1], twins).isEmpty());
}

// A vouch of the verification lanes: a clearance is the second field a contained-name game's vote
// asks for, so the vote goes on; a badge alone, or no vouch, leaves the card to its confirm
// question. A game that checks names exactly asks for no second field and notes none.
TEST_F(NarrowEngineTest, AClearedVouchIsTheSecondFieldTheVoteAsksFor)
{
    struct Case {
        const char *what;
        QString game;
        std::optional<FrameVouch> vouch;
        QString vouchLine;  // empty: none logged
        bool secondField;
        bool confirmAsked;
    };
    const QString id = u"op:op01-007:a"_s;
    const std::vector<Case> cases = {
        {"a clearance", u"onepiece"_s, FrameVouch {id, true, false},
            u"narrow: clearance vouches for op:op01-007:a -- a second field"_s, true, false},
        {"a clearance and the badge", u"onepiece"_s, FrameVouch {id, true, true},
            u"narrow: clearance+badge vouches for op:op01-007:a -- a second field"_s, true, false},
        {"the badge alone", u"onepiece"_s, FrameVouch {id, false, true}, u"narrow: badge vouches for op:op01-007:a"_s,
            false, true},
        {"a vouch for another card", u"onepiece"_s, FrameVouch {u"op:op01-001:a"_s, true, false},
            u"narrow: clearance vouches for op:op01-001:a -- a second field"_s, false, true},
        {"no vouch", u"onepiece"_s, std::nullopt, QString(), false, true},
        {"a game that checks names exactly", u"gundam"_s, FrameVouch {id, true, false}, QString(), false, false},
    };
    for (const Case &c : cases) {
        engine->enterGame(c.game);
        core().steps().patience = NarrowPatience();
        usePack(c.game, {{"OP01-007", {{"", "Nami", "Romance Dawn", "", nullptr, id.toStdString(), ""}}}});
        lines.clear();
        nameLines({});
        core().read.vouch = c.vouch;
        const CardResult nami = row(u"Nami"_s, id, u"OP01"_s, u"007"_s, u"onepiece:OP01-007"_s);
        const auto [winner, meta] = pipeline().afterResolve(nami, u"OP01-007"_s, 1, 2, false);
        ASSERT_TRUE(winner) << c.what;
        const bool logged
            = std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.contains(u" vouches for "_s); });
        EXPECT_EQ(logged, !c.vouchLine.isEmpty()) << c.what << "\n" << lines.join(u'\n').toStdString();
        if (!c.vouchLine.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.vouchLine)) << c.what << "\n" << lines.join(u'\n').toStdString();
        }
        EXPECT_EQ(core().steps().patience.secondFieldAgreed(id), c.secondField) << c.what;
        // Without a second field a contained-name game's vote puts the confirm question on this read.
        const std::optional<CardResult> plan = pipeline().commitPlan(*winner, false);
        EXPECT_EQ(plan && plan->id() == u"pick:confirm:"_s + id, c.confirmAsked) << c.what;
        clock.advance(10s);
    }
}

// The code strip of a game that prints the name beside its code: a candidate whose name the strip's
// lines name, once the code's own line is set aside, has a second field; fusionworld asks for the
// badge lane's vouch as well, and a name the strip does not read gives nothing.
TEST_F(NarrowEngineTest, TheCodeStripNamingTheCardIsASecondField)
{
    struct Case {
        const char *what;
        QString game;
        QString code;
        QString id;
        QString name;
        std::vector<LineConf> strip;
        bool badge;
        bool named;
    };
    const QString nami = u"op:op01-007:a"_s, goku = u"fw:fb01-139:a"_s;
    const std::vector<Case> cases = {
        {"onepiece", u"onepiece"_s, u"OP01-007"_s, nami, u"Nami"_s, {clean(u"OP01-007"_s), clean(u"Nami"_s)}, false,
            true},
        {"fusionworld with the badge", u"fusionworld"_s, u"FB01-139"_s, goku, u"Son Goku"_s,
            {clean(u"Son Goku"_s), clean(u"FB01-139 SR"_s)}, true, true},
        {"fusionworld without the badge", u"fusionworld"_s, u"FB01-139"_s, goku, u"Son Goku"_s,
            {clean(u"Son Goku"_s), clean(u"FB01-139 SR"_s)}, false, false},
        {"another name on the strip", u"onepiece"_s, u"OP01-007"_s, nami, u"Nami"_s,
            {clean(u"OP01-007"_s), clean(u"Roronoa Zoro"_s)}, false, false},
        {"only the code on the strip", u"onepiece"_s, u"OP01-007"_s, nami, u"Nami"_s, {clean(u"OP01-007"_s)}, false,
            false},
    };
    for (const Case &c : cases) {
        engine->enterGame(c.game);
        core().steps().patience = NarrowPatience();
        const QString &id = c.id;
        usePack(
            c.game, {{c.code.toStdString(), {{"", c.name.toStdString(), "Set", "", nullptr, id.toStdString(), ""}}}});
        lines.clear();
        nameLines({});
        core().read.zoneRead->bottomLines = c.strip;
        core().read.vouch = c.badge ? std::optional<FrameVouch>(FrameVouch {id, false, true}) : std::nullopt;
        const CardResult card
            = row(c.name, id, c.code.section(u'-', 0, 0), c.code.section(u'-', 1), c.game + u':' + c.code);
        ASSERT_TRUE(pipeline().afterResolve(card, c.code, 1, 2, false).first) << c.what;
        const QString line = u"narrow: the code strip names "_s + id + u" -- a second field"_s;
        EXPECT_EQ(lines.contains(line), c.named) << c.what << "\n" << lines.join(u'\n').toStdString();
        EXPECT_EQ(core().steps().patience.stripAgreed(id), c.named) << c.what;
        EXPECT_EQ(core().steps().patience.secondFieldAgreed(id), c.named) << c.what;
        clock.advance(10s);
    }
}

// The single-read verdict counts the title as exact only when the title pass matched the winner's
// own name exactly; otherwise the title counts as a repaired read.
TEST_F(NarrowEngineTest, TheTitleIsExactWhenTheTitlePassMatchedTheWinnersName)
{
    engine->enterGame(u"pokemon"_s);
    const CardResult pikachu = row(u"Pikachu"_s, u"sv1:45:a"_s, u"SVI"_s, u"45"_s, u"pokemon:SVI/45"_s);
    core().read.lineConfs = {clean(u"SVI EN 045/198"_s)};
    struct Case {
        const char *what;
        QString titleName;
        bool held;
        QString repaired;
    };
    for (const Case &c : std::vector<Case> {{"matched exactly", u"Pikachu"_s, true, u"repaired=none"_s},
             {"matched, not exactly", u"Pikachu"_s, false, u"repaired=title"_s},
             {"another card's name", u"Raichu"_s, true, u"repaired=title"_s}}) {
        core().read.titleName = c.titleName;
        core().read.pokemonTitleHeld = c.held;
        core().read.pokemonTitleText = c.titleName;
        core().read.pokemonTitleLine = LineConf {c.titleName, 0.9, 0.8, std::nullopt};
        const QString line = pipeline().singleReadVerdict(pikachu, true, pikachu.id(), u"title"_s).second;
        EXPECT_TRUE(line.contains(c.repaired)) << c.what << ": " << line.toStdString();
    }
}

}  // namespace
}  // namespace tandrel
