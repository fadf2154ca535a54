/*
 * Drives the solver with a scripted adapter and a fake clock, so that each test decides when a
 * read finishes and how far apart frames lie. The solve tests hold a coroutine at a Gate, change
 * the solver meanwhile, then release it and look at the stale flag and the script's counters. The
 * remaining tests feed clue frames through see and compare the latest values, the rows, the
 * profile's description or the assembled text. They use the real clue specs, so a change of a
 * spine's rules shows here.
 */
#include "app/identify/solver/tandrel_solver.h"

#include "app/platform/core/completion.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Holds an awaiting read until the test opens it; the read goes on at the next turn of the loop.
struct Gate {
    QCoro::Task<void> pass()
    {
        if (!open) {
            // The coroutine waits on its own copy, while release resolves the member; the copy has
            // to share the member's state for the wait to end.
            Completion<Done> waiting = opened;
            co_await waiting;
        }
    }
    void release()
    {
        // Set so that a pass made after the release goes straight through.
        open = true;
        opened.resolve(Done {});
    }
    Completion<Done> opened;
    bool open = false;
};

// An answer and what the scripted adapter did with it.
struct Script {
    int answer = 1;
    // Left empty, the second look runs but finds nothing.
    std::optional<int> second;
    bool secondAgrees = true;
    Gate *readGate = nullptr;
    Gate *lookGate = nullptr;
    // Runs inside note, which lets a test alter the solver between the read and the second look.
    std::function<void()> onNote;
    int notes = 0;
    int looks = 0;
};

// solve takes its adapter by value, so the state lives behind a pointer and all copies count into
// the same Script. That Script has to outlive the task.
struct ScriptedAdapter {
    using Answer = int;
    Script *script;

    QCoro::Task<int> read() const
    {
        Script *s = script;
        if (s->readGate)
            co_await s->readGate->pass();
        co_return s->answer;
    }
    void note(const int &) const
    {
        ++script->notes;
        if (script->onNote)
            script->onNote();
    }
    QCoro::Task<std::optional<int>> secondLook(const int &) const
    {
        Script *s = script;
        // Counted ahead of the gate, so a look that goes stale still shows up.
        ++s->looks;
        if (s->lookGate)
            co_await s->lookGate->pass();
        co_return s->second;
    }
    bool agree(const int &, const int &) const { return script->secondAgrees; }
};

class SolverTest : public ::testing::Test {
public:
    SolverFrameResult<int> solveNow(Script &script)
    {
        // The callback reads `current` whenever it is called, so a test can flip it while the
        // solve is waiting.
        auto task = solver.solve(ScriptedAdapter {&script}, [this] { return current; });
        return QCoro::waitFor(std::move(task));
    }
    // Observes the clues and moves the clock on by `step`.
    void see(const FrameClues &clues, const QString &cardKey = u"pokemon:pack"_s,
        std::chrono::milliseconds step = 300ms, std::optional<QString> anchor = {}, bool resetOnAnchor = false)
    {
        solver.observe(clues, cardKey, anchor, resetOnAnchor);
        // The step is the gap after this frame, so it sets the time of the next one.
        clock.advance(step);
    }

    // Must stay above the solver, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    FakeClock clock;
    TandrelSolver solver {clock};
    bool current = true;
};

TEST_F(SolverTest, ResetDuringTheReadMakesItStaleWithoutNoting)
{
    Gate gate;
    Script script;
    script.readGate = &gate;
    // A QCoro task starts running at once, so the solve is already waiting at the gate when the
    // reset comes.
    auto task = solver.solve(ScriptedAdapter {&script}, [this] { return current; });
    solver.reset();
    gate.release();
    const auto result = QCoro::waitFor(std::move(task));
    EXPECT_TRUE(result.stale);
    // A stale result still carries the answer that was read; discarding it is up to the caller.
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(script.notes, 0);
    EXPECT_EQ(script.looks, 0);
}

