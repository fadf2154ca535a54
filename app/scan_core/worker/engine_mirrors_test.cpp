// The worker core's mirror as the screen reads it, the stand-in stare and the mirror gate.
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/worker/engine_mirrors.h"
#include "app/scan_core/worker/scan_core.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Fails every read, so no text reaches the core from here; the tests put evidence and votes in by
// hand.
class BlindEyes final : public OcrEyes {
public:
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        co_return OcrOutcome<RecognizedText>::failure(u"blind"_s);
    }
    QCoro::Task<void> close() override { co_return; }
};

// Starts at one commit, so that a counted commit shows as 2; fields not set here keep their
// defaults.
StareView viewOf(StarePhase phase, int motions, int motionsAtPass, int changes = 3)
{
    StareView v;
    v.phase = phase;
    v.motions = motions;
    v.motionsAtPass = motionsAtPass;
    v.changes = changes;
    v.commits = 1;
    return v;
}

TEST(StareMirror, SettleRecordsOnlyWhatItDid)
{
    // The last two cases refuse for different reasons: the phase alone in one, and motions 5
    // against 4 at the pass in the other, where an armed view would otherwise settle.
    const struct Case {
        const char *what;
        StareView view;
        bool settles;
        StarePhase after;
    } cases[] = {
        {"dormant: settles, view unchanged", viewOf(StarePhase::dormant, 4, 4), true, StarePhase::dormant},
        {"armed: goes dormant", viewOf(StarePhase::armed, 4, 4), true, StarePhase::dormant},
        {"disturbed: refused", viewOf(StarePhase::disturbed, 4, 4), false, StarePhase::disturbed},
        {"a pass pending on a newer picture: refused", viewOf(StarePhase::armed, 5, 4), false, StarePhase::armed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StareMirror mirror(c.view);
        EXPECT_EQ(mirror.settle(), c.settles);
        // Compares the whole view, so a settle that touched anything besides the phase would fail
        // here.
        EXPECT_EQ(mirror.view(), c.view.copyWith(c.after));
        EXPECT_EQ(mirror.ops().size(), c.settles ? 1u : 0u);
        if (c.settles) {
            EXPECT_TRUE(std::holds_alternative<StareSettle>(mirror.ops().front()));
        }
    }
}

TEST(StareMirror, CommitCountsAndKeepsThePhaseOnlyWithALanding)
{
    // Motions 7 and a landing of 6 differ on purpose: motionsAtCommit shows which of the two was
    // taken.
    StareMirror landing(viewOf(StarePhase::armed, 7, 6, 3));
    landing.commit(6);
    EXPECT_EQ(landing.phase(), StarePhase::armed);
    EXPECT_EQ(landing.commits(), 2);
    EXPECT_EQ(landing.changesAtCommit(), 3);
    EXPECT_EQ(landing.motionsAtCommit(), 6);

    // Starts disturbed, so the dormant phase afterwards can only come from the commit. With no
    // landing, motionsAtCommit falls back to the current motions, 7.
    StareMirror bare(viewOf(StarePhase::disturbed, 7, 6, 3));
    bare.commit(std::nullopt);
    EXPECT_EQ(bare.phase(), StarePhase::dormant);
    EXPECT_EQ(bare.motionsAtCommit(), 7);

    // Both recorded, with their landing; a noted pass leaves the view alone.
    bare.notePassText(true);
    // The commit comes first and the noted pass second, which is the order replay depends on; the
    // queue is empty afterwards.
    const std::vector<StareOp> ops = bare.drain();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(std::get<StareCommit>(ops[0]).landing, std::nullopt);
    EXPECT_TRUE(std::get<StareNotePassText>(ops[1]).hadText);
    EXPECT_TRUE(bare.ops().empty());
    EXPECT_EQ(std::get<StareCommit>(landing.ops().front()).landing, 6);
}

TEST(StareMirror, LandingsAreRefusedAndTheStateLineIsEmpty)
{
    StareMirror mirror(viewOf(StarePhase::disturbed, 2, 1));
    try {
        mirror.decideLanding(true);
        // Reached only if the call returns; the catch below then never runs, so the failure has to
        // be added here.
        ADD_FAILURE() << "no refusal";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "a landing is decided on the UI stare, at the call");
    }
    EXPECT_EQ(mirror.stateLine(), QString());
    // Seen through the base class, the stare is the view.
    const Stare &stare = mirror;
    // The view is rebuilt through the virtual getters, so a getter that did not answer from the
    // stored view would show up as a difference.
    EXPECT_EQ(StareView::of(stare), mirror.view());
}

