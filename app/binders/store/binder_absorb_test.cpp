// Taking a staging binder's rows a slice at a time: the end state of the one-step absorb, a binder
// that stays as it was until the last step, a fresh start when it changes in between, and a save
// asked meanwhile that writes the old binder or the whole new one.
#include "app/binders/store/binder_store.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_files.h"
#include "app/binders/store/binders.h"
#include "app/platform/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A description of a row, not a row: `entryOfRow` makes a new entry from it on each call, so one
// case can build several binders that share nothing. The setters return the row itself for
// chaining. Off a temporary that reference lasts only to the end of the expression, so the result
// has to be copied there, as the case tables do.
struct AbsorbRow {
    QString id;
    qint64 qty = 1;
    // Left unset, the entry is built without a price, which is a different case from a price of 0.
    std::optional<double> price;
    QString game = QStringLiteral("mtg");
    QString cond = QStringLiteral("nm");
    // Not used by `entryOfRow`; `binderOfSide` sets the map once the entry is in its binder. Unset
    // means that the entry's own map is left alone.
    std::optional<GroupMap> groups;
    QList<double> sold;

    AbsorbRow &at(double usd)
    {
        price = usd;
        return *this;
    }
    AbsorbRow &of(QString g)
    {
        game = std::move(g);
        return *this;
    }
    AbsorbRow &played(QString c)
    {
        cond = std::move(c);
        return *this;
    }
    AbsorbRow &in(GroupMap map)
    {
        groups = std::move(map);
        return *this;
    }
    AbsorbRow &soldFor(QList<double> records)
    {
        sold = std::move(records);
        return *this;
    }
};

AbsorbRow aRow(QString id, qint64 qty = 1)
{
    AbsorbRow r;
    r.id = std::move(id);
    r.qty = qty;
    return r;
}

// The added time is fixed, so two entries made from one description write the same JSON and the
// tests can compare whole binders as text. The group map in `r` is not applied here; a caller that
// needs it sets it afterwards.
std::shared_ptr<BinderEntry> entryOfRow(const AbsorbRow &r)
{
    BinderEntryInit init;
    init.qty = r.qty;
    init.addedAt = 1000;
    init.cond = r.cond;
    init.sold = r.sold;
    auto row = std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + r.id, u"S"_s, u"Set"_s, u"1"_s, r.id, {}, u"binder"_s, std::nullopt, std::nullopt),
        r.game, r.price, init);
    return row;
}

// Ids run from prefix0 to prefix(n-1), and the prices repeat 0.5, 1.5, 2.5. Two calls with the
// same prefix overlap by design: `rowsNamed("s", 20)` and `rowsNamed("s", 40)` share s0 to s19,
// which is how a case makes rows that stack.
std::vector<AbsorbRow> rowsNamed(const QString &prefix, int n, qint64 qty = 1)
{
    std::vector<AbsorbRow> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(aRow(prefix + QString::number(i), qty).at(0.5 + i % 3));
    return rows;
}

// One side of a case, the target or the binder it takes from. It is plain data, so the same side
// can be built once for the one-step reference and again for the sliced run.
struct AbsorbSide {
    std::vector<AbsorbRow> rows;
    // Groups made in the binder first (ids "g0", "g1", ... in the fake clock's time).
    int groups = 0;
    // Whether the index by key is built before the run. The sliced code has to give the same
    // result with and without it, so the cases try both.
    bool indexed = false;
};

// A target or staging binder as a case describes it; rows added as they are (duplicates kept).
std::shared_ptr<Binder> binderOfSide(const QString &id, const AbsorbSide &side)
{
    BinderInit init;
    init.createdAt = 5;
    for (const AbsorbRow &r : side.rows)
        init.entries.push_back(entryOfRow(r));
    // The ids are fixed so that a case's group maps can name "g0" before any binder exists, and so
    // that two builds of one side are equal.
    for (int g = 0; g < side.groups; ++g)
        init.groups.push_back({u"g"_s + QString::number(g), u"Group "_s + QString::number(g), 7});
    auto binder = std::make_shared<Binder>(id, u"Name "_s + id, init);
    // Group maps as given, also ids the binder lacks (what a staged row may carry).
    for (size_t i = 0; i < side.rows.size(); ++i) {
        // Pairs entry i with description i, which needs the binder to keep the rows in the order
        // given, duplicates included.
        if (side.rows[i].groups)
            binder->entries()[i]->_setGroupMap(*side.rows[i].groups);
    }
    // Called for its effect: asking for the index builds it. The result is not needed.
    if (side.indexed)
        binder->_byKey();
    return binder;
}