TEST_F(SolverTest, CardChangeDuringTheSecondLookMakesItStale)
{
    struct Case {
        const char *name;
        std::function<void(SolverTest &)> change;
    };
    // The first two changes raise the generation; the last leaves it alone and is noticed through
    // the callback.
    const std::vector<Case> cases = {
        {"reset", [](SolverTest &t) { t.solver.reset(); }},
        {"keeping reset", [](SolverTest &t) { t.solver.resetKeeping({u"title"_s}); }},
        {"no longer current", [](SolverTest &t) { t.current = false; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case, which may have left `current` false.
        solver.reset();
        current = true;
        Gate gate;
        Script script;
        script.second = 2;
        script.lookGate = &gate;
        // The read has no gate here, so the solve passes it and note, then waits in the second
        // look.
        auto task = solver.solve(ScriptedAdapter {&script}, [this] { return current; });
        c.change(*this);
        gate.release();
        const auto result = QCoro::waitFor(std::move(task));
        EXPECT_TRUE(result.stale);
        EXPECT_FALSE(result.fromSecondLook);
        EXPECT_EQ(script.notes, 1);
        // A stale look must not settle the profile, or the card would lose its one second look.
        EXPECT_FALSE(solver.profile().secondLookSettled());
    }
}

TEST_F(SolverTest, ANoteThatStartsANewCardStillTakesTheSecondLook)
{
    Script script;
    script.second = 2;
    // solve takes the generation again after note, so a reset made by note itself is not mistaken
    // for a card change.
    script.onNote = [this] { solver.reset(); };
    const auto result = solveNow(script);
    EXPECT_FALSE(result.stale);
    EXPECT_TRUE(result.fromSecondLook);
}

TEST_F(SolverTest, OneAgreeingSecondLookPerCard)
{
    Script script;
    script.second = 2;
    auto result = solveNow(script);
    EXPECT_EQ(result.result, 2);
    EXPECT_TRUE(result.fromSecondLook);
    EXPECT_FALSE(result.stale);
    EXPECT_TRUE(solver.profile().secondLookSettled());

    result = solveNow(script);
    // The second look is settled, so the plain answer 1 comes back and the look count stays at 1.
    EXPECT_EQ(result.result, 1);
    EXPECT_FALSE(result.fromSecondLook);
    EXPECT_EQ(script.looks, 1);

    // Only a new card makes another second look possible.
    solver.reset();
    result = solveNow(script);
    EXPECT_TRUE(result.fromSecondLook);
    EXPECT_EQ(script.looks, 2);
}

TEST_F(SolverTest, ASecondLookThatDisagreesOrFindsNothingKeepsTheRead)
{
    // Both rows share one solver, so the second gets its look only because the first left the
    // profile unsettled.
    for (const auto &[second, agrees] :
        std::vector<std::pair<std::optional<int>, bool>> {{std::nullopt, true}, {2, false}}) {
        Script script;
        script.second = second;
        script.secondAgrees = agrees;
        const auto result = solveNow(script);
        EXPECT_EQ(result.result, 1);
        EXPECT_FALSE(result.fromSecondLook);
        EXPECT_FALSE(result.stale);
        EXPECT_FALSE(solver.profile().secondLookSettled());
        EXPECT_EQ(script.looks, 1);
    }
}

TEST_F(SolverTest, ASolverGoneDuringTheReadAnswersStale)
{
    Gate gate;
    Script script;
    auto owned = std::make_unique<TandrelSolver>(clock);
    script.readGate = &gate;
    // This callback answers true throughout, so the stale result can come only from the solver's
    // own alive flag.
    auto task = owned->solve(ScriptedAdapter {&script}, [] { return true; });
    // The destructor turns the shared flag false; the coroutine holds its own reference and can
    // still read it.
    owned.reset();
    gate.release();
    const auto result = QCoro::waitFor(std::move(task));
    EXPECT_TRUE(result.stale);
    EXPECT_EQ(script.notes, 0);
}

TEST_F(SolverTest, AContradictionHidesLocksBlocksAssemblyAndSkipsTheSecondLook)
{
    const ClueSpec &spec = *clue_specs::specOf(u"lorcana"_s);
    // Two matching frames are enough to lock both values, as the assertion below confirms.
    see({{u"key"_s, u"12/204"_s}, {u"artist"_s, u"Ann"_s}});
    see({{u"key"_s, u"12/204"_s}, {u"artist"_s, u"Ann"_s}});
    ASSERT_TRUE(solver.assemble(spec));
    EXPECT_TRUE(solver.fields({u"key"_s, u"artist"_s})[0].locked);

    // Ann is locked, so Bob contradicts the lock.
    see({{u"key"_s, u"12/204"_s}, {u"artist"_s, u"Bob"_s}});
    // Asks for key twice and for a year that was never seen; neither may add a row.
    const auto rows = solver.fields({u"key"_s, u"artist"_s, u"key"_s, u"year"_s});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, u"key"_s);
    EXPECT_EQ(rows[0].count, 3);
    EXPECT_EQ(rows[1].value, u"Bob"_s);
    // The count belongs to the value shown, so Bob has 1 and Ann's two sightings do not count.
    EXPECT_EQ(rows[1].count, 1);
    // Even the key, which the last frame agreed with, shows no lock: the contradiction covers all
    // rows.
    for (const SolverField &row : rows)
        EXPECT_FALSE(row.locked) << row.kind.toStdString();
    EXPECT_FALSE(solver.assemble(spec));
    Script script;
    script.second = 2;
    EXPECT_FALSE(solveNow(script).fromSecondLook);
    EXPECT_EQ(script.looks, 0);

    // The flag is judged afresh with each frame, and this one has no artist to disagree with.
    see({{u"key"_s, u"12/204"_s}});
    EXPECT_TRUE(solver.assemble(spec));
}

TEST_F(SolverTest, ANewAnchorStartsTheCardOverUnderTheSameCardKey)
{
    const QString anchor = u"key"_s;
    see({{u"key"_s, u"A-1"_s}, {u"title"_s, u"Old"_s}}, u"gundam:pack"_s, 300ms, anchor, true);
    see({{u"key"_s, u"A-1"_s}, {u"title"_s, u"Old"_s}}, u"gundam:pack"_s, 300ms, anchor, true);
    // Taken after the first frames because the very first one resets too.
    const int resets = solver.resetCount();
    see({{u"key"_s, u"B-2"_s}}, u"gundam:pack"_s, 300ms, anchor, true);
    EXPECT_EQ(solver.latest(), (FrameClues {{u"key"_s, u"B-2"_s}}));
    EXPECT_EQ(solver.profile().describe(), u"key=B-2x1?"_s);
    // A new anchor clears the profile without counting as a reset, so a solve in flight would
    // survive it.
    EXPECT_EQ(solver.resetCount(), resets);

    // Without the switch the anchor is just another value; a new card key starts over.
    see({{u"key"_s, u"C-3"_s}}, u"gundam:pack"_s);
    // Both keys now stand side by side with one sighting each.
    EXPECT_EQ(solver.profile().describe(), u"key=B-2x1|C-3x1?"_s);
    see({{u"key"_s, u"C-3"_s}}, u"gundam:other"_s);
    EXPECT_EQ(solver.profile().describe(), u"key=C-3x1?"_s);
    EXPECT_EQ(solver.resetCount(), resets + 1);
}

TEST_F(SolverTest, IdleProfileClearsTheLatestValues)
{
    // The gap of 6001 ms is long enough for the profile to empty itself; the title must then leave
    // the latest values too.
    see({{u"title"_s, u"A"_s}}, u"pokemon:pack"_s, 6001ms);
    see({{u"year"_s, u"1999"_s}});
    EXPECT_EQ(solver.latest(), (FrameClues {{u"year"_s, u"1999"_s}}));
}

TEST_F(SolverTest, KeepingResetCarriesTheLockedKindsIntoLatestAndDropCarriedForgetsThem)
{
    see({{u"title"_s, u"T"_s}, {u"year"_s, u"2001"_s}, {u"key"_s, u"5/90"_s}});
    see({{u"title"_s, u"T"_s}, {u"year"_s, u"2001"_s}, {u"key"_s, u"5/90"_s}});
    // Seen only once, so the artist is not locked.
    see({{u"artist"_s, u"Ann"_s}});
    solver.resetKeeping({u"year"_s, u"title"_s, u"artist"_s});
    // The order follows the kinds passed in, not the frames, and the unlocked artist is missing
    // although it was asked for.
    EXPECT_EQ(solver.latest(), (FrameClues {{u"year"_s, u"2001"_s}, {u"title"_s, u"T"_s}}));
    solver.dropKinds({u"year"_s});
    EXPECT_EQ(solver.latest(), (FrameClues {{u"title"_s, u"T"_s}}));
    solver.dropCarried();
    EXPECT_TRUE(solver.latest().empty());
    // The artist's single sighting stayed in the profile and was not among the carried kinds, so
    // it remains.
    EXPECT_EQ(solver.profile().describe(), u"artist=Annx1?"_s);
}

// Frames of one Magic card, 300 ms apart: each row a clue map seen twice (so its values lock).
struct AssemblyCase {
    const char *name;
    std::vector<FrameClues> frames;
    QString expected;  // the assembled read's text; empty for none
};

TEST_F(SolverTest, AssemblesTheFirstSpineThatHoldsOverTheProfile)
{
    const FrameClues cnYear98 {{u"cn"_s, u"123"_s}, {u"year"_s, u"1998"_s}};
    // The artist is seen alongside, so only the year, one below the spine's minimum of 1998, can
    // make this fail.
    const FrameClues cnYear97 {{u"cn"_s, u"123"_s}, {u"year"_s, u"1997"_s}, {u"artist"_s, u"Ann"_s}};
    const FrameClues artist {{u"artist"_s, u"Ann"_s}};
    // Has no year, so the pair locks but its partner check fails, and that blocks the cn spine
    // that assembles in the first row.
    const FrameClues pair {{u"pair"_s, u"12/350"_s}};
    const std::vector<AssemblyCase> cases = {
        {"cn with its year, artist apart", {cnYear98, artist},
            u"mtg cn=123 linked{year=1998} dropped{artist} ask-only"_s},
        {"cn with year and artist together", {{{u"cn"_s, u"123"_s}, {u"year"_s, u"1998"_s}, {u"artist"_s, u"Ann"_s}}},
            u"mtg cn=123 linked{year=1998,artist=Ann} ask-only"_s},
        {"cn with a year before 1998", {cnYear97}, {}},
        {"cn without a locked artist", {cnYear98}, {}},
        {"pair with its year", {{{u"pair"_s, u"12/350"_s}, {u"year"_s, u"1996"_s}, {u"artist"_s, u"Ann"_s}}},
            u"mtg pair=12/350 linked{year=1996,artist=Ann}"_s},
        {"pair without a co-observed year stops the cn spine", {pair, cnYear98, artist}, {}},
        {"conflicted year", {cnYear98, artist, {{u"year"_s, u"1999"_s}}}, {}},
    };
    const ClueSpec &spec = *clue_specs::specOf(u"mtg"_s);
    for (const AssemblyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clues left from the previous row would otherwise count towards this one.
        solver.reset();
        // Whole rounds repeat, so frames alternate as A, B, A, B and fields from different frames
        // are never seen together.
        for (int round = 0; round < 2; ++round)
            for (const FrameClues &frame : c.frames)
                see(frame, u"mtg:legacy"_s);
        const auto read = solver.assemble(spec);
        EXPECT_EQ(read ? read->text() : QString(), c.expected);
    }
}

TEST_F(SolverTest, APackSpineSpreadOverMoreThanItsWindowDoesNotAssemble)
{
    const ClueSpec &spec = *clue_specs::specOf(u"yugioh"_s);
    // Puts the second sighting exactly 1800 ms after the first, which still assembles.
    see({{u"key"_s, u"LOB-001"_s}, {u"passcode"_s, u"89631139"_s}}, u"yugioh:pack"_s, 1800ms);
    see({{u"key"_s, u"LOB-001"_s}, {u"passcode"_s, u"89631139"_s}}, u"yugioh:pack"_s, 1ms);
    const auto read = solver.assemble(spec);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(), u"yugioh key=LOB-001 linked{passcode=89631139}"_s);
    // The third sighting comes 1801 ms after the first, one too many for the spine.
    see({{u"key"_s, u"LOB-001"_s}}, u"yugioh:pack"_s);
    EXPECT_FALSE(solver.assemble(spec));
}