TEST(StareMirror, ReplayOnAMirrorAppendsNotedPasses)
{
    // The target is itself a mirror, so replay records all three operations again instead of just
    // acting on them. The settle takes armed to dormant, the noted pass changes nothing in the
    // view, and the commit with landing 4 keeps dormant and raises commits from 1 to 2.
    StareMirror screen(viewOf(StarePhase::armed, 4, 4));
    const int applied = engine_mirrors::replay(screen, {StareSettle {}, StareNotePassText {false}, StareCommit {4}});
    EXPECT_EQ(applied, 3);
    ASSERT_EQ(screen.ops().size(), 3u);
    EXPECT_TRUE(std::holds_alternative<StareSettle>(screen.ops()[0]));
    EXPECT_FALSE(std::get<StareNotePassText>(screen.ops()[1]).hadText);
    EXPECT_EQ(screen.phase(), StarePhase::dormant);
    EXPECT_EQ(screen.commits(), 2);
}

class EngineMirrorTest : public ::testing::Test {
protected:
    static ScanCore::Options options()
    {
        ScanCore::Options o;
        o.eyes = std::make_shared<BlindEyes>();
        o.stare = std::make_shared<Stare>(0);
        return o;
    }
    static CardResult card(const QString &id)
    {
        // The fifth argument is the id, the only value that differs between the cards made here.
        return CardResult(u"Name"_s, u"set"_s, u"Set"_s, u"1"_s, id, {}, {}, std::nullopt, std::nullopt);
    }

    // Declaration order matters: the fake clock is in place before the core is built and stays
    // until after the core is destroyed.
    FakeClock clock;
    ScopedClock scoped {clock};
    ScanCore core {options()};
};

TEST_F(EngineMirrorTest, GlowAndRefusalAreMeasuredWhenAsked)
{
    // The core's late parts are made (they set up the rail) before the rail changes.
    EngineMirror::of(core);
    // Two chips are configured but only the set is sighted; the mirror still carries two clues.
    // The sighting starts the glow and the same-card note starts the refusal, which the assertion
    // below makes sure of before either time is dereferenced.
    core.evidence.configure({ChipSpec {u"set"_s, u"Set"_s, true}, ChipSpec {u"cn"_s, u"No."_s, false}});
    core.evidence.sight(u"set"_s, u"DMU"_s);
    core.evidence.noteSameCard();
    const qint64 start = clock.nowMs();
    const EngineMirror mirror = EngineMirror::of(core);
    ASSERT_TRUE(mirror.glowAt && mirror.refusedAt);

    const struct Case {
        qint64 after;
        bool glowing;
        bool refusing;
    } cases[] = {{0, true, true}, {700, true, true}, {701, false, true}, {900, false, true}, {901, false, false}};
    // The clock never moves; times are passed in, so one mirror answers for all of them. Both
    // limits are inclusive: the glow lasts through 700 ms and ends at 701, the refusal lasts
    // through 900 and ends at 901. Each offset is counted from the stamp of the thing it checks.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        EXPECT_EQ(mirror.viewAt(*mirror.glowAt + c.after).glowing, c.glowing);
        EXPECT_EQ(mirror.viewAt(*mirror.refusedAt + c.after).refusingSameCard, c.refusing);
        // The same signature the core's own rail gives at that time.
        const qint64 at = *mirror.glowAt + c.after;
        EXPECT_EQ(mirror.evidenceSigAt(at), core.evidence.sig(at));
    }
    EXPECT_EQ(mirror.viewAt(start).clues.size(), 2u);
    EXPECT_TRUE(mirror.hasClues);
}