// What a binder holds, as its file would say, and every row's owner and index entry.
void expectIndexedAndOwned(Binder &binder, const std::string &at)
{
    // First direction: each row names this binder as its owner and can be found under its own key.
    for (size_t i = 0; i < binder.entries().size(); ++i) {
        const auto &row = binder.entries()[i];
        EXPECT_EQ(row->owner(), &binder) << at << " row " << i;
        const auto rows = binder.entriesFor(binders::entryKey(*row));
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << at << " row " << i;
    }
    // Second direction: the index holds as many rows as the binder. Together with the loop above
    // this shows up a row that left the binder but is still indexed, or one indexed twice. Reading
    // the index can build it, so a test that asks whether it was built has to do so before calling
    // this.
    qint64 indexed = 0;
    for (const auto &rows : binder._byKey())
        indexed += static_cast<qint64>(rows.size());
    EXPECT_EQ(indexed, static_cast<qint64>(binder.entries().size())) << at;
}

// Gives each test a fixed clock, captured log output and fresh price state, and puts the shared
// settings back afterwards.
class BinderAbsorbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::captureLog(log);
        BinderPrices::resetForTest();
    }
    void TearDown() override
    {
        // The slice size belongs to the class and not to one binder, so a size left behind by one
        // test would carry over into the next.
        Binder::_setAbsorbSliceRows(0);
        BinderPrices::resetForTest();
        test::stopCapturingLog();
    }
    QStringList log;
    // Has to be declared before `scoped`, which is built from it; members are also destroyed in
    // reverse order, so the clock outlives its user.
    FakeClock clock {50'000};
    ScopedClock scoped {clock};
};

