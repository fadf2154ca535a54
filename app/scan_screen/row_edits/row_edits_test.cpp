// Row edits on the page state: the foil count and the stack split, the foil rescan flow from the
// finish tap through nonfoil adds to moves onto the foil pile, removal with undo at its place, and the
// clear of the whole list; and a row-edits host that lacks a hook.
#include "app/scan_screen/sheets/foil_piles.h"

#include "app/binders/store/binder_store.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/row_edits/scanner_row_edits.h"
#include "tests/support/kill_harness.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Drives the foil helpers on plain values first, then the same edits through a whole page state,
// and checks rows, toasts, sounds and journal lines together. The fixture collects what the page
// emits in lists, and ops() reads the journal file back to show the order of writes. The kill test
// runs a child program that is stopped at one file step after another and counts the copies a
// restore finds. The last test builds the edits with one hook missing at a time. Rows come from
// two small builders whose defaults give a card in nonfoil and foil.
CardResult card(const QString &id, QStringList finishes = {u"nonfoil"_s, u"foil"_s}, const QString &name = u"Opt"_s)
{
    return CardResult(
        name, u"DOM"_s, u"Dominaria"_s, u"60"_s, id, {}, u"dom/60"_s, std::nullopt, std::nullopt, std::move(finishes));
}

// Starts as a nonfoil row without finish rows, so a split of it takes the finish flag path rather
// than the family one.
ScanEntry stack(const QString &id, int qty)
{
    return ScanEntry(card(id), ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
}

TEST(FoilPilesTest, CountModelStaysInsideTheStack)
{
    // A stack of 3 starts at 1. The steps below go to 0 and stay there, up to 1, then to 3 with
    // all(), where another inc() stays at 3.
    FoilCountModel m = FoilCountModel::forStack(3);
    EXPECT_EQ(m.count, 1);
    EXPECT_EQ(m.dec(), 0);
    EXPECT_EQ(m.dec(), 0);
    EXPECT_EQ(m.inc(), 1);
    EXPECT_EQ(m.all(), 3);
    EXPECT_EQ(m.inc(), 3);
    EXPECT_EQ(FoilCountModel::forStack(0).count, 0);
    // Even a negative number in the model gives 0 from both calls, so an answer can't fall below
    // an empty stack.
    FoilCountModel negative {-2, 0};
    EXPECT_EQ(negative.inc(), 0);
    EXPECT_EQ(negative.all(), 0);
}

TEST(FoilPilesTest, SplitOutcomes)
{
    // rows and rowQty are what the list holds afterwards. It starts with two rows, the lower a
    // stack of 4, so a count of 1 leaves 3 rows and 3 copies in the stack.
    struct Case {
        int count;
        FoilSplitOutcome outcome;
        int rows, rowQty;
    };
    // -3 and 9 lie outside the stack: the first acts like 0, the second like all 4. A whole flip
    // leaves rows and quantity alone, because changing the finish is the caller's part.
    const Case cases[] = {{0, FoilSplitOutcome::none, 2, 4}, {-3, FoilSplitOutcome::none, 2, 4},
        {4, FoilSplitOutcome::flipWhole, 2, 4}, {9, FoilSplitOutcome::flipWhole, 2, 4},
        {1, FoilSplitOutcome::split, 3, 3}, {3, FoilSplitOutcome::split, 3, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        ScanEntry row = stack(u"opt"_s, 4);
        // Graded here while the twin below is built from the bare result, so a graded twin shows
        // that the split itself carries the grading over.
        row.markGraded(u"psa"_s, u"9"_s);
        ASSERT_TRUE(row.isGraded());
        QList<ScanEntry> rows = {stack(u"top"_s, 1), row};
        std::optional<ScanEntry> handed;
        const FoilSplitOutcome outcome = applyFoilSplit(
            rows, row, c.count, [&] { return ScanEntry(row.result); }, [&](const ScanEntry &twin) { handed = twin; });
        EXPECT_EQ(outcome, c.outcome);
        ASSERT_EQ(rows.size(), c.rows);
        // The twin goes in above the stack, which keeps the stack last in every case.
        EXPECT_EQ(rows.last().qty, c.rowQty);
        if (outcome == FoilSplitOutcome::split) {
            // The twin goes in just above the row, graded as the row is.
            ASSERT_TRUE(handed);
            EXPECT_EQ(rows.at(1).seq, handed->seq);
            EXPECT_EQ(rows.at(1).qty, c.count);
            EXPECT_TRUE(rows.at(1).isGraded());
        }
    }
}

TEST(FoilPilesTest, FlowStates)
{
    FoilRescanFlow flow;
    // This card exists in nonfoil alone, so marking it foil leaves no nonfoil copies to scan and
    // the flow stays idle.
    ScanEntry single(card(u"one"_s, {u"nonfoil"_s}));
    single.finish = u"foil"_s;
    flow.armFromFoilTap(single);
    EXPECT_FALSE(flow.armed());

    ScanEntry pile = stack(u"opt"_s, 1);
    pile.finish = u"foil"_s;
    flow.armFromFoilTap(pile);
    ASSERT_TRUE(flow.armed());
    EXPECT_EQ(flow.familyIds, QStringList {u"opt"_s});
    // The card that was tapped is still in view. Until onCardGone it can't count as a further
    // copy.
    EXPECT_FALSE(flow.wouldAddNonfoil(u"opt"_s));
    flow.onCardGone();
    EXPECT_TRUE(flow.wouldAddNonfoil(u"opt"_s));
    EXPECT_FALSE(flow.wouldAddNonfoil(u"other"_s));
    // A card of the family passes; another card disarms.
    flow.onForeignCommit(u"opt"_s);
    EXPECT_TRUE(flow.armed());
    // Taking an add uses up the card's absence: the second call fails because the card has not
    // left again in between.
    EXPECT_TRUE(flow.takeNonfoilAdd(u"opt"_s));
    EXPECT_FALSE(flow.takeNonfoilAdd(u"opt"_s));
    const ScanEntry nonfoil = stack(u"opt"_s, 1);
    flow.noteNonfoilRow(nonfoil);
    // A tap moves copies from the noted nonfoil row, while a tap on the pile itself is no
    // transfer.
    EXPECT_TRUE(flow.tapTransfersToFoilPile(nonfoil));
    EXPECT_FALSE(flow.tapTransfersToFoilPile(pile));
    // With the pile kept and the nonfoil row missing from the list, the flow forgets that row's
    // number but stays armed, so a later add can start a new one.
    flow.pruneTo({pile});
    EXPECT_EQ(flow.nonfoilNumber, -1);
    EXPECT_TRUE(flow.armed());
    flow.onForeignCommit(u"other"_s);
    EXPECT_FALSE(flow.armed());

    // Back to nonfoil disarms; the armed row's removal too.
    flow.armFromFoilTap(pile);
    pile.finish = u"nonfoil"_s;
    flow.armFromFoilTap(pile);
    EXPECT_FALSE(flow.armed());
    pile.finish = u"foil"_s;
    // Armed again because the step before disarmed it; otherwise the removal would have nothing to
    // show.
    flow.armFromFoilTap(pile);
    flow.onEntryRemoved(pile.seq);
    EXPECT_FALSE(flow.armed());
}

// Puts a page state on an engine that does nothing and replaces its outputs with lists. The hooks
// are in place before mount() starts the screen. Tests that mount also dispose of the screen at
// their end.
class RowEditsTest : public test::ScannerPageFixture {
protected:
    RowEditsTest()
        : test::ScannerPageFixture(
            {.journalOnClock = false, .captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        state->hooks.play = [this](const QString &s) { sounds.append(s); };
        state->toast = [this](const QString &t) { toasts.append(t); };
        // A removal's undo arrives in such a spec as its action, which a test can call later.
        state->rowHooks.toastWith = [this](const ToastSpec &t) { specs.append(t); };
    }

    // The journal's operations in order.
    QStringList ops()
    {
        // Journal writes are queued, so the file is complete only after the queue has drained.
        test::run(state->journal().drained());
        QFile file(dir.path() + u"/carddata/session_journal.jsonl"_s);
        QStringList out;
        // No file yet means no operations, so the caller compares with an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            // Parsing with exceptions off turns a broken line into a value that is no object, and
            // it is skipped like a line without an op.
            const auto json = nlohmann::ordered_json::parse(line.toStdString(), nullptr, false);
            if (json.is_object() && json.contains("op"))
                out.append(QString::fromStdString(json["op"].get<std::string>()));
        }
        return out;
    }
    void mount()
    {
        // The frames folder must exist and be named in the environment before _initScreen.
        // Together with the empty camera list it keeps a test independent of the machine's
        // cameras.
        QDir().mkpath(dir.path() + u"/frames"_s);
        QProcessEnvironment env;
        env.insert(u"TANDREL_FRAMES"_s, dir.path() + u"/frames"_s);
        state->cameraEnv.env = env;
        state->cameraEnv.listCameras
            = []() -> QCoro::Task<std::vector<CameraDevice>> { co_return std::vector<CameraDevice> {}; };
        state->_initScreen();
    }

    test::NullScanEngine engine;
    QStringList sounds;
    QStringList toasts;
    QList<ToastSpec> specs;
};

TEST_F(RowEditsTest, HowManyAreFoilOnAStackOfFour)
{
    mount();
    std::optional<int> answer;
    QStringList asked;
    // Answers without suspending, so the edit has run to its end when cycleTopFinish returns and
    // the checks can follow directly.
    state->foilCountAsk = [&](QString name, int total) -> QCoro::Task<std::optional<int>> {
        asked.append(name + u"/"_s + QString::number(total));
        const std::optional<int> a = answer;
        co_return a;
    };
    state->sessionRows = {stack(u"opt"_s, 4)};
    // Closed without an answer, and 0: nothing changes.
    for (const std::optional<int> a : {std::optional<int>(), std::optional<int>(0)}) {
        // Both answers must reach the question and change nothing: no value stands for a closed
        // dialog, 0 for no foil copies.
        answer = a;
        state->rowEdits.cycleTopFinish();
        ASSERT_EQ(state->sessionRows.size(), 1);
        EXPECT_EQ(state->sessionRows.first().qty, 4);
        EXPECT_EQ(state->sessionRows.first().finish, u"nonfoil"_s);
    }
    // The question gets the card's name and the full stack, once for each tap.
    EXPECT_EQ(asked, (QStringList {u"Opt/4"_s, u"Opt/4"_s}));
    EXPECT_TRUE(toasts.isEmpty());

    // One of four: a foil row of one above three nonfoil copies.
    answer = 1;
    state->rowEdits.cycleTopFinish();
    ASSERT_EQ(state->sessionRows.size(), 2);
    EXPECT_EQ(state->sessionRows.at(0).finish, u"foil"_s);
    EXPECT_EQ(state->sessionRows.at(0).qty, 1);
    EXPECT_EQ(state->sessionRows.at(1).qty, 3);
    // The total in the toast is put together from the two rows, 1 foil and 3 left.
    EXPECT_EQ(toasts, QStringList {u"Opt — 1 of 4 marked foil"_s});
    EXPECT_EQ(sounds, QStringList {u"pip"_s});

    // All of a stack: the row itself turns foil.
    state->sessionRows = {stack(u"opt"_s, 4)};
    // The count is handed in, so the question isn't asked; its answer is still 1 and would have
    // split the row instead of turning it.
    test::run(state->rowEdits.foilStackAskTop(state->sessionRows.first(), 4));
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->sessionRows.first().finish, u"foil"_s);
    EXPECT_EQ(toasts.last(), u"Opt — Foil"_s);

    // A row gone while the question was open is left alone.
    const ScanEntry gone = stack(u"gone"_s, 3);
    // This row was never put in the list, which looks the same to the edit as one removed during
    // the wait: its seq isn't found.
    test::run(state->rowEdits.foilStackAskFlag(gone, u"foil"_s, 1));
    EXPECT_EQ(state->sessionRows.size(), 1);
    state->_disposeScreen();
}

TEST_F(RowEditsTest, FoilRescanFlowFromTapToPile)
{
    mount();
    const CardResult opt = card(u"opt"_s);
    ASSERT_TRUE(state->_addCard(opt));
    // A single copy turns foil at once, without a question, and the tap arms the flow with this
    // row as the pile.
    state->rowEdits.cycleTopFinish();
    ASSERT_EQ(state->sessionRows.first().finish, u"foil"_s);
    ASSERT_TRUE(state->foilFlow.armed());

    // The card never left the frame: the same-card feedback, no nonfoil add.
    EXPECT_FALSE(state->_addCard(opt));
    EXPECT_EQ(state->sessionRows.size(), 1);

    // The first add makes the nonfoil row and the next two raise it, so the coach line changes
    // from a new copy to a count.
    const QStringList coach = {u"Opt — nonfoil copy added"_s, u"Opt — nonfoil ×2"_s, u"Opt — nonfoil ×3"_s};
    for (const QString &line : coach) {
        // Without this the scan counts as the same card still in view, as the refused add above
        // shows.
        state->foilFlow.onCardGone();
        EXPECT_TRUE(state->_addCard(opt));
        EXPECT_EQ(state->coachText, line);
    }
    // Four copies in two rows: three nonfoil on top, the foil pile of one below.
    ASSERT_EQ(state->sessionRows.size(), 2);
    EXPECT_EQ(state->sessionRows.at(0).finish, u"nonfoil"_s);
    EXPECT_EQ(state->sessionRows.at(0).qty, 3);

    // Each tap moves one copy onto the pile until the nonfoil row is empty.
    toasts.clear();
    for (int i = 0; i < 3; ++i)
        state->rowEdits.cycleTopFinish();
    // The pile grows 1, 2, 3, 4 while the top row falls from 3 to 0; the last tap takes the row
    // away.
    EXPECT_EQ(toasts, (QStringList {u"Opt — foil ×2"_s, u"Opt — foil ×3"_s, u"Opt — foil ×4"_s}));
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->sessionRows.first().qty, 4);
    EXPECT_EQ(state->sessionRows.first().finish, u"foil"_s);
    EXPECT_EQ(state->foilFlow.nonfoilNumber, -1);
    // Read in groups: add and up for the card and its tap; add, up, up for the three nonfoil
    // copies; then a pair for each move, with the pile's up first. The last pair ends in rm
    // because the nonfoil row is empty.
    EXPECT_EQ(ops(),
        (QStringList {
            u"add"_s, u"up"_s, u"add"_s, u"up"_s, u"up"_s, u"up"_s, u"up"_s, u"up"_s, u"up"_s, u"up"_s, u"rm"_s}));

    // Another card disarms.
    state->foilFlow.onCardGone();
    // A card outside the pile's family ends the flow on commit. It becomes an ordinary row.
    ASSERT_TRUE(state->_addCard(card(u"shock"_s, {u"nonfoil"_s}, u"Shock"_s)));
    EXPECT_FALSE(state->foilFlow.armed());
    state->_disposeScreen();
}

