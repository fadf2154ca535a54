// The pack read of one frame on the scan core: the recent Yu-Gi-Oh key, the inferred code waiting
// for a second frame, the Chinese-print latch, the hold of a code beside Japanese text and the question
// over several passcode keys.
#include "app/scan_core/pack/pack_state.h"

#include "app/identify/pack/pack_resolver.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/ocr_eyes.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

// Packs a plain JSON object of card key to rows into the JsonMap form that the pack sources hand
// out, so a test can write its pack inline.
std::shared_ptr<const JsonMap> mapOfCards(const ordered_json &cards)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

// Loads packs/<game>.json from the fixture folder and keeps its "cards" object. Parsing runs with
// exceptions off, so a missing or broken file gives a discarded value, then an empty map: the test
// fails on its expectations instead of throwing.
std::shared_ptr<const JsonMap> fixturePack(const QString &game)
{
    // The empty u"" literal joins with the narrow path macro at compile time, which makes the
    // whole path one UTF-16 literal that _s can take.
    QFile file(u"" TANDREL_FIXTURES "/packs/"_s + game + u".json"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const ordered_json pack = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    return mapOfCards(pack.is_object() ? pack.value("cards", ordered_json::object()) : ordered_json::object());
}

// One printing as a positional array: the name sits at index 1, the set name at 2 and the id at 5.
// The other slots stay blank, so a test that needs one of them has to build its own row.
ordered_json row(const char *name, const char *setName, const char *id)
{
    return ordered_json::array({"", name, setName, "", nullptr, id, ""});
}

// Member order matters here: the fake clock is installed before the core is built and outlives it.
// The log capture stops in the destructor body, while the list it fills still exists.
class PackStateTest : public ::testing::Test {
protected:
    PackStateTest() { test::captureLog(lines); }
    ~PackStateTest() override { test::stopCapturingLog(); }

    // Enters a game and replaces all three pack sources, so a test depends on its own maps and not
    // on installed packs. Clues are empty and no lane is disabled; a test that needs clues sets
    // its source after this call.
    void enter(const QString &game, PackMaps maps)
    {
        core.context.game = game;
        // The lambda holds the maps by copy and hands out the same shared pointers on each call.
        // That matters to observePackFrame, which builds the pack identity from the map's address:
        // a new map per call would start the profile over on each frame.
        core.pack().sources.maps = [maps] { return maps; };
        core.pack().sources.clues = [](const QString &) { return PackClues(); };
        core.pack().sources.disabledLanes = [](const QString &) { return QSet<QString>(); };
    }
    // Reads one frame's text with no title. The text also goes into the context, because
    // observePackFrame and resolvePackKey take it from there and not from an argument.
    PackState::Answer read(const QString &text)
    {
        core.context.ocrText = text;
        return core.pack().resolveGame(text, QString());
    }

    FakeClock clock;
    ScopedClock scoped {clock};
    ScanCore core;
    QStringList lines;
};

// The limit is inclusive: the age is compared with "greater than", so a key 2500 ms old is still
// offered and one 2600 ms old is not. The last case reads a Yu-Gi-Oh key and then asks on behalf
// of One Piece, which gets nothing at any age.
TEST_F(PackStateTest, AYugiohKeyIsOfferedToTheNextReadForTwoAndAHalfSeconds)
{
    const struct {
        const char *name;
        QString game;
        std::chrono::milliseconds after;
        bool offered;
    } cases[] = {
        {"at once", u"yugioh"_s, 0ms, true},
        {"2.5 s later", u"yugioh"_s, 2500ms, true},
        {"2.6 s later", u"yugioh"_s, 2600ms, false},
        {"another game keeps no recent key", u"onepiece"_s, 0ms, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        enter(u"yugioh"_s, {{u"yugioh"_s, fixturePack(u"yugioh"_s)}});
        // A read has to end in a plan with a non-empty key to leave a recent key behind, so the
        // answer is checked before the clock moves.
        const PackState::Answer answer = read(u"LOB-EN001"_s);
        ASSERT_TRUE(answer.first);
        EXPECT_EQ(answer.first->id(), u"ygo:89631139:lob"_s);
        EXPECT_EQ(core.pack().recentKey(), u"LOB-EN001"_s);
        clock.advance(c.after);
        EXPECT_EQ(core.pack().recentPackKeyFor(c.game).has_value(), c.offered);
        // Forgetting the recent key forgets it at once.
        core.pack().forgetRecentKey();
        EXPECT_FALSE(core.pack().recentPackKeyFor(u"yugioh"_s));
    }
}

// InferConfirm takes its times as plain numbers, so no clock is needed. With both frame ids known
// the ids decide; with either one missing, a code at least 150 ms old counts as coming from
// another frame.
TEST(InferConfirm, AnInferredCodeIsOfferedOnlyToAnotherFrameWithinFourSeconds)
{
    PackReadAttempt inferred;
    inferred.inferredKey = u"SVI/001"_s;
    const struct {
        const char *name;
        // An empty id stands for a frame whose buffer address could not be told.
        std::optional<quintptr> takenFrom;
        std::optional<quintptr> askedBy;
        qint64 afterMs;
        bool offered;
    } cases[] = {
        {"the same frame", 1, 1, 100, false},
        {"another frame at once", 1, 2, 0, true},
        {"another frame at 4 s", 1, 2, 4000, true},
        {"another frame after 4 s", 1, 2, 4001, false},
        {"an unknown frame before 150 ms", std::nullopt, 2, 149, false},
        {"an unknown frame at 150 ms", std::nullopt, 2, 150, true},
        {"asked by an unknown frame", 1, std::nullopt, 200, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InferConfirm confirm;
        // The code is taken at 1000, so a case with afterMs 4000 asks at 5000 and has an age of
        // exactly 4000, still inside the window; 4001 is past it.
        confirm.after(inferred, c.takenFrom, 1000);
        EXPECT_EQ(confirm.priorFor(c.askedBy, 1000 + c.afterMs).has_value(), c.offered);
    }
    // Past the window the code is forgotten, even for a later ask inside a new window.
    InferConfirm confirm;
    // Taken at 0 and asked at 5000, the code is over age. The ask itself clears it, which is why
    // value() is empty afterwards.
    confirm.after(inferred, 1, 0);
    EXPECT_FALSE(confirm.priorFor(2, 5000));
    EXPECT_FALSE(confirm.value());
    // A read whose plan was inferred and that infers nothing new clears the code; a plain read does not.
    confirm.after(inferred, 1, 0);
    // This attempt has neither a plan nor an inferred key, like a frame on which nothing was read,
    // so the waiting code must survive it.
    PackReadAttempt plain;
    confirm.after(plain, 2, 10);
    EXPECT_TRUE(confirm.value());
    PackReadAttempt confirmed;
    // A plan marked as inferred with no new inferred key is a read that used up the waiting code.
    // The key text does not matter here; the flag alone triggers the clearing.
    confirmed.plan = PackReadPlan {game_profiles::gameProfile(u"pokemon"_s), nullptr, GameRead(u"a"_s, u"a"_s), u"a"_s};
    confirmed.plan->inferred = true;
    confirm.after(confirmed, 2, 20);
    EXPECT_FALSE(confirm.value());
}

// Both texts carry the total 198. A Chinese read leaves its time and total behind, and a plain
// number with the same total soon after is taken for the same Chinese card read less well.
TEST_F(PackStateTest, WithinFourSecondsOfAChineseCardTheSameTotalIsRefused)
{
    const struct {
        const char *name;
        std::chrono::milliseconds after;
        bool refused;
    } cases[] = {
        {"within 4 s", 3000ms, true},
        {"after 4 s", 4100ms, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        enter(u"pokemon"_s, {{u"pokemon"_s, fixturePack(u"pokemon"_s)}});
        // The core lives through the whole loop, so the latch of the case before has to go first,
        // or it could decide this one.
        core.pack().resetForCommit();
        read(u"CS1C 012/198"_s);
        ASSERT_TRUE(core.pack().attempt);
        ASSERT_TRUE(core.pack().attempt->chinese);
        EXPECT_EQ(core.context.trace, u"Chinese not supported yet"_s);
        clock.advance(c.after);
        // A read that gets a plan does not write the refusal line itself, so the first read's line
        // must be wiped for the check below to speak of the second read.
        core.context.trace.clear();
        const PackState::Answer answer = read(u"12/198"_s);
        // Once the latch lapsed the English card of that number is read.
        EXPECT_EQ(answer.first.has_value(), !c.refused);
        EXPECT_EQ(core.context.trace == u"Chinese not supported yet"_s, c.refused) << core.context.trace.toStdString();
        // The refusal has to reach the attempt's coach line as well as the trace, since
        // resolveGame arms the coach from that field.
        EXPECT_EQ(core.pack().attempt->coachLine == u"Chinese not supported yet"_s, c.refused);
    }
}

// Follows one code over several frames and varies just the Japanese text found beside it. An
// answer in English, an answer in Japanese and no answer are the three outcomes to tell apart.
TEST_F(PackStateTest, KanaBesideAOnePieceCodeHoldItUntilTheSameJapaneseRunIsSeenAgain)
{
    // Two codes are in the pack, so the later switch to OP01-024 resolves to a real card and shows
    // that the hold on OP01-001 does not spread to it.
    const auto pack = mapOfCards({{"OP01-001", {row("Roronoa Zoro", "Romance Dawn", "op:op01-001:a")}},
        {"OP01-024", {row("Monkey.D.Luffy", "Romance Dawn", "op:op01-024:a")}}});
    // Plays one frame: the frame's read is opened first, and the stray text is set after that so
    // it belongs to the new frame. The trace is cleared so that each check sees its own frame's
    // line.
    const auto frame = [&](const QString &code, const QString &stray) {
        core.read.startFrame();
        core.read.strayCjk = stray;
        core.context.trace.clear();
        return read(code);
    };
    const QString held = u"Japanese text beside OP01-001 on this card: not filed as the English print"_s;
    enter(u"onepiece"_s, {{u"onepiece"_s, pack}});

    // Seen once, the run holds the frame; a frame that misses it is held too; the same run again is
    // the Japanese print.
    EXPECT_FALSE(frame(u"OP01-001"_s, u"の一味"_s).first);
    // The code alone would resolve to the English print. It is refused because the run seen on the
    // frame before still stands against it.
    EXPECT_FALSE(frame(u"OP01-001"_s, QString()).first);
    EXPECT_EQ(core.context.trace, held);
    const PackState::Answer japanese = frame(u"OP01-001"_s, u"の一味"_s);
    ASSERT_TRUE(japanese.first);
    EXPECT_EQ(japanese.first->lang(), u"ja"_s);
    EXPECT_TRUE(lines.contains(u"Japanese text beside OP01-001 again [の一味]: the Japanese print"_s));

    // Another code read ends the hold, and so does a card change (the partial state cleared).
    frame(u"OP01-001"_s, u"の一味"_s);
    const PackState::Answer other = frame(u"OP01-024"_s, QString());
    ASSERT_TRUE(other.first);
    EXPECT_EQ(other.first->lang(), u"en"_s);
    // Puts the run back beside the code so that clearPartial has something to end. Without this
    // frame the next check would pass whatever clearPartial did.
    frame(u"OP01-001"_s, u"の一味"_s);
    core.pack().clearPartial();
    // The same code with no Japanese text: it would still be held if the run had outlived
    // clearPartial.
    ASSERT_TRUE(frame(u"OP01-001"_s, QString()).first);

    // A lone stray Han glyph leaves the English card as it is and holds nothing.
    core.pack().clearPartial();
    const PackState::Answer english = frame(u"OP01-001"_s, u"中"_s);
    ASSERT_TRUE(english.first);
    EXPECT_EQ(english.first->lang(), u"en"_s);
}

// Of the four keys ZZZ-EN404 is not in the pack, AAA offers a and b, BBB offers a again and CCC
// offers c. Four rows are found, the second a is dropped by its id, and three are left to ask
// about.
TEST_F(PackStateTest, APasscodeQuestionOverSeveralKeysListsEachCandidateOnce)
{
    ordered_json cards = ordered_json::object();
    cards["AAA-EN001"] = ordered_json::array({row("Blue-Eyes White Dragon", "Set A", "ygo:89631139:a"),
        row("Blue-Eyes White Dragon", "Set B", "ygo:89631139:b")});
    cards["BBB-EN001"] = ordered_json::array({row("Blue-Eyes White Dragon", "Set A", "ygo:89631139:a")});
    cards["CCC-EN001"] = ordered_json::array({row("Blue-Eyes White Dragon", "Set C", "ygo:89631139:c")});
    const std::shared_ptr<const JsonMap> codes = mapOfCards(cards);
    enter(u"yugioh"_s, {{u"yugioh"_s, codes}});
    // No read is made here, so the text is put into the context by hand; resolvePackKey takes the
    // printed language and the clues from it.
    core.context.ocrText = u"89631139"_s;

    const QString askId = u"pick:passcode:yugioh:89631139"_s;
    const std::optional<PackState::Answer> asked = core.pack().askOverKeys(
        codes, {u"ZZZ-EN404"_s, u"AAA-EN001"_s, u"BBB-EN001"_s, u"CCC-EN001"_s}, askId, u"passcode"_s);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(asked->first);
    // A question over several keys has no single matched key to report.
    EXPECT_FALSE(asked->second);
    EXPECT_EQ(asked->first->id(), askId);
    EXPECT_EQ(asked->first->matched(), u"passcode"_s);
    EXPECT_EQ(asked->first->name(), u"Blue-Eyes White Dragon"_s);
    // The candidates travel through the vote under the question's id; the answer itself carries
    // the question alone.
    const std::optional<std::vector<CardResult>> rows = core.vote.pickRows(askId);
    ASSERT_TRUE(rows);
    QStringList ids;
    for (const CardResult &card : *rows)
        ids.append(card.id());
    // Sorted because the test is about which rows are offered, not about their order.
    ids.sort();
    EXPECT_EQ(ids, (QStringList {u"ygo:89631139:a"_s, u"ygo:89631139:b"_s, u"ygo:89631139:c"_s}));

    // Only the families of the roots are kept; no key resolving gives no question.
    EXPECT_FALSE(core.pack().askOverKeys(codes, {u"AAA-EN001"_s}, askId, u"passcode"_s, {u"ygo:1"_s}));
    EXPECT_FALSE(core.pack().askOverKeys(codes, {u"ZZZ-EN404"_s}, askId, u"passcode"_s));
}

// Each case feeds a good first frame and then a second one that either adds to the profile or
// empties it. The skip flag tells the later steps that this frame must not be answered from the
// profile.
TEST_F(PackStateTest, TheNoteStepFeedsTheProfileAndTwoPasscodesStartItOver)
{
    const struct {
        const char *name;
        QString second;
        bool kept;  // the profile saw the key twice; else it was emptied
        bool skip;
    } cases[] = {
        {"the same card again", u"LOB-EN001 89631139"_s, true, false},
        {"two passcodes in one frame", u"LOB-EN001 89631139 46986414"_s, false, true},
        {"a blank Japanese frame", u"青眼の白龍"_s, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        enter(u"yugioh"_s, {{u"yugioh"_s, fixturePack(u"yugioh"_s)}});
        // Empties the profile of the case before, since all cases share one solver.
        core.solver.reset();
        read(u"LOB-EN001 89631139"_s);
        // Has to follow the read: it works from the attempt that resolveGame left and from the
        // text in the context.
        core.pack().observePackFrame();
        // One sighting each of the key and the passcode.
        EXPECT_EQ(core.solver.profile().describe(), u"key=LOB-EN001x1? passcode=89631139x1?"_s);
        EXPECT_FALSE(core.pack().solverAdapter().skip());

        // Far enough apart to count as a second sighting.
        clock.advance(1s);
        // With two passcodes the adapter resets the solver after gathering the clues and before
        // observing them. The Japanese text counts as a blank frame and resets it earlier still.
        // Both ways end in an empty profile with skip set.
        read(c.second);
        core.pack().observePackFrame();
        EXPECT_EQ(core.solver.profile().describe().contains(u"key=LOB-EN001x2"_s), c.kept)
            << core.solver.profile().describe().toStdString();
        EXPECT_EQ(core.solver.profile().isEmpty(), !c.kept);
        EXPECT_EQ(core.pack().solverAdapter().skip(), c.skip);
    }
}

// A Pokemon result with a fixed set and total; the name, id and number vary. The number "45" gives
// the matched key pokemon:45/198.
CardResult pokemonCard(const QString &name, const QString &id, const QString &cn)
{
    return CardResult(name, u"SV1"_s, u"Scarlet & Violet"_s, cn, id, QString(), u"pokemon:"_s + cn + u"/198"_s,
        std::nullopt, std::nullopt);
}

// A card one ballot alone named waits for the late second look: a rival ballot or the end of the
// window drops it, a locked title that names it turns it into the card or a one-tap confirmation.
TEST_F(PackStateTest, TheLoneReadOfOneBallotIsTheLateSecondLook)
{
    // The card that the one ballot names in each case. The rival and the locked titles below are
    // chosen to agree or disagree with it.
    const CardResult pikachu = pokemonCard(u"Pikachu"_s, u"sv1:45:a"_s, u"45"_s);
    const QString confirmId = u"pick:confirm:sv1:45:a"_s;
    const QString head = u"late second look: the name locked after the one read of Pikachu [SV1 #45] -- "_s;
    // How the title got into the profile: not at all, seen twice in this profile, seen twice and
    // then carried over a reset, or locked on another card's name.
    enum class Lock { none, fresh, carried, other };
    const struct {
        const char *name;
        bool rivalRead;
        // Extra wait before the second look is asked for. It comes on top of the time the case
        // spends on the rival read and the lock.
        std::chrono::milliseconds later;
        Lock lock;
        bool frameHasCard;
        std::optional<QString> answerId;  // none: no second look
        bool loneKept;
        QString line;
    } cases[] = {
        {"a rival read since drops it", true, 500ms, Lock::fresh, false, std::nullopt, false, {}},
        {"past the 4 s window it is dropped", false, 4100ms, Lock::fresh, false, std::nullopt, false, {}},
        {"no locked title waits", false, 500ms, Lock::none, false, std::nullopt, true, {}},
        {"a locked title naming another card waits", false, 500ms, Lock::other, false, std::nullopt, true, {}},
        {"the frame's own card stands", false, 500ms, Lock::fresh, true, std::nullopt, true, {}},
        {"a fresh lock adds the name as the second look", false, 500ms, Lock::fresh, false, u"sv1:45:a"_s, false,
            head + u"the name is the second look, added"_s},
        {"a carried lock asks to confirm", false, 500ms, Lock::carried, false, confirmId, false,
            head + u"one tap to confirm"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        enter(u"pokemon"_s, {{u"pokemon"_s, fixturePack(u"pokemon"_s)}});
        // Votes, profile and lone read live in the shared core, so each case empties them before
        // its first ballot.
        core.vote.clear();
        core.solver.reset();
        core.pack().resetForCommit();
        lines.clear();

        // One ballot, no rival, nothing locked: the read is kept, not committed.
        EXPECT_FALSE(core.pipeline().commitPlan(pikachu, false));
        ASSERT_TRUE(core.pack().loneRead);
        EXPECT_EQ(core.pack().loneRead->second.id(), pikachu.id());
        if (c.rivalRead) {
            clock.advance(200ms);
            // The rival takes the same road as the first read, so it casts a real ballot. It must
            // not replace the lone read, because it does not stand alone.
            EXPECT_FALSE(core.pipeline().commitPlan(pokemonCard(u"Bulbasaur"_s, u"sv1:12:a"_s, u"12"_s), false));
            // The rival's one ballot has a rival of its own: it is no lone read.
            EXPECT_EQ(core.pack().loneRead->second.id(), pikachu.id());
        }
        const QString title = c.lock == Lock::other ? u"Charmander"_s : u"Pikachu"_s;
        if (c.lock != Lock::none) {
            // The title goes straight into the solver, without a frame being read. Two sightings
            // half a second apart lock it, as the assertion at the end of this block checks.
            core.solver.observe({{u"title"_s, title}}, u"pokemon:title"_s);
            clock.advance(500ms);
            core.solver.observe({{u"title"_s, title}}, u"pokemon:title"_s);
            // Starting the profile over while keeping the title leaves it locked but no longer
            // seen in the current profile. Such a title may ask for a confirmation, yet it does
            // not count as the second look itself.
            if (c.lock == Lock::carried)
                core.solver.resetKeeping({u"title"_s, u"year"_s});
            ASSERT_EQ(core.solver.profile().locked(u"title"_s), title);
        }
        // Locking took 500 ms already, so the case with 4100 ms asks 4600 ms after the lone read,
        // past the window, and the one with 500 ms asks after 1000 ms, well inside it.
        clock.advance(c.later);

        // The matched text is the same whether or not the frame has a card, so the card alone
        // makes the difference.
        const PackState::Answer first {c.frameHasCard ? std::optional<CardResult>(pikachu) : std::nullopt, u"45"_s};
        const std::optional<PackState::Answer> second = core.pack().resolveAccumulatedPack(first);
        EXPECT_EQ(second.has_value(), c.answerId.has_value());
        if (second && c.answerId) {
            ASSERT_TRUE(second->first);
            EXPECT_EQ(second->first->id(), *c.answerId);
            // The name decided this answer, so there is no matched key to hand on.
            EXPECT_FALSE(second->second);
            EXPECT_EQ(core.context.trace, c.line);
            EXPECT_TRUE(lines.contains(c.line)) << lines.join(u'\n').toStdString();
        }
        EXPECT_EQ(core.pack().loneRead.has_value(), c.loneKept);
        // Only the confirmation puts a question, with the lone card as its one row.
        const std::optional<std::vector<CardResult>> rows = core.vote.pickRows(confirmId);
        // An empty answerId compares unequal to any string, so the cases with no second look also
        // prove that no question was put.
        EXPECT_EQ(rows.has_value(), c.answerId == confirmId);
        if (rows) {
            ASSERT_EQ(rows->size(), 1u);
            EXPECT_EQ(rows->front().id(), pikachu.id());
            EXPECT_EQ(second->first->name(), u"Pikachu"_s);
            EXPECT_EQ(second->first->finishes(), QStringList {u"nonfoil"_s});
        }
        // Puts ten seconds between cases, so no time window opened in this one reaches into the
        // next.
        clock.advance(10s);
    }
}

// What the profile assembled over two frames of one card resolves as its second look; a frame that
// reads another card, two passcodes or nothing readable keeps the profile from answering.
TEST_F(PackStateTest, TheKeyTheProfileAssembledIsResolvedAsTheSecondLook)
{
    // Stands in as the frame's own answer in the second case. Its key and passcode differ from
    // those the profile has gathered, so it names a different card.
    const CardResult darkMagician(u"Dark Magician"_s, u"MRD"_s, u"Metal Raiders"_s, u"001"_s, u"ygo:46986414:mrd"_s,
        QString(), u"yugioh:MRD-EN001"_s, std::nullopt, std::nullopt);
    const struct {
        // Each case varies the second frame; the first is the same throughout.
        const char *name;
        QString second;
        bool frameReadsAnotherCard;
        bool answers;
        // The log line expected when the profile is refused; empty when none is checked.
        QString line;
    } cases[] = {
        {"the same card again", u"LOB-EN001 89631139"_s, false, true, {}},
        {"the frame reads another card", u"LOB-EN001 89631139"_s, true, false,
            u"chip hold: refused anchor=LOB-EN001: frame reads Dark Magician [MRD #001]"_s},
        {"two passcodes in the second frame", u"LOB-EN001 89631139 46986414"_s, false, false, {}},
        {"a Japanese second frame", u"青眼の白龍"_s, false, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        enter(u"yugioh"_s, {{u"yugioh"_s, fixturePack(u"yugioh"_s)}});
        core.solver.reset();
        core.pack().resetForCommit();
        lines.clear();
        // One frame alone locks nothing: no second look.
        PackState::Answer first = read(u"LOB-EN001 89631139"_s);
        // One sighting each of key and passcode: the profile holds them but has not locked them,
        // so the frame's own answer is left alone.
        core.pack().observePackFrame();
        EXPECT_FALSE(core.pack().resolveAccumulatedPack(first));

        clock.advance(1s);
        first = read(c.second);
        core.pack().observePackFrame();
        // Swapped in after the frame was noted: the profile has the key twice and could answer,
        // and the refusal comes from the frame's card alone.
        if (c.frameReadsAnotherCard)
            first = {darkMagician, first.second};
        // Cleared so that the line checked below is written by the second look and not by the read
        // before it.
        core.context.trace.clear();
        const std::optional<PackState::Answer> second = core.pack().resolveAccumulatedPack(first);
        EXPECT_EQ(second.has_value(), c.answers);
        if (second) {
            ASSERT_TRUE(second->first);
            EXPECT_EQ(second->first->id(), u"ygo:89631139:lob"_s);
            EXPECT_EQ(second->second, u"LOB-EN001"_s);
            // The passcode is reported as linked to the key: two clues seen together back the same
            // card.
            EXPECT_TRUE(core.context.trace.endsWith(u" · profile yugioh key=LOB-EN001 linked{passcode=89631139}"_s))
                << core.context.trace.toStdString();
            // The tail of the line is taken from the answer's own matched text, so the test fixes
            // the clues and their counts but not that wording.
            EXPECT_TRUE(lines.contains(
                u"profile: yugioh key=LOB-EN001x2* passcode=89631139x2* → "_s + second->first->matched()))
                << lines.join(u'\n').toStdString();
        }
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.line)) << lines.join(u'\n').toStdString();
        }
        clock.advance(10s);
    }
}

// Half-read Pokemon numbers under a locked title: two frames backing one printing confirm it, pin it
// when the year agrees, and nothing is said while the frame has its own card or one frame backs it.
TEST_F(PackStateTest, ThePartialBoardPinsConfirmsOrWaits)
{
    // Template of the board's verdict: %1 is the year phrase or nothing, %2 the outcome. Both are
    // filled in one arg call, so a text put in is not searched for placeholders again.
    const QString verdict = u"partial: 1 printing%1, 2 frame(s) with digits, backed sv1:45x2 -> %2"_s;
    const struct {
        const char *name;
        int frames;
        bool withYear;
        bool frameHasCard;
        std::optional<QString> answerId;
        QString trace;
    } cases[] = {
        {"two frames confirm", 2, false, false, u"pick:partial:pokemon:SVI/45"_s,
            u"partial key confirm · "_s + verdict.arg(QString(), u"confirm SVI/45 (Scarlet & Violet 2023)"_s)},
        {"with the year read they pin", 2, true, false, u"sv1:45:a"_s,
            u"partial key pinned SVI/45 · "_s + verdict.arg(u" in 2023"_s, u"pinned SVI/45 (Scarlet & Violet 2023)"_s)},
        {"one frame waits", 1, false, false, std::nullopt, {}},
        {"the frame's own card stands", 2, false, true, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        enter(u"pokemon"_s, {{u"pokemon"_s, fixturePack(u"pokemon"_s)}});
        // Gives the set its year, which a printed 2023 can then agree with. The year is also part
        // of the verdict text in both settled cases.
        const PackClues clues = PackClues::parse({{"years", {{"Scarlet & Violet", 2023}}}});
        // Replaces the empty clue source that enter has just installed, so it has to come after
        // it.
        core.pack().sources.clues = [clues](const QString &) { return clues; };
        core.solver.reset();
        core.pack().resetForCommit();
        core.context.trace.clear();
        // The frames go straight to the board, past observePackFrame, so no key reaches the
        // profile and the board alone has to answer.
        for (int i = 0; i < c.frames; ++i) {
            clock.advance(300ms);
            PartialFrame frame;
            // Monotonic time in microseconds, the unit observePackFrame uses when it feeds the
            // board.
            frame.at = std::chrono::duration_cast<std::chrono::microseconds>(clock.monotonic()).count();
            // Half of what is needed: 045/198 gives a number and a total but no set, which the
            // title has to narrow down to sv1:45.
            frame.fragments = {u"045/198"_s};
            frame.title = u"Pikachu"_s;
            frame.year = c.withYear ? u"2023"_s : QString();
            core.pack().partial.observe(frame);
        }
        const std::optional<CardResult> own = c.frameHasCard
            ? std::optional<CardResult>(pokemonCard(u"Pikachu"_s, u"sv1:45:a"_s, u"45"_s))
            : std::nullopt;
        const std::optional<PackState::Answer> second = core.pack().resolveAccumulatedPack({own, u"45"_s});
        EXPECT_EQ(second.has_value(), c.answerId.has_value());
        // Two cases end here: one frame is too little, and the frame's own card comes first even
        // with two frames behind the board.
        if (!second || !c.answerId) {
            // Nothing settled: the board keeps its frames.
            EXPECT_EQ(core.pack().partial.frames().size(), qsizetype(c.frames));
            continue;
        }
        ASSERT_TRUE(second->first);
        EXPECT_EQ(second->first->id().toStdString(), c.answerId->toStdString());
        EXPECT_EQ(core.context.trace.toStdString(), c.trace.toStdString());
        // An answer uses the board up, so the same frames cannot answer a second time.
        EXPECT_TRUE(core.pack().partial.frames().isEmpty());
        // A pinned printing is answered as the card itself. The confirmation alone goes through
        // the vote, with the one backed printing as its row.
        if (c.answerId->startsWith(u"pick:"_s)) {
            const std::optional<std::vector<CardResult>> rows = core.vote.pickRows(*c.answerId);
            ASSERT_TRUE(rows);
            ASSERT_EQ(rows->size(), 1u);
            EXPECT_EQ(rows->front().id(), u"sv1:45:a"_s);
            EXPECT_EQ(second->first->matched(), u"partial"_s);
        }
    }
}

// The key alone may not commit a Gundam card: the profile asks. That question gives way to the
// frame's own card, and to a name plate that names none of its codes; a plate naming the code lets it
// stand when the frame had no answer.
TEST_F(PackStateTest, AProfileQuestionGivesWayToTheFramesCardOrToItsNamePlate)
{
    // A name plate read with full score and an exact match, so the cases differ in the codes the
    // plate names and not in how well it was read.
    const auto plate = [](const QString &name, const QStringList &codes) {
        GundamNameRead read;
        read.name = name;
        read.codes = codes;
        read.score = 1.0;
        read.exact = true;
        read.line = name;
        return read;
    };
    // Logged when the plate overrules the profile's question; it names the plate, the question and
    // the code offered.
    const QString nameLane = u"gundam name plate \"Zaku II\" names none of the codes the profile's answer "
                             "pick:gundam:GD01-001 offers (GD01-001) — the frame's own answer stands"_s;
    const struct {
        const char *name;
        bool frameKeepsItsCard;
        std::optional<GundamNameRead> plate;
        bool answers;
        QString line;
    } cases[] = {
        {"the frame's own card stands", true, std::nullopt, false, {}},
        {"a plate naming another code", false, plate(u"Zaku II"_s, {u"EXBP-010"_s}), false, nameLane},
        {"a plate naming the code", false, plate(u"RX-78-2 Gundam"_s, {u"GD01-001"_s}), true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        enter(u"gundam"_s, {{u"gundam"_s, fixturePack(u"gundam"_s)}});
        core.solver.reset();
        core.pack().resetForCommit();
        lines.clear();
        // Two frames a second apart show the profile the same key twice, which is what makes it
        // ready to answer with its question.
        read(u"GD01-001"_s);
        core.pack().observePackFrame();
        clock.advance(1s);
        PackState::Answer first = read(u"GD01-001"_s);
        core.pack().observePackFrame();
        ASSERT_TRUE(first.first);
        // Drops the frame's card after the profile was fed, as if the frame had found nothing.
        // Otherwise that card would stand and the plate would not be what decides.
        if (!c.frameKeepsItsCard)
            first.first.reset();
        // Set after the second read and before the second look, which compares the plate's codes
        // with those the question offers.
        core.read.gundamName = c.plate;
        const std::optional<PackState::Answer> second = core.pack().resolveAccumulatedPack(first);
        EXPECT_EQ(second.has_value(), c.answers) << lines.join(u'\n').toStdString();
        if (second) {
            ASSERT_TRUE(second->first);
            EXPECT_EQ(second->first->id(), u"pick:gundam:GD01-001"_s);
        }
        // Checked in each case, so the cases that expect no such line also prove that the plate
        // was not blamed.
        EXPECT_EQ(lines.contains(nameLane), c.line == nameLane) << lines.join(u'\n').toStdString();
        clock.advance(10s);
    }
}

// A reader that reads the same line on every frame.
class LineEyes final : public OcrEyes {
public:
    // What each frame will read; the test sets it before the first frame.
    QString text;

    // Ignores the image and finishes without suspending. The text is given both whole and as one
    // block of one line, so a step that reads either form finds it.
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        RecognizedText read;
        read.text = text;
        read.blocks.push_back(TextBlock {text, {TextLine {text, {}, {}, {}, {}, 0.9, 0, {}, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override { co_return; }
};

// The scanner screen's frames through the engine: the first frame's read stands on its own; on the
// second the key the profile assembled over both is the second look, planned at once as a profile win.
TEST(PackSecondLook, TheEngineTakesTheAssembledKeyOnTheSecondFrame)
{
    // The engine gets a core of its own here, so the test sets up the clock and the log capture
    // itself, before the engine exists.
    FakeClock clock;
    ScopedClock scoped {clock};
    QStringList lines;
    test::captureLog(lines);
    auto eyes = std::make_shared<LineEyes>();
    eyes->text = u"LOB-EN001"_s;
    ScanCore::Options options;
    options.eyes = eyes;
    options.stare = std::make_shared<Stare>(0);
    LocalScanEngine engine(std::make_shared<ScanCore>(options));
    engine.rearmForScan();
    engine.enterGame(u"yugioh"_s);
    ScanCore &core = engine.core();
    const std::shared_ptr<const JsonMap> pack = fixturePack(u"yugioh"_s);
    // Set after the game is entered and before the first frame. The lambda keeps one map alive, so
    // both frames see the same pack identity and the profile can build up across them.
    core.pack().sources.maps = [pack] { return PackMaps {{u"yugioh"_s, pack}}; };
    core.pack().sources.clues = [](const QString &) { return PackClues(); };
    core.pack().sources.disabledLanes = [](const QString &) { return QSet<QString>(); };

    // A flat grey picture: 360 by 640 bytes of value 100 with a row stride of 360. The content
    // does not matter because LineEyes ignores it. The plane carries no address of its own, so a
    // frame id can come from its bytes.
    const ScanFrame still {
        360, 640, ScanFrameFormat::nv21, {ScanPlane {QByteArray(360 * 640, 100), 360, 1, std::nullopt}}};
    // Takes one frame through the whole order: announce it to the door, let the stare see it, ask
    // for admission, read, complete, end. The result is empty when the door refuses the frame,
    // which the assertions after each call would show.
    const auto frame = [&]() -> std::optional<FrameReadOutcome> {
        FrontDoor &door = engine.frontDoor();
        door.frameIn(still, clock.nowMs(), false);
        door.stareFrame(still);
        std::optional<FrameReadOutcome> outcome;
        if (door.admit().admitted) {
            // Taken before the read and handed to both the read and its completion, so the frame
            // is completed against the evidence it started from.
            const QString sig = engine.evidenceSig(clock.nowMs());
            outcome = test::run(engine.readFrame(still, clock.nowMs(), sig)).outcome;
            if (outcome)
                engine.completeFrame(
                    outcome->winner, outcome->lastRaw, {.evSig0 = sig, .profileWin = outcome->profileWin});
        }
        // Called for a refused frame as well, so each frame begun is also ended.
        engine.endFrame(true);
        return outcome;
    };

    const std::optional<FrameReadOutcome> one = frame();
    ASSERT_TRUE(one);
    ASSERT_TRUE(one->winner);
    EXPECT_EQ(one->winner->id(), u"ygo:89631139:lob"_s);
    // With one sighting the profile has nothing to add: the card comes from the frame's own read.
    EXPECT_FALSE(one->profileWin);

    // Far enough apart for the same key to count as a second sighting.
    clock.advance(1s);
    const std::optional<FrameReadOutcome> two = frame();
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->profileWin) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(two->plan);
    EXPECT_EQ(two->plan->id(), u"ygo:89631139:lob"_s);
    // The text holds no passcode, so the key alone is listed, seen twice.
    EXPECT_TRUE(lines.contains(u"profile: yugioh key=LOB-EN001x2* → "_s + two->plan->matched()))
        << lines.join(u'\n').toStdString();
    test::stopCapturingLog();
}

}  // namespace
}  // namespace tandrel