TEST_F(EngineMirrorTest, PicksCarryEverySideFactWithDefaults)
{
    core.vote.setPickRows(u"pick:mtg:a"_s, {card(u"a1"_s), card(u"a2"_s)});
    core.vote.setPickHint(u"pick:mtg:a"_s, u"which one?"_s);
    core.vote.setPickBorderShade(u"pick:mtg:a"_s, u"black"_s);
    core.vote.setPickPrintedTotal(u"pick:mtg:a"_s, 280);
    core.vote.setPickNameNarrowed(u"pick:mtg:a"_s, true);
    core.vote.setPickNamePins(u"pick:mtg:a"_s, true);
    core.vote.setPickAsRead(u"pick:mtg:a"_s, {u"a2"_s});
    // This question gets rows and nothing else, so its other fields show what the mirror gives for
    // facts that were never set.
    core.vote.setPickRows(u"pick:mtg:b"_s, {card(u"b1"_s)});
    // Side facts of a question without rows are not mirrored.
    core.vote.setPickHint(u"pick:mtg:none"_s, u"orphan"_s);
    core.steps().patience.noteAgreed(u"a2"_s);

    const EngineMirror mirror = EngineMirror::of(core);
    ASSERT_EQ(mirror.picks.size(), 2);
    // A const QHash returns the value by copy here; binding it to a const reference keeps that
    // copy alive to the end of the test.
    const PickMirror &a = mirror.picks[u"pick:mtg:a"_s];
    ASSERT_EQ(a.rows.size(), 2u);
    EXPECT_EQ(a.rows[1].id(), u"a2"_s);
    EXPECT_EQ(a.hint, u"which one?"_s);
    EXPECT_EQ(a.borderShade, u"black"_s);
    EXPECT_EQ(a.printedTotal, 280);
    EXPECT_TRUE(a.nameNarrowed);
    EXPECT_TRUE(a.namePins);
    EXPECT_EQ(a.asRead, QSet<QString> {u"a2"_s});
    const PickMirror &b = mirror.picks[u"pick:mtg:b"_s];
    EXPECT_EQ(b.hint, std::nullopt);
    EXPECT_EQ(b.borderShade, std::nullopt);
    EXPECT_EQ(b.printedTotal, std::nullopt);
    EXPECT_FALSE(b.nameNarrowed);
    EXPECT_FALSE(b.namePins);
    EXPECT_TRUE(b.asRead.isEmpty());
    // The question that had only a hint has no entry, so the lookup gives null rather than an
    // empty pick.
    EXPECT_EQ(mirror.pick(u"pick:mtg:none"_s), nullptr);
    EXPECT_EQ(mirror.agreedIds, QSet<QString> {u"a2"_s});
}

TEST(MirrorGate, AReleaseHoldsUntilANewerMirror)
{
    std::optional<EngineMirror> mirror;
    quint64 serial = 0;
    int releases = 0;
    // Both callbacks capture by reference, so the gate sees every later change to the mirror and
    // the serial without being rebuilt.
    MirrorGate gate([&] { return MirrorGate::Current {mirror ? &*mirror : nullptr, serial}; }, [&] { ++releases; });
    EXPECT_FALSE(gate.holding());

    mirror.emplace();
    mirror->holding = true;
    // Goes from 0 to 1, as each new mirror must bring a new serial for the gate to tell it from a
    // released one.
    ++serial;
    EXPECT_TRUE(gate.holding());
    gate.release();
    EXPECT_EQ(releases, 1);
    // The mirror's own flag is still true; the gate opens only because the released serial, 1,
    // equals the current one.
    EXPECT_FALSE(gate.holding());

    // The worker's next mirror, built before it saw the release, still holds.
    mirror.emplace();
    mirror->holding = true;
    ++serial;
    // Serial 2 differs from the released 1, so the old release no longer counts.
    EXPECT_TRUE(gate.holding());
    mirror->holding = false;
    ++serial;
    // Nothing was released at serial 3; here the cleared flag alone opens the gate.
    EXPECT_FALSE(gate.holding());
}

}  // namespace
}  // namespace tandrel