TEST_F(RowEditsTest, UndoPutsARowBackAtItsPlace)
{
    mount();
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(
            state->_addCard(card(u"c"_s + QString::number(i), {u"nonfoil"_s}, u"Card "_s + QString::number(i))));
    // New cards go on top, so five adds give 5, 4, 3, 2, 1 and index 2 is Card 3.
    const ScanEntry third = state->sessionRows.at(2);
    ASSERT_TRUE(state->_removeEntry(third.seq));
    ASSERT_EQ(specs.size(), 1);
    EXPECT_EQ(specs.first().text, u"Removed Card 3"_s);
    for (int i = 6; i <= 7; ++i)
        ASSERT_TRUE(
            state->_addCard(card(u"c"_s + QString::number(i), {u"nonfoil"_s}, u"Card "_s + QString::number(i))));
    // By now the list reads 7, 6, 5, 4, 2, 1. The undo restores the position and not the
    // neighbours: Card 3 returns to index 2, between 6 and 5.
    specs.first().action();
    ASSERT_EQ(state->sessionRows.size(), 7);
    // The same seq shows that the old row came back, rather than a new row for the same card.
    EXPECT_EQ(state->sessionRows.at(2).seq, third.seq);
    EXPECT_FALSE(state->removedAt.contains(u"c3"_s));
    const QStringList lines = ops();
    ASSERT_GE(lines.size(), 2);
    // The removal, the two later cards and the undo, which the journal records as an add.
    EXPECT_EQ(lines.mid(lines.size() - 4), (QStringList {u"rm"_s, u"add"_s, u"add"_s, u"add"_s}));
    state->_disposeScreen();
}