// Each case builds the same pair of binders twice. One pair is absorbed in one step and serves as
// the reference, the other in slices, and the two targets must then agree in JSON, values, groups
// and index. While the slices run, a timer watches that the target still looks untouched.
TEST_F(BinderAbsorbTest, ASlicedAbsorbEndsAsTheOneStepAbsorbAndShowsNothingBeforeItsLastStep)
{
    // The second map also names a group that no target has. It checks that a staged row keeps its
    // place in a group the target knows and that the unknown id is treated as in the one-step
    // absorb.
    GroupMap inG0 {{u"g0"_s, 1}};
    GroupMap inG0AndLost {{u"g0"_s, 1}, {u"gone"_s, 1}};
    std::vector<AbsorbRow> overlapping = rowsNamed(u"s"_s, 6000);
    // Every seventh row takes the key of a target row: i = 7 becomes t7 and i = 56 becomes t6.
    // That is 858 of the 6000 rows on only 50 keys, so they stack onto the target's rows and
    // repeat each other's keys as well. Their prices stay as they were, so copies with different
    // prices meet.
    for (int i = 0; i < 6000; i += 7)
        overlapping[static_cast<size_t>(i)].id = u"t"_s + QString::number(i % 50);
    struct Case {
        const char *what;
        AbsorbSide target;
        AbsorbSide staging;
    };
    // The cases vary what decides where a staged row goes: whether its key is already in the
    // target, once or twice, whether the staged rows repeat a key, whether the game fits, and
    // which side has an index.
    const std::vector<Case> cases = {
        {"into an empty binder, the staged index whole", {}, {rowsNamed(u"s"_s, 40), 0, true}},
        {"into an empty binder, no staged index", {}, {rowsNamed(u"s"_s, 40)}},
        {"into an empty binder that has groups", {{}, 1},
            {{aRow(u"a"_s, 2).at(1.0).in(inG0AndLost), aRow(u"b"_s)}, 0, true}},
        {"onto rows already there, the target indexed", {rowsNamed(u"t"_s, 30, 2), 0, true},
            {{aRow(u"t3"_s, 4), aRow(u"new"_s), aRow(u"t9"_s).at(2.5), aRow(u"t3"_s)}}},
        {"onto rows already there, the target not indexed", {rowsNamed(u"t"_s, 30, 2)},
            {{aRow(u"t3"_s, 4), aRow(u"new"_s), aRow(u"t29"_s).at(2.5)}}},
        {"the target holding one key twice", {{aRow(u"d"_s), aRow(u"e"_s), aRow(u"d"_s, 5)}},
            {{aRow(u"d"_s, 2), aRow(u"f"_s)}}},
        {"staged duplicates fold onto the first", {{aRow(u"t"_s)}},
            {{aRow(u"x"_s), aRow(u"y"_s), aRow(u"x"_s, 3).at(1.0), aRow(u"x"_s, 2)}}},
        {"other games dropped, slabs and played copies kept", {{aRow(u"t"_s)}},
            {{aRow(u"p"_s).of(u"pokemon"_s), aRow(u"sl"_s).of(u"slab"_s), aRow(u"t"_s, 2).played(u"lp"_s),
                aRow(u"t"_s)}}},
        {"groups kept when the target has them", {{aRow(u"t"_s).in(inG0)}, 1},
            {{aRow(u"t"_s, 2).in(inG0AndLost), aRow(u"n"_s, 3).in(inG0AndLost)}}},
        {"sold records and prices stack", {{aRow(u"t"_s).soldFor({1.5})}},
            {{aRow(u"t"_s, 2).at(3.0).soldFor({2.5, 4.0})}}},
        {"more rows than the last step indexes, into an indexed binder", {rowsNamed(u"t"_s, 50), 0, true},
            {overlapping, 0, true}},
        {"more rows than the last step indexes, into a binder without an index", {rowsNamed(u"t"_s, 50)},
            {overlapping}},
        {"nothing staged", {rowsNamed(u"t"_s, 3), 0, true}, {}},
    };
    // One row a turn gives the most places to be interrupted. Seven rarely divides the rows
    // evenly, so the last slice is a short one: 40 rows are five slices of 7 and one of 5.
    for (const qsizetype every : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
        for (const Case &c : cases) {
            const std::string at = std::string(c.what) + ", " + std::to_string(every) + " rows a turn";
            Binder::_setAbsorbSliceRows(every);
            const auto oneStep = binderOfSide(u"A"_s, c.target);
            const auto oneStaging = binderOfSide(u"S"_s, c.staging);
            oneStep->absorb(*oneStaging);

            const auto sliced = binderOfSide(u"A"_s, c.target);
            const auto staging = binderOfSide(u"S"_s, c.staging);
            // The target is watched in two ways: the JSON shows changed content, and the edit
            // count shows a change that was made and then taken back.
            const QByteArray before = binders::dumpJsonBytes(sliced->toJson());
            const qint64 editsBefore = sliced->edits();
            // A reader at every turn of the loop while the rows are made ready.
            int turns = 0;
            bool changedEarly = false;
            QTimer reader;
            QObject::connect(&reader, &QTimer::timeout, [&] {
                ++turns;
                if (sliced->edits() != editsBefore || binders::dumpJsonBytes(sliced->toJson()) != before)
                    changedEarly = true;
            });
            // A timer with interval 0 fires whenever the event loop comes round, so it runs each
            // time the absorb gives up its turn.
            reader.start(0);
            test::run(sliced->absorbInSlices(*staging));
            // Stopped as soon as the run ends: the target now holds the new rows, so a later tick
            // would report a correct result as an early change.
            reader.stop();

            EXPECT_FALSE(changedEarly) << at;
            // Turns are only demanded where the work must be split. With larger slices, or with
            // one staged row or none, the absorb may end without the timer ever firing.
            if (every == 1 && c.staging.rows.size() > 1) {
                EXPECT_GT(turns, 0) << at;
            }
            EXPECT_EQ(binders::dumpJson(sliced->toJson()), binders::dumpJson(oneStep->toJson())) << at;
            EXPECT_TRUE(staging->entries().empty()) << at;
            EXPECT_EQ(sliced->entries().size(), oneStep->entries().size()) << at;
            // Compares row by row what the binders answer in memory, beyond the JSON text above.
            // Both sizes bound the loop because the size check before it reports a difference
            // without ending the test.
            for (size_t i = 0; i < sliced->entries().size() && i < oneStep->entries().size(); ++i) {
                const auto &a = *sliced->entries()[i];
                const auto &b = *oneStep->entries()[i];
                EXPECT_EQ(a.yourValueCents(), b.yourValueCents()) << at << " row " << i;
                EXPECT_EQ(a.yourValueAt(), b.yourValueAt()) << at << " row " << i;
                EXPECT_EQ(a.groups(), b.groups()) << at << " row " << i;
            }
            EXPECT_EQ(sliced->groupedRows().size(), oneStep->groupedRows().size()) << at;
            expectIndexedAndOwned(*sliced, at);
        }
    }
}