TEST_F(SolverTest, AssembledReadNeedsALinkedClearingLaneWhereTheSpineSaysSo)
{
    const ClueSpec &spec = *clue_specs::specOf(u"fab"_s);
    // A linked badge is not enough to commit on this spine.
    see({{u"key"_s, u"WTR001"_s}, {u"badge"_s, u"R"_s}});
    see({{u"key"_s, u"WTR001"_s}, {u"badge"_s, u"R"_s}});
    EXPECT_EQ(solver.assemble(spec)->text(), u"fab key=WTR001 linked{badge=R} ask-only"_s);
    // Once the artist locks together with the same key, the read may commit; the badge stays
    // linked from the earlier frames.
    see({{u"key"_s, u"WTR001"_s}, {u"artist"_s, u"Ann"_s}});
    see({{u"key"_s, u"WTR001"_s}, {u"artist"_s, u"Ann"_s}});
    EXPECT_EQ(solver.assemble(spec)->text(), u"fab key=WTR001 linked{badge=R,artist=Ann}"_s);
}

TEST(SpineKinds, ListEveryFieldOfTheSpineInOrder)
{
    const ClueSpec &pokemon = *clue_specs::specOf(u"pokemon"_s);
    // Year appears twice: the list keeps repeats, and assembleProfile2 skips them itself.
    EXPECT_EQ(pokemon.spines[1].kinds(), (QStringList {u"pair"_s, u"year"_s, u"artist"_s, u"year"_s, u"title"_s}));
    EXPECT_EQ(clue_specs::specOf(u"mtg"_s)->spines[1].kinds(), (QStringList {u"cn"_s, u"year"_s, u"artist"_s}));
}