TEST_F(RowEditsTest, ClearWordsOneCardAndForgetsTheSession)
{
    mount();
    QString message;
    // Keeps the wording of the question and says yes, so the clear goes through.
    state->rowHooks.confirm = [&](QString, QString m, QString) -> QCoro::Task<bool> {
        message = m;
        co_return true;
    };
    ASSERT_TRUE(state->_addCard(card(u"opt"_s)));
    // Arms the flow so that there is something for the clear to disarm; the removedAt entry below
    // serves the same end.
    state->rowEdits.cycleTopFinish();
    ASSERT_TRUE(state->foilFlow.armed());
    state->removedAt.insert(u"x"_s, std::chrono::microseconds(1));
    test::run(state->_clearSession());
    // One card takes the singular, and a row without a price counts as zero in the sum.
    EXPECT_EQ(message, u"1 card ($0.00) will be removed. Nothing is exported and this can't be undone."_s);
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_FALSE(state->foilFlow.armed());
    EXPECT_TRUE(state->removedAt.isEmpty());
    EXPECT_FALSE(state->sessionStartedAt);
    EXPECT_EQ(state->status, u"list cleared"_s);
    state->_disposeScreen();
}

TEST(FoilPilesTest, FinishSectionShowsWhereTheFinishIsAChoice)
{
    // A Magic card of one finish: the three segments, the two it lacks disabled.
    const ScanEntry single(card(u"one"_s, {u"nonfoil"_s}));
    ASSERT_TRUE(finish_section::showsFor(single));
    const finish_section::Segments plain = finish_section::segmentsFor(single);
    EXPECT_EQ(plain.labels, (QStringList {u"Nonfoil"_s, u"Foil"_s, u"Etched"_s}));
    // Segments are numbered as the labels stand, so 1 and 2 are foil and etched.
    EXPECT_EQ(plain.disabled, (QSet<int> {1, 2}));
    EXPECT_FALSE(plain.byRow);
    EXPECT_EQ(finish_section::finishAt(2), u"etched"_s);
    EXPECT_EQ(finish_section::helperFor(single), u"Pick the finish in your hand so the price matches."_s);

    // A pack-game row without finish rows has no section.
    const CardResult pack(u"Pika"_s, u"BS"_s, u"Base"_s, u"58"_s, u"pkm:bs:58"_s, {}, u"pokemon:BS-58"_s, std::nullopt,
        std::nullopt, {u"nonfoil"_s});
    EXPECT_FALSE(finish_section::showsFor(ScanEntry(pack)));

    // A family of finish rows: one segment a row, the row's own selected.
    const QList<CardResult> rows = {CardResult(u"Kuriboh"_s, u"LOB"_s, u"LOB"_s, u"001"_s, u"y1"_s, u"Common"_s,
                                        u"yugioh:LOB-001:0"_s, std::nullopt, std::nullopt, {u"nonfoil"_s}),
        CardResult(u"Kuriboh"_s, u"LOB"_s, u"LOB"_s, u"001"_s, u"y2"_s, u"Ultra Rare"_s, u"yugioh:LOB-001:1"_s,
            std::nullopt, std::nullopt, {u"nonfoil"_s})};
    // Built from the second of the two rows, which is why segment 1 is the selected one further
    // down.
    const ScanEntry family(rows.at(1), ScanEntry::Named {.finishRows = rows, .game = u"yugioh"_s, .qty = 1});
    ASSERT_TRUE(finish_section::showsFor(family));
    const finish_section::Segments byRow = finish_section::segmentsFor(family);
    EXPECT_TRUE(byRow.byRow);
    EXPECT_EQ(byRow.labels.size(), 2);
    EXPECT_EQ(byRow.selected, 1);
    EXPECT_TRUE(byRow.disabled.isEmpty());
    // A family is told apart by rarity, so the helper text differs from the one for plain
    // finishes.
    EXPECT_EQ(finish_section::helperFor(family), u"Pick the rarity in your hand so the price matches."_s);
}