// The preparation works out where each staged row will go from the target as it stands. If the
// target changes between two slices, those answers may be wrong, so the result must be the one
// reached by making the change first and absorbing afterwards.
TEST_F(BinderAbsorbTest, AChangeBetweenTwoSlicesStartsThePreparationOver)
{
    struct Case {
        const char *what;
        AbsorbSide target;
        // Done to the target at the absorb's first turn, and to the one-step reference before its absorb.
        std::function<void(Binder &)> change;
    };
    // Each change upsets an answer that may already be worked out. Once s3 is removed, the staged
    // s3 has to be appended and not stacked; once s20 is added, the staged s20 has to stack and
    // not be appended; a new count of 9 has to be what the staged copies add to.
    const std::vector<Case> cases = {
        {"a row lands in the empty target", {}, [](Binder &b) { b.add(entryOfRow(aRow(u"s5"_s, 2))); }},
        {"a row it would stack onto leaves", {rowsNamed(u"s"_s, 10), 0, true},
            [](Binder &b) { b.remove(b.entries()[3]); }},
        {"a new row takes a staged key", {rowsNamed(u"t"_s, 10), 0, true},
            [](Binder &b) { b.add(entryOfRow(aRow(u"s20"_s, 4))); }},
        {"a row's count changes", {rowsNamed(u"s"_s, 10)}, [](Binder &b) { b.entries()[0]->setQty(9); }},
    };
    for (const Case &c : cases) {
        // Sixty staged rows at 5 a turn make a dozen slices, so the change falls well before the
        // end.
        Binder::_setAbsorbSliceRows(5);
        const AbsorbSide staged {rowsNamed(u"s"_s, 60), 0, true};
        const auto reference = binderOfSide(u"A"_s, c.target);
        // The reference takes the change before its absorb, the order that a restarted preparation
        // has to match.
        c.change(*reference);
        const auto refStaging = binderOfSide(u"S"_s, staged);
        reference->absorb(*refStaging);

        const auto sliced = binderOfSide(u"A"_s, c.target);
        const auto staging = binderOfSide(u"S"_s, staged);
        // Queued before the absorb begins, so it runs the first time the absorb lets the event
        // loop turn. It captures by reference, which holds because it fires inside the run below
        // while both binders are alive.
        QTimer::singleShot(0, [&] { c.change(*sliced); });
        test::run(sliced->absorbInSlices(*staging));
        EXPECT_EQ(binders::dumpJson(sliced->toJson()), binders::dumpJson(reference->toJson())) << c.what;
        EXPECT_TRUE(staging->entries().empty()) << c.what;
        expectIndexedAndOwned(*sliced, c.what);
    }
}