TEST(ProfileReadFromAssembly, TakesMagicYearNumberTotalAndArtist)
{
    struct Case {
        AssembledRead read;
        std::optional<QString> expected;  // year|number|total|artist|linked
    };
    // mayCommit is false in each of these reads, which shows that the conversion does not depend
    // on it.
    const auto mtg = [](QString kind, QString value, FrameClues linked, FrameClues dropped = {}) {
        return AssembledRead {
            u"mtg"_s, std::move(kind), std::move(value), std::move(linked), std::move(dropped), false};
    };
    const FrameClues year {{u"year"_s, u"1998"_s}};
    // The pair rows cover a missing artist, a leading slash, a total that is no number and no
    // slash at all. The cn rows cover a dropped, a linked and a missing artist, then a year in
    // Roman numerals and no year. The last row is turned away for its game alone.
    const std::vector<Case> cases = {
        {mtg(u"pair"_s, u"12/350"_s, {{u"year"_s, u"1996"_s}, {u"artist"_s, u"Ann"_s}}), u"1996|12|350|Ann|1"_s},
        {mtg(u"pair"_s, u"12/350"_s, year), u"1998|12|350||0"_s},
        {mtg(u"pair"_s, u"/350"_s, year), std::nullopt},
        {mtg(u"pair"_s, u"12/x"_s, year), std::nullopt},
        {mtg(u"pair"_s, u"12"_s, year), std::nullopt},
        {mtg(u"cn"_s, u"123"_s, year, {{u"artist"_s, u"Bob"_s}}), u"1998|123||Bob|0"_s},
        {mtg(u"cn"_s, u"123"_s, {{u"year"_s, u"1998"_s}, {u"artist"_s, u"Ann"_s}}), u"1998|123||Ann|1"_s},
        {mtg(u"cn"_s, u"123"_s, year), std::nullopt},
        {mtg(u"cn"_s, u"123"_s, {{u"year"_s, u"MCMXCVIII"_s}, {u"artist"_s, u"Ann"_s}}), std::nullopt},
        {mtg(u"cn"_s, u"123"_s, {{u"artist"_s, u"Ann"_s}}), std::nullopt},
        {AssembledRead {u"lorcana"_s, u"key"_s, u"1/204"_s, year, {}, true}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.read.text().toStdString());
        const auto read = card_profile::profileReadFromAssembly(c.read);
        std::optional<QString> got;
        // A missing total leaves its place empty, as in "1998|123||Bob|0", so it cannot be
        // confused with a total of 0.
        if (read)
            got = QStringList {QString::number(read->year), read->number,
                read->total ? QString::number(*read->total) : QString(), read->artist,
                read->artistLinked ? u"1"_s : u"0"_s}
                      .join(u'|');
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
}  // namespace tandrel