TEST_F(RowEditsTest, ChosenFinishOfAStackAsksFirst)
{
    mount();
    int asks = 0;
    state->foilCountAsk = [&](QString, int) -> QCoro::Task<std::optional<int>> {
        ++asks;
        co_return 2;
    };
    state->sessionRows = {stack(u"opt"_s, 3)};
    // The row was put straight into the list, so its add is written by hand; otherwise the journal
    // would hold an update for a row it never got.
    state->journal().noteAdd(state->sessionRows.first());
    state->rowEdits.pickEntryFinish(state->sessionRows.first(), u"foil"_s);
    test::run(state->journal().drained());
    EXPECT_EQ(asks, 1);
    ASSERT_EQ(state->sessionRows.size(), 2);
    // Two of the three copies are foil now, in a row above the nonfoil copy that is left.
    EXPECT_EQ(state->sessionRows.at(0).qty, 2);
    EXPECT_EQ(state->sessionRows.at(0).finish, u"foil"_s);
    EXPECT_EQ(state->sessionRows.at(1).qty, 1);
    // A single copy changes at once.
    state->rowEdits.pickEntryFinish(state->sessionRows.at(1), u"etched"_s);
    // Still one question: the row picked here holds a single copy, so there is nothing to divide.
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(state->sessionRows.at(1).finish, u"etched"_s);
    // The hand-written add, then the twin's add ahead of the stack's update, and last the single
    // copy's change.
    EXPECT_EQ(ops(), (QStringList {u"add"_s, u"add"_s, u"up"_s, u"up"_s}));
    state->_disposeScreen();
}

