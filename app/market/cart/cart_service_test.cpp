// The Tray store: merging, picks from binders, take and put back, re-tagging, re-pointing, and
// cart.json kept through restarts, damage and early changes.
#include "app/market/cart/cart_service.h"
#include "app/market/cart/tray_test_rows.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::run;
using test::TempDir;

// An empty id falls back to the lower-cased name, so card("Cat") gets the id "cat" and the text
// "mtg:cat". Two calls with one name therefore describe the same card, which the merging tests
// rely on.
CardResult card(const QString &name, const QString &id = QString(), const QString &set = u"m10"_s)
{
    const QString rowId = id.isEmpty() ? name.toLower() : id;
    return CardResult(name, set, u"Magic 2010"_s, u"1"_s, rowId, QString(), u"mtg:"_s + rowId, std::nullopt,
        std::nullopt, {u"nonfoil"_s, u"foil"_s});
}

// Defaults to one nonfoil copy without a price. Each test varies just the argument it is about, so
// that rows differ in quantity, finish or name and in nothing else.
std::shared_ptr<BinderEntry> row(const QString &name, qint64 qty = 1, const QString &finish = u"nonfoil"_s,
    std::optional<double> price = std::nullopt)
{
    return test::trayRow(name, qty, finish, price);
}

// Member order matters: the folder is made before the Tray, whose data folder function copies its
// path, and is destroyed after it. The destructor body runs before either goes, while the queued
// writes still have a Tray and a folder to work on.
struct TrayOnDisk {
    TempDir dir;
    CartService tray {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    QString file() const { return dir.path() + u"/carddata/cart.json"_s; }
    // The writes a test's changes queued end before the Tray and its folder go: none is left suspended.
    ~TrayOnDisk() { run(tray.saved()); }
};

TEST(Tray, SearchCopiesMergeAndBinderCopiesKeepTheirOwnRow)
{
    TrayOnDisk t;
    run(t.tray.load());
    const auto bolt = row(u"Bolt"_s);
    t.tray.addEntry(*bolt);
    // The second add finds a same row without a source and raises it, 1 + 1 = 2, instead of
    // appending.
    t.tray.addEntry(*bolt);
    ASSERT_EQ(t.tray.rows().size(), 1u);
    EXPECT_EQ(t.tray.rows()[0]->qty(), 2);
    EXPECT_NE(t.tray.rows()[0], bolt) << "a fresh copy, never the caller's row";

    Binder a(u"a"_s, u"A"_s, Binder::Rows {row(u"Bolt"_s, 1)});
    // The card is the same, but this copy has the source "a" and the first row has none, so it
    // gets its own row. The Tray then counts 2 + 1 = 3 copies.
    EXPECT_EQ(t.tray.addFromBinder(a, {{a.entries()[0], 1}}), 1);
    ASSERT_EQ(t.tray.rows().size(), 2u);
    EXPECT_EQ(t.tray.sourceOf(*t.tray.rows()[1]), u"a"_s);
    EXPECT_EQ(t.tray.sourceOf(*t.tray.rows()[0]), std::nullopt);
    EXPECT_EQ(t.tray.count(), 3);
    // The name is compared by its fold, so "BOLT" finds "Bolt". It is the row without a source
    // that answers here.
    EXPECT_TRUE(t.tray.hasIdentity(u"mtg"_s, u"BOLT"_s));
}

TEST(Tray, PicksFromABinderAreCappedAtWhatItHolds)
{
    TrayOnDisk t;
    run(t.tray.load());
    Binder a(u"a"_s, u"A"_s, Binder::Rows {row(u"Bolt"_s, 2)});
    int calls = 0;
    t.tray.addListener([&calls] { ++calls; });
    // Five are asked for and the binder holds 2, so 2 are added, with one call to the listeners.
    EXPECT_EQ(t.tray.addFromBinder(a, {{a.entries()[0], 5}}), 2);
    EXPECT_EQ(calls, 1);
    run(t.tray.saved());
    // Read after the queued writes have run; an earlier read could catch the file before the first
    // pick reached it.
    const QByteArray before = test::readAll(t.file());
    // Copies already in the Tray from this binder use up its stock: 2 held less 2 in the Tray
    // leaves 0 to add.
    EXPECT_EQ(t.tray.addFromBinder(a, {{a.entries()[0], 5}}), 0);
    EXPECT_EQ(calls, 1) << "nothing added, nothing saved";
    run(t.tray.saved());
    EXPECT_EQ(test::readAll(t.file()), before);
    EXPECT_EQ(t.tray.trayCopiesOf(a, {a.entries()[0]}), 2);
}

TEST(Tray, TakeThenPutBackRestoresTheSameRowAtItsPlaceWithItsSource)
{
    TrayOnDisk t;
    run(t.tray.load());
    t.tray.addEntry(*row(u"First"_s));
    Binder a(u"a"_s, u"A"_s, Binder::Rows {row(u"Bolt"_s, 3)});
    // The binder's row goes between two others, so a put back that merely appended would show as a
    // wrong index.
    t.tray.addFromBinder(a, {{a.entries()[0], 3}});
    t.tray.addEntry(*row(u"Last"_s));
    const std::shared_ptr<BinderEntry> picked = t.tray.rows()[1];

    // Taking all 3 copies removes the row. The record keeps index 1, the row object itself and its
    // quantity of 3.
    const TrayTake take = t.tray.take({{picked, 3}});
    ASSERT_EQ(t.tray.rows().size(), 2u);
    t.tray.putBack(take);
    ASSERT_EQ(t.tray.rows().size(), 3u);
    // Compared by pointer: the same object has to come back, not an equal copy, because sources
    // are keyed by row object and callers may still hold it.
    EXPECT_EQ(t.tray.rows()[1], picked);
    EXPECT_EQ(picked->qty(), 3);
    EXPECT_EQ(t.tray.sourceOf(*picked), u"a"_s);

    // The binder lost a copy: reconcile shrinks the row, and its record puts it back exactly.
    a.entries()[0]->setQty(1);
    // The Tray has 3 copies from a and the binder now holds 1, so the row drops to 1 and the
    // record remembers 3.
    const TrayTake shrunk = t.tray.reconcile(a);
    EXPECT_EQ(picked->qty(), 1);
    // Undoing restores the recorded 3 although the binder still holds 1; putting back does not cap
    // at the binder's stock.
    t.tray.putBack(shrunk);
    EXPECT_EQ(picked->qty(), 3);
    a.entries()[0]->setQty(0);
    // With nothing left in the binder the row goes altogether, so this record has to reinsert it
    // at index 1 rather than raise a quantity.
    const TrayTake gone = t.tray.reconcile(a);
    EXPECT_EQ(t.tray.rows().size(), 2u);
    t.tray.putBack(gone);
    EXPECT_EQ(t.tray.rows()[1], picked);
}

TEST(Tray, PutBackMergesNewCopiesAndKeepsTheLargerCountOfBinderCopies)
{
    TrayOnDisk t;
    run(t.tray.load());
    t.tray.addEntry(*row(u"Bolt"_s, 2));
    const TrayTake take = t.tray.take({{t.tray.rows()[0], 2}});
    t.tray.addEntry(*row(u"Bolt"_s, 1));
    // The Tray changed after the take, so this is no plain reversal. The new Bolt row has no
    // source, and such copies are added together: 1 + 2 = 3.
    t.tray.putBack(take);
    ASSERT_EQ(t.tray.rows().size(), 1u);
    EXPECT_EQ(t.tray.rows()[0]->qty(), 3);

    Binder a(u"a"_s, u"A"_s, Binder::Rows {row(u"Elf"_s, 4)});
    t.tray.addFromBinder(a, {{a.entries()[0], 2}});
    const TrayTake fromA = t.tray.take({{t.tray.rows()[1], 2}});
    t.tray.addFromBinder(a, {{a.entries()[0], 3}});
    // Both rows stand for copies of the same 4 in binder a. Adding 3 + 2 would claim 5, so the
    // larger count, 3, is kept.
    t.tray.putBack(fromA);
    ASSERT_EQ(t.tray.rows().size(), 2u);
    EXPECT_EQ(t.tray.rows()[1]->qty(), 3);
}

TEST(Tray, FollowedByListsTheLaterRecordFirst)
{
    const auto r1 = row(u"A"_s);
    const auto r2 = row(u"B"_s);
    // Each triple is index, row and quantity before; the two empty braces leave out the revisions
    // and the parts.
    const TrayTake first {{{0, r1, 1}}, {}, {}};
    const TrayTake later {{{4, r2, 2}}, {}, {}};
    const TrayTake both = first.followedBy(later);
    ASSERT_EQ(both.taken.size(), 2u);
    // Undo runs backwards: an index is true for the Tray as it stood at its own take, so the
    // latest take has to be reversed first.
    EXPECT_EQ(both.taken[0].row, r2);
    EXPECT_EQ(both.taken[1].row, r1);
    EXPECT_EQ(TrayTake {}.followedBy(later).taken.size(), 1u);
    EXPECT_EQ(first.followedBy(TrayTake {}).taken[0].row, r1);
}

TEST(Tray, RetagMergesIntoTheSameRowAndLeavesBinderRowsAlone)
{
    TrayOnDisk t;
    run(t.tray.load());
    t.tray.addEntry(*row(u"Bolt"_s, 1, u"nonfoil"_s));
    const auto foil = t.tray.addEntry(*row(u"Bolt"_s, 2, u"foil"_s, 3.5));
    ASSERT_EQ(t.tray.rows().size(), 2u);
    // No card means the row keeps its own and only the finish changes. It then equals the nonfoil
    // row, so its 2 copies join that row's 1 and its own row goes. Callers must go on with the
    // returned row, since the one they passed may have left the Tray.
    const auto held = t.tray.retagEntry(foil, std::nullopt, u"nonfoil"_s);
    ASSERT_EQ(t.tray.rows().size(), 1u);
    EXPECT_EQ(held, t.tray.rows()[0]);
    EXPECT_EQ(held->qty(), 3);

    Binder a(u"a"_s, u"A"_s, Binder::Rows {row(u"Elf"_s, 1)});
    t.tray.addFromBinder(a, {{a.entries()[0], 1}});
    const auto fromA = t.tray.rows()[1];
    // A row with a source stands for copies that lie in a binder, so it is handed back with its
    // finish unchanged.
    EXPECT_EQ(t.tray.retagEntry(fromA, std::nullopt, u"foil"_s), fromA);
    EXPECT_EQ(fromA->finish(), u"nonfoil"_s);

    // A played copy has no live price to take: it ends with none.
    BinderEntryInit played;
    played.cond = u"lp"_s;
    // Starts with a price of 2.0, so the missing price after the re-tag shows that it was dropped
    // and not merely never set.
    const auto lp = t.tray.addEntry(BinderEntry(card(u"Cat"_s), u"mtg"_s, 2.0, played));
    const auto retagged = t.tray.retagEntry(lp, std::nullopt, u"foil"_s);
    EXPECT_EQ(retagged->finish(), u"foil"_s);
    EXPECT_EQ(retagged->priceUsd(), std::nullopt);
}

TEST(Tray, RepointAfterAMergeAndItsUndo)
{
    TrayOnDisk t;
    run(t.tray.load());
    Binder a(u"a"_s, u"A"_s, Binder::Rows {row(u"Bolt"_s, 2), row(u"Elf"_s, 1)});
    Binder b(u"b"_s, u"B"_s, Binder::Rows {row(u"Bolt"_s, 5)});
    t.tray.addFromBinder(a, {{a.entries()[0], 2}, {a.entries()[1], 1}});
    t.tray.addFromBinder(b, {{b.entries()[0], 1}});
    const auto boltA = t.tray.rows()[0];
    const auto elfA = t.tray.rows()[1];
    const auto boltB = t.tray.rows()[2];

    // The Elf has no equal among b's rows and only changes its source. Bolt has one, so a's 2
    // copies merge into b's 1, making 3, and a's row leaves the Tray.
    const TrayRepoint repoint = t.tray.repointSource(u"a"_s, u"b"_s);
    ASSERT_EQ(t.tray.rows().size(), 2u);
    EXPECT_EQ(t.tray.sourceOf(*elfA), u"b"_s);
    EXPECT_EQ(boltB->qty(), 3);

    // The undo splits the merge: 2 copies come off b's row, 3 - 2 = 1, and a's row object returns
    // to index 0 with them.
    t.tray.unrepointSource(repoint);
    ASSERT_EQ(t.tray.rows().size(), 3u);
    EXPECT_EQ(t.tray.rows()[0], boltA);
    EXPECT_EQ(boltA->qty(), 2);
    EXPECT_EQ(boltB->qty(), 1);
    EXPECT_EQ(t.tray.sourceOf(*elfA), u"a"_s);
}

// The copies a binder's rows have in the Tray, asked between every kind of change: each change of the
// rows, their counts or their sources shows in the next answer, whichever binder was asked meanwhile.
TEST(Tray, CopiesOfABindersRowsFollowEveryChange)
{
    TrayOnDisk t;
    run(t.tray.load());
    Binder a(u"a"_s, u"A"_s, Binder::Rows {row(u"Bolt"_s, 3), row(u"Bolt"_s, 2, u"foil"_s), row(u"Elf"_s, 1)});
    Binder b(u"b"_s, u"B"_s, Binder::Rows {row(u"Bolt"_s, 5)});
    const auto bolt = a.entries()[0];
    const auto foil = a.entries()[1];
    const auto elf = a.entries()[2];
    // Filled by one step and used by a later one, so they live outside the list and the steps must
    // run in the order given.
    std::optional<TrayTake> taken;
    std::optional<TrayRepoint> repointed;
    BinderRows held;
    // The numbers are the answers expected after the change: a's nonfoil bolts, a's bolts of both
    // finishes, a's elves, and b's nonfoil bolts.
    struct Step {
        const char *what;
        std::function<void()> change;
        qint64 bolt, bolts, elf, b;
    };
    // The steps build on each other, and row 0 is a's nonfoil bolt whenever one uses it.
    // Repointing shows the split by finish: a's 1 bolt joins b's 1 to give 2, while the foil also
    // moves to b but is not counted there, being a different row.
    const std::vector<Step> steps {
        {"two bolts from a",
            [&] {
                t.tray.addFromBinder(a, {{bolt, 2}});
            },
            2, 2, 0, 0},
        {"a foil bolt",
            [&] {
                t.tray.addFromBinder(a, {{foil, 1}});
            },
            2, 3, 0, 0},
        {"a bolt from b",
            [&] {
                t.tray.addFromBinder(b, {{b.entries()[0], 1}});
            },
            2, 3, 0, 1},
        {"a search bolt, no source", [&] { t.tray.addEntry(*row(u"Bolt"_s)); }, 2, 3, 0, 1},
        {"the elf",
            [&] {
                t.tray.addFromBinder(a, {{elf, 1}});
            },
            2, 3, 1, 1},
        {"a's bolt row set to 1", [&] { t.tray.setQty(t.tray.rows()[0], 1); }, 1, 2, 1, 1},
        {"taken",
            [&] {
                // The row's only copy is taken, so the row itself leaves the Tray and just the
                // foil still counts for a.
                taken = t.tray.take({{t.tray.rows()[0], 1}});
            },
            0, 1, 1, 1},
        {"put back", [&] { t.tray.putBack(*taken); }, 1, 2, 1, 1},
        {"a's rows repointed to b", [&] { repointed = t.tray.repointSource(u"a"_s, u"b"_s); }, 0, 0, 0, 2},
        {"the repoint undone", [&] { t.tray.unrepointSource(*repointed); }, 1, 2, 1, 1},
        // The removed row kept alive elsewhere: it no longer counts all the same.
        {"removed from a",
            [&] {
                held = t.tray.rows();
                t.tray.removeFromBinder(a, {foil});
            },
            1, 1, 1, 1},
    };
    for (const Step &step : steps) {
        step.change();
        // a, then b, then a again, so a step's first answer follows one for the same binder; an answer
        // for one binder never stands in for the other's.
        EXPECT_EQ(t.tray.trayCopiesOf(a, {bolt}), step.bolt) << step.what;
        // A Tray row counts once however many of the asked rows it matches.
        EXPECT_EQ(t.tray.trayCopiesOf(a, {bolt, foil, bolt}), step.bolts) << step.what;
        // A null among the asked rows is passed over and adds nothing to the count.
        EXPECT_EQ(t.tray.trayCopiesOf(a, {elf, nullptr}), step.elf) << step.what;
        EXPECT_EQ(t.tray.trayCopiesOf(b, {b.entries()[0]}), step.b) << step.what;
        EXPECT_EQ(t.tray.trayCopiesOf(a, {bolt}), step.bolt) << step.what;
    }
}

TEST(TrayFile, RoundTripKeepsRowsSourcesAndTheirOrder)
{
    TrayOnDisk t;
    QStringList log;
    test::captureLog(log);
    run(t.tray.load());
    t.tray.addEntry(*row(u"Bolt"_s, 2, u"foil"_s, 1.25));
    Binder a(u"a"_s, u"A"_s, Binder::Rows {row(u"Elf"_s, 3)});
    t.tray.addFromBinder(a, {{a.entries()[0], 3}});
    run(t.tray.saved());

    const QByteArray bytes = test::readAll(t.file());
    EXPECT_TRUE(bytes.startsWith("{\"version\":1,\"cards\":[{")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains(",\"src\":\"a\"}]}")) << "src comes last";
    EXPECT_FALSE(bytes.contains('\n'));

    // A second service on the same folder shares no memory with the first, so all it knows comes
    // from the file.
    CartService again {[path = t.dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    run(again.load());
    // Capture stops before the ASSERT below, which returns from the test at once when it fails.
    test::stopCapturingLog();
    ASSERT_EQ(again.rows().size(), 2u);
    EXPECT_EQ(again.rows()[0]->card().name(), u"Bolt"_s);
    EXPECT_EQ(again.rows()[0]->finish(), u"foil"_s);
    EXPECT_EQ(again.rows()[0]->priceUsd(), 1.25);
    EXPECT_EQ(again.sourceOf(*again.rows()[1]), u"a"_s);
    // The cards are copies, not rows: 2 Bolts and 3 Elves make 5.
    EXPECT_TRUE(log.contains(u"cart: loaded 2 rows (5 cards)"_s)) << log.join(u'\n').toStdString();
}

TEST(TrayFile, DamagedMissingAndLeftoverFiles)
{
    // An empty file or tmp means that it is not created. The last field tells whether the bytes
    // must survive beside the original name as cart.json.corrupt. One refused row sets the whole
    // file aside, while an entry that is no object, such as the 5, is skipped and the other rows
    // load.
    struct Case {
        const char *name;
        QByteArray file;
        QByteArray tmp;
        qsizetype rows;
        bool corruptKept;
    } cases[] = {
        {"not JSON", "{\"version\":1,\"cards\":[", {}, 0, true},
        {"cards not a list", "{\"cards\":{}}", {}, 0, true},
        {"a row the binder record refuses", "{\"cards\":[{\"qty\":\"many\"}]}", {}, 0, true},
        {"no file, a whole tmp beside it", {},
            "{\"version\":1,\"cards\":[{\"name\":\"Bolt\",\"id\":\"bolt\",\"qty\":2}]}", 1, false},
        {"no file, no tmp", {}, {}, 0, false},
        {"src empty or not text",
            "{\"cards\":[{\"name\":\"A\",\"id\":\"a\",\"src\":\"\"},{\"name\":\"B\",\"id\":\"b\",\"src\":7},5]}", {}, 2,
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrayOnDisk t;
        // Nothing has loaded yet, so the folder has to be made by hand before a file can be put in
        // it.
        QDir().mkpath(t.dir.path() + u"/carddata"_s);
        if (!c.file.isEmpty())
            test::writeAll(t.file(), c.file);
        if (!c.tmp.isEmpty())
            test::writeAll(t.file() + u".tmp"_s, c.tmp);
        QStringList log;
        test::captureLog(log);
        run(t.tray.load());
        test::stopCapturingLog();
        EXPECT_EQ(qsizetype(t.tray.rows().size()), c.rows);
        for (const auto &r : t.tray.rows())
            EXPECT_EQ(t.tray.sourceOf(*r), std::nullopt);
        EXPECT_EQ(QFile::exists(t.file() + u".corrupt"_s), c.corruptKept);
        if (c.corruptKept) {
            EXPECT_EQ(test::readAll(t.file() + u".corrupt"_s), c.file);
            // Guards the first() below, which must not be called on an empty list.
            ASSERT_FALSE(log.isEmpty());
            EXPECT_TRUE(log.first().startsWith(u"cart: LOAD FAILED, preserving file: "_s)) << log.first().toStdString();
        }
    }
}

TEST(TrayFile, ChangesBeforeTheLoadNeverOverwriteTheSavedTray)
{
    TrayOnDisk t;
    QDir().mkpath(t.dir.path() + u"/carddata"_s);
    nlohmann::ordered_json doc
        = {{"version", 1}, {"cards", nlohmann::ordered_json::array({row(u"Saved"_s, 2)->toJson()})}};
    test::writeAll(t.file(), QByteArray::fromStdString(doc.dump()));
    // Both adds come before any load, so for now the Tray holds rows that know nothing of the
    // saved one.
    t.tray.addEntry(*row(u"Early"_s));
    t.tray.addEntry(*row(u"Saved"_s, 1));
    // Waiting for the writes also brings the load about, since none may run before the file has
    // been read.
    run(t.tray.saved());
    ASSERT_EQ(t.tray.rows().size(), 2u);
    EXPECT_EQ(t.tray.rows()[0]->card().name(), u"Saved"_s);
    // The file's rows come first, and the early ones are merged into them: 2 saved + 1 early = 3.
    // "Early" matches nothing and goes to the end, although it was added first.
    EXPECT_EQ(t.tray.rows()[0]->qty(), 3);
    EXPECT_EQ(t.tray.rows()[1]->card().name(), u"Early"_s);

    CartService again {[path = t.dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    run(again.load());
    EXPECT_EQ(again.count(), 4);
}

TEST(TrayFile, WritesRunInOrderAndTheFileEndsWithTheLaterState)
{
    TrayOnDisk t;
    run(t.tray.load());
    const auto r = t.tray.addEntry(*row(u"Bolt"_s));
    // Works on the returned row, which is the Tray's own object. Both changes fall before any
    // waiting, and the file has to end at 7, not 1.
    t.tray.setQty(r, 7);
    run(t.tray.saved());
    CartService again {[path = t.dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    run(again.load());
    ASSERT_EQ(again.rows().size(), 1u);
    EXPECT_EQ(again.rows()[0]->qty(), 7);
}

TEST(TrayFile, AHoldThatBeginsBeforeAQueuedWriteRunsKeepsTheTakenCopiesInTheFile)
{
    TrayOnDisk t;
    run(t.tray.load());
    const auto bolt = t.tray.addEntry(*row(u"Bolt"_s, 2));
    run(t.tray.saved());
    // A change queues a write; in the same turn a batch holds the Tray and takes the copies, as it does
    // before its binders are on disk.
    t.tray.addEntry(*row(u"Elk"_s));
    t.tray.holdSaves();
    // The copies leave the rows in memory only; the file must go on listing them until the hold
    // ends.
    t.tray.take({{bolt, 2}}, false);
    // Returns although the hold is still on: the write queued for Elk has had its turn and was put
    // off, not run.
    run(t.tray.saved());
    const auto onDisk = [&t] {
        CartService again {[path = t.dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
        run(again.load());
        QStringList names;
        for (const auto &r : again.rows())
            names.append(r->card().name() + u'×' + QString::number(r->qty()));
        return names;
    };
    EXPECT_EQ(onDisk(), QStringList {u"Bolt×2"_s});
    // Elk's write was put off, so this last release writes the rows as they are now: Elk is in and
    // Bolt is gone.
    t.tray.releaseSaves();
    run(t.tray.saved());
    EXPECT_EQ(onDisk(), QStringList {u"Elk×1"_s});
}

TEST(TrayFile, AFailedWriteIsLoggedAndTheRowsStay)
{
    TrayOnDisk t;
    // The load runs while the path is still free, so the obstacle made next is met by the write
    // and not by the read.
    run(t.tray.load());
    QDir().mkpath(t.file());  // a folder where the file goes: the rename cannot replace it
    QStringList log;
    test::captureLog(log);
    t.tray.addEntry(*row(u"Bolt"_s));
    const bool ok = run(t.tray.save());
    test::stopCapturingLog();
    EXPECT_FALSE(ok);
    // A failed write does not undo the change in memory, so a later write can still save it.
    EXPECT_EQ(t.tray.count(), 1);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) {
        return l.startsWith(u"cart: save failed: "_s);
    })) << log.join(u'\n').toStdString();
}

}  // namespace
}  // namespace tandrel
