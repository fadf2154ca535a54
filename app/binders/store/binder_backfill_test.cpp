// The Your Value backfill (each row's rule, the debounce, the batches and their saves, kill -9 at
// every write step) and the one-time move of the old stack switch.
#include "app/binders/store/binder_backfill.h"

#include "app/binders/csv/lone_asks.h"
#include "app/binders/store/binder_store_fixture.h"
#include "app/model/json/packed_json_map.h"
#include "tests/support/kill_sweep.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

using test::card;
using test::RowSpec;

// Live prices by card id; a card not listed has none.
void livePrices(QHash<QString, double> prices)
{
    // The lookup is process-wide, so it serves any store a test builds, including the fresh ones;
    // the lambda holds its own copy of the table.
    BinderPrices::setLookup(
        [prices](const QString &, const QString &id, const QString &, const QString &, const QString &, const QString &,
            const QString &, const QString &) -> std::optional<double> {
            // Only the card id decides here: foil, etched and plain copies of one id share a
            // price, so the cases can reuse "priced" under several finishes.
            const auto it = prices.constFind(id);
            return it == prices.constEnd() ? std::nullopt : std::optional<double>(*it);
        });
}

// Fails the first `failures` binder file writes, then lets every step through.
struct FailingWrites : binders::FileLayer {
    // Counts down across the layer's lifetime: with 1, the first matching write fails and a retry
    // gets through; with 100, a short run never sees a binder written.
    explicit FailingWrites(int failures)
        : left(failures)
    {
        setStepHook([this](const QString &step) {
            // Matches only the temporary file of a binder. Other steps, such as writing the stack
            // marker, neither fail nor use up the count.
            if (left > 0 && step.startsWith(u"write "_s) && step.endsWith(u".jsonl.tmp"_s)) {
                --left;
                return false;
            }
            return true;
        });
        // The layer is installed for the whole process, and the hook captures this object, so
        // tests keep it in a block of its own and read the disk after the block ends.
        FileLayer::setCurrent(this);
    }
    ~FailingWrites() override { FileLayer::setCurrent(nullptr); }
    int left;
};