// A kill at every file step of the row edits, then a restore: never fewer copies than the edit under
// way must keep, never more than it could add.
TEST(RowEditsKillTest, NoCardLostAtAnyStep)
{
    // Step 0 stops nowhere. This full run proves that the child passes its own checks and tells
    // how many file steps there are to stop at.
    const test::KilledRun whole = test::runKilledAt(QStringLiteral(ROW_EDITS_KILL_CHILD), {test::TempDir().path()}, 0);
    ASSERT_TRUE(whole.finished) << whole.errors.toStdString();
    QSet<QString> edits;
    for (int k = 1; k <= whole.steps; ++k) {
        // A fresh folder for every run, so nothing left by an earlier kill can be restored.
        test::TempDir here;
        const test::KilledRun run = test::runKilledAt(QStringLiteral(ROW_EDITS_KILL_CHILD), {here.path()}, k);
        ASSERT_FALSE(run.finished) << k;
        // Steps count from 1 and the names from 0. A missing name gives an empty string, which
        // fails the size check below.
        const QString step = run.names.value(k - 1);
        const QStringList parts = step.split(u' ');
        ASSERT_GE(parts.size(), 3) << step.toStdString();
        // The label is read from its end, so words before it do no harm. A move with 7 copies in
        // the list ends in "transfer 7 8": 8 when the kill falls between the pile's gain and the
        // row's loss.
        const qint64 least = parts.at(parts.size() - 2).toLongLong();
        const qint64 most = parts.last().toLongLong();
        edits.insert(parts.at(parts.size() - 3));

        const QString data = here.path();
        const SessionJournal::DataDir dataDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        BinderStore store(dataDir);
        SessionJournal journal(dataDir);
        // Restores in this process from just what the stopped child left on disk.
        const QList<ScanEntry> rows = test::run(journal.restore(store));
        qint64 restored = 0;
        for (const ScanEntry &r : rows)
            restored += r.qty;
        const std::string at = "killed at step " + std::to_string(k) + ": " + step.toStdString();
        // A clear is all or nothing. Labelled "clear 0 10", it may restore 0 or 10 copies, and a
        // number in between means a half-cleared list; the other edits may land anywhere within
        // their range.
        if (parts.at(parts.size() - 3) == u"clear"_s)
            EXPECT_TRUE(restored == least || restored == most) << at << " restored " << restored;
        else
            EXPECT_TRUE(restored >= least && restored <= most) << at << " restored " << restored;
    }
    // Guards against a run that proves nothing: if an edit made no file step, no kill would have
    // hit it and the loop would still pass.
    for (const QString &e : {u"tap"_s, u"nonfoil"_s, u"transfer"_s, u"remove"_s, u"undo"_s, u"split"_s, u"clear"_s})
        EXPECT_TRUE(edits.contains(e)) << e.toStdString();
}