// Gives empty bytes when the file cannot be opened, so a caller has to check for content before a
// comparison means anything.
QByteArray savedBytes(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// A save takes several turns of the event loop, and so does the absorb. The test starts a save in
// the middle of an absorb, slows its first file step so that the rows land while it is under way,
// and checks that the file is never a mix of the two states.
TEST_F(BinderAbsorbTest, ASaveAskedWhileTheRowsJoinWritesTheOldBinderOrTheWholeNewOne)
{
    std::vector<AbsorbRow> lateRows = rowsNamed(u"s"_s, 4500);
    // Leaves s2500 to s4499, and the next loop adds 100 new ids. Against a target of 4500 rows
    // these stack only onto its later rows, the ones a save that encodes from the front reaches
    // last, so a mix of old and new rows would show in the file.
    lateRows.erase(lateRows.begin(), lateRows.begin() + 2500);
    for (const AbsorbRow &r : rowsNamed(u"n"_s, 100))
        lateRows.push_back(r);
    struct Case {
        const char *what;
        AbsorbSide target;
        AbsorbSide staging;
    };
    const std::vector<Case> cases = {
        {"into an empty binder", {}, {rowsNamed(u"s"_s, 3000), 0, true}},
        {"into a binder with rows", {rowsNamed(u"t"_s, 500, 2), 0, true}, {rowsNamed(u"s"_s, 3000), 0, true}},
        {"many stacked onto rows there", {rowsNamed(u"s"_s, 2000)}, {rowsNamed(u"s"_s, 3000), 0, true}},
        {"stacked onto rows the save encodes after its first write", {rowsNamed(u"s"_s, 4500)}, {lateRows, 0, true}},
    };
    for (const Case &c : cases) {
        test::TempDir dir;
        const QString data = dir.path();
        BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store.load());
        const auto box = binderOfSide(u"box"_s, c.target);
        store._setBinders({box});
        // Puts the old state on disk first. Its bytes are one of the two results that the
        // overlapping save may leave.
        ASSERT_TRUE(test::run(store.save())) << c.what;
        const QString file = data + u"/carddata/binders/box.jsonl"_s;
        const QByteArray old = savedBytes(file);
        ASSERT_FALSE(old.isEmpty()) << c.what;
        // Changed since that save, so the save asked below writes the binder.
        box->_touch();

        // At 200 rows a turn the 3000 staged rows take 15 slices, which leaves turns for the save
        // to start in.
        Binder::_setAbsorbSliceRows(200);
        const auto staging = binderOfSide(u"S"_s, c.staging);
        // The save's first file step is slow, so its rows are still being encoded when the join is
        // ready to land. The slow step stands in for a slow disk: the join lands while the save waits on
        // it, so the step cannot wait for the join instead; the time is the test's input, not a wait.
        binders::FileLayer slow;
        // The exchange hands back the old value, so exactly one step sleeps and later ones go
        // straight through, whichever thread they run on.
        std::atomic<bool> slept {false};
        slow.setStepHook([&slept](const QString &) {
            if (!slept.exchange(true))
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return true;
        });
        binders::FileLayer::setCurrent(&slow);
        // Used as a scope guard: its deleter frees nothing and only takes the slow layer out of
        // use. It runs even when an ASSERT leaves the test early, and before `slow` itself is
        // destroyed, because it is declared after it.
        const std::unique_ptr<binders::FileLayer, void (*)(binders::FileLayer *)> plainAgain(
            &slow, [](binders::FileLayer *) { binders::FileLayer::setCurrent(nullptr); });
        // The save is asked from inside the event loop at the absorb's first turn. Its task is
        // kept here so that it stays alive through the absorb and can be waited for afterwards.
        std::optional<QCoro::Task<bool>> early;
        QTimer::singleShot(0, [&] { early.emplace(store.save()); });
        test::run(box->absorbInSlices(*staging));
        // Still empty if the timer never fired, in which case no save overlapped the absorb and
        // the rest would prove nothing.
        ASSERT_TRUE(early) << c.what;
        EXPECT_TRUE(test::run(std::move(*early))) << c.what;
        const QByteArray meanwhile = savedBytes(file);

        // With the absorb finished, a second save writes the complete new state, the other result
        // allowed for `meanwhile`.
        ASSERT_TRUE(test::run(store.save())) << c.what;
        const QByteArray whole = savedBytes(file);
        // Were the two states equal on disk, the either-or check that follows could not tell them
        // apart.
        EXPECT_NE(whole, old) << c.what;
        EXPECT_TRUE(meanwhile == old || meanwhile == whole) << c.what << ": " << meanwhile.count('\n') << " lines";
        // Loads the file into a second store, which shares nothing with the first but the folder,
        // so the comparison is with what was really written.
        BinderStore again([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        ASSERT_TRUE(test::run(again.load())) << c.what;
        ASSERT_EQ(again.binders().size(), 1U) << c.what;
        EXPECT_EQ(binders::dumpJson(again.binders().front()->toJson()), binders::dumpJson(box->toJson())) << c.what;
    }
}

// What a binder holds, its group ids spelled as group names (new groups get random ids).
QStringList described(Binder &binder)
{
    QStringList out;
    for (const BinderGroup &g : binder.groups())
        out.append(u"group "_s + g.name);
    for (const auto &row : binder.entries()) {
        // A missing price or value prints "-", so it differs from 0. A row of 3 copies at 1.5 with
        // two in a group reads "x3 $1.5", then its value and sold count, then "[Group 0=2]".
        QString line = binders::entryKey(*row) + u" x"_s + QString::number(row->qty()) + u" $"_s
            + (row->priceUsd() ? QString::number(*row->priceUsd()) : u"-"_s) + u" v"_s
            + (row->yourValueCents() ? QString::number(*row->yourValueCents()) : u"-"_s) + u" sold"_s
            + QString::number(row->sold().size());
        if (row->groups()) {
            for (const auto &[id, n] : *row->groups()) {
                // An id the binder does not know prints as "?" and the id, so a reference to a
                // missing group shows up as a difference instead of vanishing.
                const auto g = binder.groupById(id);
                line += u" ["_s + (g ? g->name : u"?"_s + id) + u"="_s + QString::number(n) + u']';
            }
        }
        out.append(line);
    }
    return out;
}

// A merge returns a landing that lists what it appended, stacked and made, and `_unmergeIn` takes
// that landing to undo it. The sliced merge must give the same binder and landing counts as the
// one-step merge, and its landing must lead back to the exact start.
TEST_F(BinderAbsorbTest, ASlicedMergeLandsAndUndoesExactlyAsTheOneStepMerge)
{
    struct Case {
        const char *what;
        AbsorbSide target;
        AbsorbSide from;
    };
    std::vector<AbsorbRow> mixed = rowsNamed(u"s"_s, 40, 2);
    mixed.push_back(aRow(u"s3"_s, 1).at(9));  // a second copy of a key it brings
    mixed.push_back(aRow(u"none"_s, 0));  // no copies: not carried
    mixed.push_back(aRow(u"slab1"_s).of(u"slab"_s));
    // Two of the three copies are in g0 and one in g9, which no source here has. In the case whose
    // source has no groups at all, both ids are unknown.
    mixed.push_back(aRow(u"g1"_s, 3).in(GroupMap {{u"g0"_s, 2}, {u"g9"_s, 1}}));
    mixed.push_back(aRow(u"s7"_s).soldFor(QList<double> {4}));
    // The last target has 98 groups and the source brings 2 more. With the limit of 99 that the
    // group refusal line names, there is room for one of them at most.
    const std::vector<Case> cases = {
        {"into an empty binder", {}, {mixed, 2}},
        {"onto rows of the same keys", {rowsNamed(u"s"_s, 20), 1, true}, {mixed, 2}},
        {"into an unindexed binder with other rows", {rowsNamed(u"t"_s, 30)}, {mixed}},
        {"groups the target has no room for", {rowsNamed(u"s"_s, 5), 98}, {mixed, 2}},
    };
    for (const Case &c : cases) {
        for (const qsizetype every : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            const std::string at = std::string(c.what) + " every " + std::to_string(every);
            Binder::_setAbsorbSliceRows(every);
            const auto from = binderOfSide(u"F"_s, c.from);
            const auto oneStep = binderOfSide(u"A"_s, c.target);
            // Taken from the one-step binder before its merge. It holds for the sliced one too,
            // since both are built from the same side.
            const QStringList before = described(*oneStep);
            // One source serves both merges, whereas an absorb empties its staging binder and
            // needs a new one for each run.
            const RowLanding direct = oneStep->_mergeIn(*from, true);

            const auto sliced = binderOfSide(u"A"_s, c.target);
            const qint64 editsBefore = sliced->edits();
            bool changedEarly = false;
            int turns = 0;
            QTimer reader;
            QObject::connect(&reader, &QTimer::timeout, [&] {
                ++turns;
                if (sliced->edits() != editsBefore || described(*sliced) != before)
                    changedEarly = true;
            });
            reader.start(0);
            // The empty last argument means that there is no callback to ask. The result is
            // optional because a callback that answers no ends the merge without a landing.
            const std::optional<RowLanding> landing = test::run(sliced->_mergeInSlices(*from, true, {}));
            reader.stop();
            ASSERT_TRUE(landing) << at;
            EXPECT_FALSE(changedEarly) << at;
            if (every == 1) {
                EXPECT_GT(turns, 0) << at;
            }
            EXPECT_EQ(described(*sliced), described(*oneStep)) << at;
            // Only the counts can be compared, as the two landings refer to rows of different
            // binders.
            EXPECT_EQ(landing->appended.size(), direct.appended.size()) << at;
            EXPECT_EQ(landing->stacked.size(), direct.stacked.size()) << at;
            EXPECT_EQ(landing->newGroups.size(), direct.newGroups.size()) << at;
            expectIndexedAndOwned(*sliced, at);

            // Undoing has to restore the rows, counts and groups, and also the index and owners: a
            // taken-back row left in the index would still be found by its key.
            sliced->_unmergeIn(*landing);
            EXPECT_EQ(described(*sliced), before) << at;
            expectIndexedAndOwned(*sliced, at);
        }
    }
}

// Two ways a sliced merge can be disturbed: the target changes while it prepares, which starts it
// over, or the callback refuses, which ends it with the target untouched.
TEST_F(BinderAbsorbTest, ASlicedMergeStartsOverOnAChangeAndLandsNothingWhenToldNo)
{
    Binder::_setAbsorbSliceRows(3);
    const AbsorbSide from {rowsNamed(u"s"_s, 30)};
    // A row it would stack onto leaves at the first turn: the copy of that key is appended. Without an
    // index the turn comes while the binder's rows are copied into the list made beside it.
    for (const bool indexed : {true, false}) {
        const std::string at = indexed ? "after a removal, indexed" : "after a removal, no index";
        const auto reference = binderOfSide(u"A"_s, {rowsNamed(u"s"_s, 10), 0, indexed});
        reference->remove(reference->entries()[3]);
        reference->_mergeIn(*binderOfSide(u"F"_s, from), true);
        const auto sliced = binderOfSide(u"A"_s, {rowsNamed(u"s"_s, 10), 0, indexed});
        const auto source = binderOfSide(u"F"_s, from);
        // Takes out s3, the row that the source's s3 would have stacked onto. The reference lost
        // the same row before its merge, so in both binders that copy ends up appended.
        QTimer::singleShot(0, [&] { sliced->remove(sliced->entries()[3]); });
        ASSERT_TRUE(test::run(sliced->_mergeInSlices(*source, true, {}))) << at;
        EXPECT_EQ(described(*sliced), described(*reference)) << at;
        expectIndexedAndOwned(*sliced, at);
    }
    {
        const auto sliced = binderOfSide(u"A"_s, {rowsNamed(u"s"_s, 10)});
        const auto source = binderOfSide(u"F"_s, from);
        const QStringList before = described(*sliced);
        const qint64 edits = sliced->edits();
        // A refused merge gives back an empty optional.
        EXPECT_FALSE(test::run(sliced->_mergeInSlices(*source, true, [] { return false; })));
        EXPECT_EQ(described(*sliced), before);
        // The edit count is compared as well as the content, so rows that were added and then
        // removed again would not pass.
        EXPECT_EQ(sliced->edits(), edits);
    }
}

// `_adoptInSlices` takes loose rows straight from a list and not from another binder. The result
// must equal a binder that was built with the held and the taken rows together.
TEST_F(BinderAbsorbTest, RowsTakenInSlicesEndAsTheRowsOfABinderBuiltWithThem)
{
    GroupMap inG0AndLost {{u"g0"_s, 1}, {u"gone"_s, 2}};
    std::vector<AbsorbRow> grouped = rowsNamed(u"n"_s, 300, 3);
    // Gives 28 of the 300 rows a group map. Each has 3 copies, 1 in g0 and 2 in a group that the
    // binder lacks, so only the first part may survive.
    for (size_t i = 0; i < grouped.size(); i += 11)
        grouped[i].in(inG0AndLost);
    struct Case {
        const char *what;
        AbsorbSide held;
        std::vector<AbsorbRow> taken;
        bool nullAmong = false;
    };
    const std::vector<Case> cases = {
        {"into an empty binder", {{}, 1}, grouped},
        {"after rows it holds, indexed", {rowsNamed(u"t"_s, 40), 1, true}, grouped},
        {"after rows it holds, no index", {rowsNamed(u"t"_s, 40), 1}, grouped},
        {"a null row among them", {{}, 1}, rowsNamed(u"n"_s, 20), true},
        {"nothing taken", {rowsNamed(u"t"_s, 5), 0, true}, {}},
    };
    for (const qsizetype every : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
        for (const Case &c : cases) {
            const std::string at = std::string(c.what) + ", " + std::to_string(every) + " rows a turn";
            Binder::_setAbsorbSliceRows(every);
            // The reference: one binder built with every row at once.
            AbsorbSide whole = c.held;
            whole.rows.insert(whole.rows.end(), c.taken.begin(), c.taken.end());
            const auto reference = binderOfSide(u"A"_s, whole);
            // `binderOfSide` sets the maps as given, unknown ids included. Scrubbing every
            // reference row gives the state that adopting has to reach by itself.
            for (size_t i = 0; i < reference->entries().size(); ++i)
                reference->_scrubRowGroups(*reference->entries()[i]);

            const auto binder = binderOfSide(u"A"_s, c.held);
            // The rows as a load hands them over: in no binder, held by nothing but the list.
            BinderRows rows;
            for (const AbsorbRow &r : c.taken) {
                rows.push_back(entryOfRow(r));
                if (r.groups)
                    rows.back()->_setGroupMap(*r.groups);
            }
            // The reference is built from `c.taken`, which has no null, so the adopted list
            // matches it only if the null is skipped and its neighbours keep their order.
            if (c.nullAmong)
                rows.insert(rows.begin() + 3, nullptr);
            const qint64 edits = binder->edits();
            test::run(binder->_adoptInSlices(std::move(rows)));

            EXPECT_EQ(binders::dumpJson(binder->toJson()), binders::dumpJson(reference->toJson())) << at;
            EXPECT_EQ(binder->groupedRows().size(), reference->groupedRows().size()) << at;
            EXPECT_EQ(binder->cardCount(), reference->cardCount()) << at;
            // The count has to move when rows were taken and must stay put for an empty list, so
            // that adopting nothing does not look like a change.
            EXPECT_EQ(binder->edits() != edits, !c.taken.empty()) << at;
            // Adopting neither builds an index that the binder did not have nor loses one it had.
            // This is asked before the call below, which reads the index and would build it.
            EXPECT_EQ(binder->_indexBuilt(), c.held.indexed) << at;
            expectIndexedAndOwned(*binder, at);
        }
    }
}

}  // namespace
}  // namespace tandrel