// Fixture for the backfill tests: they change rows in the fixture's store, then compare the memory
// state with what a second store reads from the same folder.
class BinderBackfillTest : public test::StoreFixture {
protected:
    void TearDown() override
    {
        // The price listener captures the store's address and sits in a process-wide list, so it
        // is removed before the base fixture tears down. Stopping is harmless for tests that never
        // started the backfill.
        store->stopYourValueBackfill();
        // The comps source is process-wide too; left in place, it would decide which asks are
        // refused in later tests.
        LoneAsks::instance().setDefaultComps({});
        StoreFixture::TearDown();
    }
    std::shared_ptr<Binder> binder(const QString &id) const
    {
        // Null when no binder has the id; callers dereference the result directly, so they ask
        // only for ids they have just put in.
        for (const auto &b : store->binders()) {
            if (b->id() == id)
                return b;
        }
        return nullptr;
    }
    // The rows as a fresh store reads them from disk, by card id.
    QHash<QString, std::shared_ptr<BinderEntry>> onDisk()
    {
        const QString data = dir.path();
        // A second store has none of the first one's memory, so a value found here must have
        // reached the disk. The rows are shared pointers and outlive this local store. Card ids
        // must be unique across the binders, since a later row replaces an earlier one in the
        // hash.
        BinderStore again([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(again.load());
        QHash<QString, std::shared_ptr<BinderEntry>> rows;
        for (const auto &b : again.binders()) {
            for (const auto &r : b->entries())
                rows.insert(r->card().id(), r);
        }
        return rows;
    }
    // Counts the summary line, which a run logs only when it valued or repaired something. A run
    // that merely writes owed rows does not show up here.
    qint64 runs() const { return log.filter(u"(Your Value backfill)"_s).size(); }

    // Bound to the fixture's clock, so advancing the timers also moves the time that a run stamps
    // on its rows.
    FakeTimerSource timers {&clock};
};

// Runs the row rule on one-row binders, without a store, timer or save, so each case isolates one
// branch of the rule.
TEST_F(BinderBackfillTest, EachRowIsValuedFromItsOwnPriceOrLeftAlone)
{
    // One seller's ask of 1.00 for two Lorcana rows, with its comps sheet loaded: refused lone asks.
    const nlohmann::ordered_json comps
        = {{"lorcana:lone", {{"l", 100}, {"m", 100}, {"h", 100}}}, {"relive", {{"l", 100}, {"m", 100}, {"h", 100}}}};
    LoneAsks::instance().setDefaultComps(
        [comps](const QString &) -> std::optional<PackedJsonMap> { return PackedJsonMap::fromMap(comps); });
    // Some prices are here to be ignored: "played" has 3.00 live but must use its captured 1.50,
    // giving 150 x 3 = 450, and "priced" has 4.00 live but keeps the value it already has. For
    // "relive", 0.50 becomes 50 cents, times 2 copies is 100.
    livePrices({{u"half"_s, 0.125}, {u"played"_s, 3.0}, {u"priced"_s, 4.0}, {u"relive"_s, 0.5}});

    struct Case {
        const char *what;
        RowSpec row;
        std::optional<qint64> cents;  // Your Value afterwards
        // Whether the row adds to the returned count. It is separate from the cents because a
        // cleared row counts while ending with no value.
        bool counted;
    } cases[] = {
        {"plain copies: the live price, 12.5 cents rounds to 13, times 2", card(u"half"_s).copies(2), 26, true},
        {"a played copy: its captured price even with a live one",
            card(u"played"_s).at(1.5).copies(3).condition(u"lp"_s), 450, true},
        {"a slab: its captured price", card(u"slab"_s).at(20.0).of(u"slab"_s), 2000, true},
        {"plain copies never fall back to the captured price", card(u"nolive"_s).at(2.0), std::nullopt, false},
        {"a value of its own stays", card(u"priced"_s).valued(999), 999, false},
        {"the user's value stays", card(u"priced"_s).in(u"foil"_s).valued(123, true), 123, false},
        {"no copies: skipped", card(u"priced"_s).in(u"etched"_s).copies(0), std::nullopt, false},
        {"a refused lone ask without a price now: cleared and counted",
            card(u"lorcana:lone"_s).of(u"lorcana"_s).copies(3).valued(300), std::nullopt, true},
        {"a refused lone ask with a live price now: valued again",
            card(u"relive"_s).of(u"lorcana"_s).copies(2).valued(200), 100, true},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Slab is the game of a row, not of the binder here: the slab row goes into an mtg binder.
        const QString game = c.row.game == u"slab"_s ? u"mtg"_s : c.row.game;
        const auto b = test::binderOf(u"b"_s, {c.row}, game);
        const auto row = b->entries().front();
        // Both counters are read before the run: a backfilled value must leave the first alone and
        // raise the second.
        const qint64 edits = b->edits();
        const qint64 valueEdits = b->valueEdits();
        // Cents are rounded per copy before multiplying: 0.125 becomes 13 and 13 x 2 = 26, where
        // multiplying first would give 25.
        EXPECT_EQ(b->backfillYourValues(7777), c.counted ? 1 : 0);
        EXPECT_EQ(row->yourValueCents(), c.cents);
        EXPECT_EQ(b->edits(), edits) << "a backfilled value is no edit that undo records watch";
        if (c.counted) {
            EXPECT_GT(b->valueEdits(), valueEdits);
            if (c.cents) {
                EXPECT_EQ(row->yourValueAt(), 7777);
                EXPECT_FALSE(row->yourValueOwn());
            }
        }
    }
    // One line each for "lorcana:lone" and "relive", the two rows whose stored value was refused;
    // the seven others log none.
    EXPECT_EQ(log.filter(u" was a refused lone ask -- revalued"_s).size(), 2);
}

TEST_F(BinderBackfillTest, ABurstOfPriceChangesLeadsToOneRunThreeSecondsAfterItsLast)
{
    // Must come before the start, which arms its first timer at once from whichever source is set.
    store->_setValueBackfillTimers(&timers);
    use({test::binderOf(u"a"_s, {card(u"x"_s).copies(2)})});
    livePrices({{u"x"_s, 1.0}});
    const qint64 start = clock.nowMs();
    store->startYourValueBackfill();
    store->startYourValueBackfill();  // a second start adds nothing
    // The start arms a timer due at 3 s, and the changes at 1, 2, 3, 4 and 5 s each cancel and
    // rearm it. The last one is due at 8 s; the next advance stops at 7.9 s, just short of it.
    for (int i = 0; i < 5; ++i) {
        timers.advance(1s);
        BinderPrices::bump();
    }
    timers.advance(2900ms);
    // A run starts only from the test's timers: the one due has not fired, and what the rest left for the
    // loop is all there is.
    EXPECT_EQ(timers.pending(), 1) << "the run's timer still waits";
    // Lets queued work run, so that a run wrongly begun would have the chance to log before the
    // count is checked.
    test::landPosted();
    EXPECT_EQ(runs(), 0);
    timers.advance(100ms);
    // The timer only begins the coroutine, which then waits for the load and the save, so the
    // result has to be awaited through the loop.
    ASSERT_TRUE(test::waitUntil([this] { return runs() == 1; }));
    EXPECT_TRUE(log.contains(u"binders: valued or repaired 1 rows (Your Value backfill)"_s));
    const auto row = binder(u"a"_s)->entries().front();
    EXPECT_EQ(row->yourValueCents(), 200);
    EXPECT_EQ(row->yourValueAt(), start + 8000) << "valued when the run started, 3 s after the fifth change";
    ASSERT_TRUE(test::waitUntil([this] { return saves == 1; }));
    // The listeners are told once per batch, not once per row or price change; one row makes a
    // single closing batch.
    EXPECT_EQ(merges, 1);
    EXPECT_EQ(onDisk().value(u"x"_s)->yourValueCents(), 200);

    // Stopped once, it hears no more changes, and a pending run is cancelled.
    use({test::binderOf(u"b"_s, {card(u"y"_s)})});
    livePrices({{u"y"_s, 1.0}});
    store->stopYourValueBackfill();
    EXPECT_FALSE(store->valueBackfillOn());
    BinderPrices::bump();
    // Well past the 3 s debounce, so a timer left armed by the stop or by the change after it
    // would have fired.
    timers.advance(10s);
    // A run starts only from the test's timers: what their firing left for the loop is all there is.
    test::landPosted();
    EXPECT_FALSE(binder(u"b"_s)->entries().front()->yourValueCents());
    EXPECT_EQ(timers.pending(), 0);
}

// Covers what a failed save leaves behind: the values stay in memory, and a flag that a save is
// owed makes a later batch, or a later run, write them.
TEST_F(BinderBackfillTest, EveryBatchIsSavedAndAFailedSaveIsRetriedByTheNext)
{
    use({test::binderOf(u"a"_s, {card(u"a1"_s), card(u"a2"_s), card(u"a3"_s), card(u"a4"_s)}),
        test::binderOf(u"b"_s, {card(u"b1"_s), card(u"b2"_s), card(u"b3"_s)})});
    test::run(store->save());
    // Drops the setup save from the count, leaving only the run's own.
    saves = 0;
    livePrices({{u"a1"_s, 1.0}, {u"a2"_s, 1.0}, {u"a3"_s, 1.0}, {u"a4"_s, 1.0}, {u"b1"_s, 2.0}, {u"b2"_s, 2.0},
        {u"b3"_s, 2.0}});
    // Batches count rows across binders: seven rows split into a1 a2 a3, then a4 b1 b2, then b3 in
    // the closing save after the loop.
    store->_setValueBatchRows(3);
    {
        // The first batch's save fails; the second writes its rows too.
        FailingWrites layer(1);
        // The answer counts rows valued in memory, so the failed first save does not lower it.
        EXPECT_EQ(test::run(store->_runValueBackfill()), 7);
    }
    EXPECT_EQ(log.filter(u"binders: save failed: injected failure"_s).size(), 1);
    EXPECT_EQ(saves, 2) << "three batches, three saves, the first of them failed";
    // The run reports failure by its closing save alone, and that one succeeded.
    EXPECT_TRUE(log.filter(u"Your Value backfill failed"_s).isEmpty());
    auto rows = onDisk();
    // a1 to a3 belong to the batch whose save failed, so finding them on disk shows that a later
    // save carried them.
    for (const QString &id : {u"a1"_s, u"a2"_s, u"a3"_s, u"a4"_s})
        EXPECT_EQ(rows.value(id)->yourValueCents(), 100) << id.toStdString();
    EXPECT_EQ(rows.value(u"b3"_s)->yourValueCents(), 200);

    // Every save of a run fails: it says so, and the next run saves what it valued though it values nothing new.
    use({test::binderOf(u"c"_s, {card(u"c1"_s)})});
    livePrices({{u"c1"_s, 5.0}});
    // Puts c1 on disk without a value first; otherwise the lookup after the failed run would find
    // no row to ask.
    test::run(store->save());
    {
        FailingWrites layer(100);
        EXPECT_EQ(test::run(store->_runValueBackfill()), 1);
    }
    EXPECT_EQ(log.filter(u"binders: Your Value backfill failed: "_s).size(), 1);
    EXPECT_FALSE(onDisk().value(u"c1"_s)->yourValueCents());
    // Zero because c1 already has its value in memory. The save still happens, since the failed
    // one left the owed flag set.
    EXPECT_EQ(test::run(store->_runValueBackfill()), 0);
    EXPECT_EQ(onDisk().value(u"c1"_s)->yourValueCents(), 500);
}

TEST_F(BinderBackfillTest, ABinderThatFailsToLoadIsSkippedWithItsLine)
{
    test::run(store->load());
    use({test::binderOf(u"good"_s, {card(u"g"_s)})});
    test::run(store->save());
    QDir().mkpath(dir.path() + u"/carddata/binders"_s);
    ASSERT_TRUE(test::writeAll(dir.path() + u"/carddata/binders/bad.jsonl"_s, "not a head line\n"));
    const QString data = dir.path();
    // A new store has loaded nothing yet, so the run's own load is the one that meets the bad
    // file.
    BinderStore fresh([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    livePrices({{u"g"_s, 1.0}});
    // The unreadable binder costs only itself: the run goes on and values the one row of "good".
    EXPECT_EQ(test::run(fresh._runValueBackfill()), 1);
    EXPECT_FALSE(log.filter(u"binders: \"bad\" could not be read"_s).isEmpty());
    EXPECT_EQ(onDisk().value(u"g"_s)->yourValueCents(), 100);
}

// ---------------------------------------------------------------- the old stack switch

class StackSwitchTest : public test::StoreFixture {
protected:
    QString carddata() const { return dir.path() + u"/carddata"_s; }
    QString marker() const { return carddata() + u"/binder_stacks_moved.txt"_s; }
    // Makes the folder first, because the tests remove it between cases. A failed assertion here
    // returns from this helper only, not from the calling test.
    void oldSwitch(const QByteArray &word)
    {
        QDir().mkpath(carddata());
        ASSERT_TRUE(test::writeAll(carddata() + u"/binder_stacks.txt"_s, word));
    }
    qint64 adopt()
    {
        const QString data = dir.path();
        // A new preference object per call reads the old file afresh, as a new start of the
        // program would; a reused one could answer from memory.
        StackPref old([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        return test::run(store->adoptOldStackSwitch(old));
    }
    // Five binders, the first three in print mode already.
    void fiveBinders()
    {
        BinderList list;
        for (int i = 0; i < 5; ++i) {
            BinderInit init;
            // b0 to b2 start in print and b3 and b4 in name, so a takeover changes exactly 2 and
            // leaves 5 in print, while doing nothing leaves 3.
            init.stackMode = i < 3 ? BinderStackMode::print : BinderStackMode::name;
            list.push_back(std::make_shared<Binder>(u"b"_s + QString::number(i), u"B"_s, init));
        }
        use(list);
        test::run(store->save());
    }
    qint64 printOnDisk()
    {
        const QString data = dir.path();
        // Counts from disk through a separate store, since the modes in memory change even when
        // their save fails.
        BinderStore again([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(again.load());
        return std::count_if(again.binders().begin(), again.binders().end(),
            [](const auto &b) { return b->stackMode() == BinderStackMode::print; });
    }
};

// The marker alone decides whether the move is done: it is written for name as well as print, even
// when no binder changed, so the old file is not consulted again.
TEST_F(StackSwitchTest, TheOldSwitchIsTakenOverOnceAndTheMarkerSaysWhichIt)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> old;  // none: no old file
        bool markerBefore;
        qint64 answer;
        std::optional<QByteArray> markerAfter;  // none: no marker
        qint64 print;
    } cases[] = {
        {"print: the two others set, saved, then the marker", " print\n", false, 2, "print", 5},
        {"a marker: nothing again", "print", true, 0, "done before", 3},
        {"no old file: the marker says name", std::nullopt, false, 0, "name", 3},
        {"name: nothing changes", "name", false, 0, "name", 3},
        {"another word counts as name", "Print", false, 0, "name", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the marker and old file of the case before, which would otherwise end the next
        // takeover early.
        QDir(carddata()).removeRecursively();
        fiveBinders();
        if (c.old)
            oldSwitch(*c.old);
        if (c.markerBefore) {
            // The text differs from both words the takeover writes, so an overwritten marker would
            // be noticed.
            ASSERT_TRUE(test::writeAll(marker(), "done before"));
        }
        EXPECT_EQ(adopt(), c.answer);
        if (c.markerAfter)
            EXPECT_EQ(test::readAll(marker()), *c.markerAfter);
        else
            EXPECT_FALSE(QFileInfo::exists(marker()));
        EXPECT_EQ(printOnDisk(), c.print);
    }
    // Five cases, one line: only the first changes any binder, and the line is logged only then.
    EXPECT_EQ(log.filter(u"binders: 2 binders took the old stack switch (by print)"_s).size(), 1);
}

TEST_F(StackSwitchTest, NoMarkerUntilTheBindersAreSavedOrWhenTheyCouldNotBeRead)
{
    fiveBinders();
    oldSwitch("print");
    {
        // The save fails: the binders are print in memory, the marker is not written, the next start tries again.
        FailingWrites layer(1);
        // Still 2, the number set in memory, although the save failed; the answer alone does not
        // tell whether the move is finished.
        EXPECT_EQ(adopt(), 2);
    }
    EXPECT_FALSE(QFileInfo::exists(marker()));
    const QString data = dir.path();
    // Replacing the store discards the print modes held in memory and stands for a restart that
    // knows only the disk.
    store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    EXPECT_EQ(adopt(), 2) << "the next start reads the two that were not written and sets them again";
    EXPECT_EQ(test::readAll(marker()), "print");
    EXPECT_EQ(printOnDisk(), 5);

    // A store whose only binder file could not be read: no marker that would pass it over.
    QDir(carddata()).removeRecursively();
    oldSwitch("print");
    QDir().mkpath(carddata() + u"/binders"_s);
    ASSERT_TRUE(test::writeAll(carddata() + u"/binders/lost.jsonl"_s, "\xff\xfe not a binder\n"));
    store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    // With no binders and a load fault the takeover stops before the marker. Writing it would
    // leave "lost" on its old mode for good if the file became readable later.
    EXPECT_EQ(adopt(), 0);
    EXPECT_FALSE(QFileInfo::exists(marker()));

    // An old file that cannot be read: nothing, no marker.
    QDir(carddata()).removeRecursively();
    store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store->load());
    fiveBinders();
    // Unlike a missing file, which counts as name and gets a marker, a failed read leaves the
    // preference unloaded, and the takeover ends before it writes anything.
    QDir().mkpath(carddata() + u"/binder_stacks.txt"_s);  // a folder where the file should be
    EXPECT_EQ(adopt(), 0);
    EXPECT_FALSE(QFileInfo::exists(marker()));
    EXPECT_FALSE(log.filter(u"stack pref: read failed: "_s).isEmpty());
}

// ---------------------------------------------------------------- kill -9

// Two binders of old rows, none valued, both stacked by name, and the old switch on print.
void prepareKillFolder(const QString &data)
{
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store.load());
    // No row has a value and no binder is in print, so whatever the sweep finds later was written
    // by the child.
    store._setBinders({test::binderOf(u"A"_s, {card(u"a1"_s).copies(2), card(u"a2"_s), card(u"a3"_s).copies(3)}),
        test::binderOf(u"B"_s, {card(u"b1"_s), card(u"b2"_s).copies(4)})});
    test::run(store.save());
    test::writeAll(data + u"/carddata/binder_stacks.txt"_s, "print");
}

// The child saves both binders in print, writes the marker, then values five rows in batches of
// two, two and one. Each kill point leaves some prefix of that on disk, and the checks hold for
// any prefix.
TEST(BinderBackfillKillTest, AKillAtAnyWriteStepLosesNoCardAndLeavesNoRowHalfValued)
{
    QStringList log;
    test::captureLog(log);
    const QHash<QString, qint64> copies {{u"a1"_s, 2}, {u"a2"_s, 1}, {u"a3"_s, 3}, {u"b1"_s, 1}, {u"b2"_s, 4}};
    test::KillSweep sweep;
    sweep.program = QStringLiteral(BINDER_BACKFILL_KILL_CHILD);
    sweep.minSteps = 12;
    sweep.prepare = prepareKillFolder;
    // Called for each folder a kill leaves behind; a failed assertion ends the check of that point
    // only.
    test::sweepKills(sweep, [&copies](const test::KillPoint &point) {
        SCOPED_TRACE(point.at);
        const QString data = point.folder;
        BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        // The folder must load whole wherever the child died: a half-written file may not take the
        // place of a good one.
        ASSERT_TRUE(test::run(store.load()));
        ASSERT_EQ(store.binders().size(), 2U);
        qint64 valued = 0;
        bool allPrint = true;
        for (const auto &b : store.binders()) {
            allPrint = allPrint && b->stackMode() == BinderStackMode::print;
            for (const auto &row : b->entries()) {
                const QString id = row->card().id();
                EXPECT_EQ(row->qty(), copies.value(id)) << id.toStdString();
                // The child prices every card at 1.25 and runs at 77000 ms.
                if (row->yourValueCents()) {
                    ++valued;
                    // For instance a3 with 3 copies must read 375. Any other number would mean a
                    // value and its row were not written together.
                    EXPECT_EQ(*row->yourValueCents(), 125 * row->qty()) << id.toStdString();
                    EXPECT_EQ(row->yourValueAt(), 77000) << id.toStdString();
                } else {
                    // The value and its time go together: neither may be on disk without the
                    // other.
                    EXPECT_FALSE(row->yourValueAt()) << id.toStdString();
                }
            }
        }
        // Holds one way only: a kill between the save and the marker leaves both binders in print
        // with no marker, which the next start completes.
        if (QFileInfo::exists(data + u"/carddata/binder_stacks_moved.txt"_s)) {
            EXPECT_TRUE(allPrint) << "the marker is written only once the binders are saved in print";
        }
        // The run that got to its end, where partial results no longer pass.
        if (point.whole) {
            EXPECT_EQ(valued, 5);
            EXPECT_TRUE(allPrint);
            EXPECT_EQ(test::readAll(data + u"/carddata/binder_stacks_moved.txt"_s), "print");
        }
    });
    // The capture writes into the local list, so it has to end before the list goes out of scope.
    test::stopCapturingLog();
}

}  // namespace
}  // namespace tandrel