// Every hook of the row edits' host is the page's; edits built without one refuse at construction
// rather than dropping a finish change or a foil count.
TEST(ScannerRowEditsHost, AMissingHookRefusesTheEditsAtConstruction)
{
    QList<ScanEntry> rows;
    std::optional<qint64> fresh;
    std::optional<qint64> started;
    FoilRescanFlow flow;
    ActiveTime active;
    SessionJournal journal;
    // Every hook is set, with the smallest body that fits. The foil question's hook returns an
    // empty function, which is allowed: the hook itself must exist, not the question behind it.
    // The designated initialisers have to follow the order in which Host declares its members.
    const ScannerRowEdits::Host full {.rows = [&rows]() -> QList<ScanEntry> & { return rows; },
        .freshEntryNumber = [&fresh]() -> std::optional<qint64> & { return fresh; },
        .sessionStartedAt = [&started]() -> std::optional<qint64> & { return started; },
        .foilFlow = [&flow]() -> FoilRescanFlow & { return flow; },
        .activeTime = [&active]() -> ActiveTime & { return active; },
        .journal = [&journal]() -> SessionJournal & { return journal; },
        .mounted = [] { return true; },
        .nowMs = [] { return qint64(0); },
        .foilCountAsk = [] { return ScannerRowEdits::FoilCountAsk(); },
        .tapTransfers = [](const ScanEntry &) { return false; },
        .transfer = [](const ScanEntry &) {},
        .armFromTap = [](const ScanEntry &) {},
        .stackAsk = [](const ScanEntry &) {},
        .resetProofs = [] {},
        .resetEvidence = [] {},
        .recordScan = [] {},
        .broadcast = [](const CardResult &, const std::optional<QString> &) {},
        .borderLanded = [] {},
        .cardLanded = [](const QString &, bool) {},
        .keepSnapshot = [] {},
        .clearReadSnapshot = [] {},
        .priceTier = [](const ScanEntry &) { return QString(); },
        .fetchPrice = [](const ScanEntry &) {},
        .coach = [](const QString &, CoachKind) {},
        .play = [](const QString &) {},
        .toast = [](const QString &) {},
        .toastWith = [](const ToastSpec &) { return false; },
        .rebuild = [] {},
        .log = [](const QString &) {}};
    // The complete host has to build first, or the refusals below could have some other cause.
    EXPECT_NO_THROW(ScannerRowEdits {full});
    using Drop = std::function<void(ScannerRowEdits::Host &)>;
    // Each entry pairs a hook's name with a step that empties it. A hook added to Host needs an
    // entry here as well, or its absence goes untested.
    const std::pair<const char *, Drop> drops[] = {{"rows", [](auto &h) { h.rows = {}; }},
        {"freshEntryNumber", [](auto &h) { h.freshEntryNumber = {}; }},
        {"sessionStartedAt", [](auto &h) { h.sessionStartedAt = {}; }}, {"foilFlow", [](auto &h) { h.foilFlow = {}; }},
        {"activeTime", [](auto &h) { h.activeTime = {}; }}, {"journal", [](auto &h) { h.journal = {}; }},
        {"mounted", [](auto &h) { h.mounted = {}; }}, {"nowMs", [](auto &h) { h.nowMs = {}; }},
        {"foilCountAsk", [](auto &h) { h.foilCountAsk = {}; }}, {"tapTransfers", [](auto &h) { h.tapTransfers = {}; }},
        {"transfer", [](auto &h) { h.transfer = {}; }}, {"armFromTap", [](auto &h) { h.armFromTap = {}; }},
        {"stackAsk", [](auto &h) { h.stackAsk = {}; }}, {"resetProofs", [](auto &h) { h.resetProofs = {}; }},
        {"resetEvidence", [](auto &h) { h.resetEvidence = {}; }}, {"recordScan", [](auto &h) { h.recordScan = {}; }},
        {"broadcast", [](auto &h) { h.broadcast = {}; }}, {"borderLanded", [](auto &h) { h.borderLanded = {}; }},
        {"cardLanded", [](auto &h) { h.cardLanded = {}; }}, {"keepSnapshot", [](auto &h) { h.keepSnapshot = {}; }},
        {"clearReadSnapshot", [](auto &h) { h.clearReadSnapshot = {}; }},
        {"priceTier", [](auto &h) { h.priceTier = {}; }}, {"fetchPrice", [](auto &h) { h.fetchPrice = {}; }},
        {"coach", [](auto &h) { h.coach = {}; }}, {"play", [](auto &h) { h.play = {}; }},
        {"toast", [](auto &h) { h.toast = {}; }}, {"toastWith", [](auto &h) { h.toastWith = {}; }},
        {"rebuild", [](auto &h) { h.rebuild = {}; }}, {"log", [](auto &h) { h.log = {}; }}};
    for (const auto &[name, drop] : drops) {
        SCOPED_TRACE(name);
        // A fresh copy of the full host, so exactly one hook is missing in each round.
        ScannerRowEdits::Host host = full;
        drop(host);
        try {
            ScannerRowEdits edits {std::move(host)};
            ADD_FAILURE() << "built without " << name;
        } catch (const std::invalid_argument &e) {
            // The message must name the hook, so a failed construction tells which one to supply.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tandrel
