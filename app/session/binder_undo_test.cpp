// The filing undo log: its file, reading rules and cap, the record of a filing, the undo check and
// the undo, the texts, and a kill at every step of its writes.
#include "app/session/binder_undo.h"

#include "app/platform/core/clock.h"
#include "tests/support/kill_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/undo_fixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::undoRow;

// Set, collector number and language are the same for every card made here, so rows and scans in
// these tests are told apart by id alone.
CardResult cardOf(const QString &id, const QString &name)
{
    return CardResult(name, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"binder"_s, std::nullopt, std::nullopt);
}

// The value's time is set only together with a value, so a row made without `cents` has neither.
// The fixed time 10 is what the take-back test expects to find again on the row.
std::shared_ptr<BinderEntry> binderRow(const QString &id, qint64 qty, std::optional<qint64> cents = std::nullopt)
{
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1;
    init.yourValueCents = cents;
    if (cents)
        init.yourValueAt = 10;
    return std::make_shared<BinderEntry>(cardOf(id, u"Card "_s + id), u"mtg"_s, std::nullopt, init);
}

// The name is built the same way as in `binderRow`, so a scan and a binder row with the same id
// carry the same card and can be matched by the undo record.
ScanEntry scanned(const QString &id, int qty)
{
    ScanEntry e(cardOf(id, u"Card "_s + id));
    e.qty = qty;
    e.finish = u"nonfoil"_s;
    return e;
}

// Every test gets its own folder, captured log lines and a fake clock. `scoped` takes `clock`, so
// it has to stay declared after it; members are destroyed in reverse order, which ends the scope
// before the clock goes away.
class BinderUndoTest : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(log); }
    void TearDown() override { test::stopCapturingLog(); }
    // Each call makes a log with an empty memory over the same folder, so opening a second one
    // stands for a restart: whatever it knows, it has read from the file.
    std::unique_ptr<UndoLog> openLog()
    {
        // The path is copied into the lambda, which the log keeps for its whole life, so the
        // coroutine never depends on the fixture still being reachable.
        const QString data = dir.path();
        return std::make_unique<UndoLog>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    }
    QString file() const { return dir.path() + u"/carddata/binder_undo.json"_s; }
    // Has to run before the log under test loads, because a log reads its file only once. The
    // ASSERT leaves only this helper when it fails; the calling test carries on.
    void put(const QByteArray &bytes)
    {
        QDir().mkpath(dir.path() + u"/carddata"_s);
        ASSERT_TRUE(test::writeAll(file(), bytes));
    }

    test::TempDir dir;
    QStringList log;
    FakeClock clock {1'700'000'000'000};
    ScopedClock scoped {clock};
};

TEST_F(BinderUndoTest, TheFileIsWrittenInItsOwnKeyOrder)
{
    auto record = std::make_shared<UndoRecord>();
    record->id = u"u5-1"_s;
    record->b = u"B"_s;
    record->bn = u"Box"_s;
    record->at = 5;
    record->exp = true;
    // `undoRow` takes the id, the copies added and the copies before, so this row ends at 2 + 3 =
    // 5, the "a" in the expected text.
    UndoRow graded = undoRow(u"x"_s, 3, 2);
    graded.gco = u"psa"_s;
    graded.gr = u"10"_s;
    // In file keys this is yvAt 7, yv 200, yvLast 9 and yvO 1; yvK 1 marks that a value is present
    // at all.
    graded.valueBefore = YourValueRecord {7, 200, 9, true};
    // The opposite case: nothing held before, so no value, and no grade pair either, which leaves
    // all those keys out. The accented id checks that text is written as plain UTF-8 and not as an
    // escape.
    UndoRow marked = undoRow(u"é"_s, 1, 0);
    marked.pk = u"EN"_s;
    record->rows = {graded, marked};
    const QByteArray expected
        = R"({"version":1,"records":[{"id":"u5-1","b":"B","bn":"Box","at":5,"exp":true,"rows":[)"
          R"({"id":"x","set":"S","cn":"1","fin":"nonfoil","lang":"en","n":"Card x","add":3,"b":2,"a":5,"gco":"psa","gr":"10","yvK":1,"yv":200,"yvAt":7,"yvO":1,"yvLast":9},)"
          R"({"id":"é","set":"S","cn":"1","fin":"nonfoil","lang":"en","pk":"EN","n":"Card é","add":1,"b":0,"a":1}]}]})";
    // Compared byte for byte, so key order, spacing and left-out keys all count. "exp" appears
    // because it is true, while the false "undone" is not written.
    EXPECT_EQ(binder_undo::_logJson({record}), expected);

    const auto back = binder_undo::_parseLog(expected);
    ASSERT_EQ(back.size(), 1U);
    EXPECT_TRUE(back[0]->exp);
    EXPECT_FALSE(back[0]->undone);
    ASSERT_EQ(back[0]->rows.size(), 2U);
    EXPECT_EQ(back[0]->rows[0].valueBefore->cents, 200);
    EXPECT_TRUE(back[0]->rows[0].valueBefore->own);
    EXPECT_EQ(back[0]->rows[1].pk, u"EN"_s);
    // Writing the parsed records again must give the same bytes, which also covers the fields not
    // checked one by one above.
    EXPECT_EQ(binder_undo::_logJson(back), expected);
}

TEST_F(BinderUndoTest, BadRecordsAreDroppedAndTheOthersLoad)
{
    // Eight list items, of which only the first and the last are usable. Each of the others breaks
    // one rule, and a broken item costs only itself, not the file.
    put(R"({"version":1,"records":[)"
        R"({"id":"u1-7","b":"B","at":1.9,"undone":1,"rows":[{"add":1,"b":0,"a":1}]},)"
        R"({"id":"u1-3","b":"B","rows":[{"add":2,"b":1,"a":4}]},)"  // add + b != a
        R"({"id":"u1-4","b":"B","rows":[]},)"  // no rows
        R"({"id":"","b":"B","rows":[{"add":1,"b":0,"a":1}]},)"  // empty id
        R"({"id":"u1-5","b":7,"rows":[{"add":1,"b":0,"a":1}]},)"  // binder id not a text
        R"({"id":"u1-6","b":"B","rows":[{"add":0,"b":0,"a":0}]},)"  // nothing added
        R"(5,)"
        R"({"id":"u1-2","b":"B","rows":[{"add":1,"b":1,"a":2,"yvK":2,"yv":5}]}]})");
    auto undo = openLog();
    test::run(undo->load());
    ASSERT_EQ(undo->records().size(), 2U);
    const UndoRecord &first = *undo->records()[0];
    EXPECT_EQ(first.bn, u"a binder"_s);
    // The 1.9 on file is cut to a whole number, not rounded to 2.
    EXPECT_EQ(first.at, 1);
    EXPECT_FALSE(first.undone);  // only the value true counts
    EXPECT_EQ(first.rows[0].n, u"?"_s);
    EXPECT_FALSE(undo->records()[1]->rows[0].valueBefore);  // yvK other than 1
    EXPECT_TRUE(log.contains(u"binder undo: loaded 2 filings"_s));
    // Ids on file ending in 7 and 2: the next one ends in 8, whatever its time.
    EXPECT_EQ(test::run(undo->mintId(3)), u"u3-8"_s);
}

// Numbers at the 64-bit end: a row whose counts only add up by wrapping is no row, sums are held at the
// range, and an id numbered at the very end does not stop the next id. A grade company without a grade
// is no grade, as the file writes it.
TEST_F(BinderUndoTest, NumbersAtTheEndOf64BitsNeitherWrapNorStopTheLog)
{
    // In the second record the largest value added to itself wraps to exactly -2, so a plain
    // 64-bit sum would accept it. The third has two rows of 2^62 copies each: both are valid, but
    // together they make 2^63, one more than fits.
    put(R"({"version":1,"records":[)"
        R"({"id":"u1-9223372036854775807","b":"B","rows":[{"id":"x","add":1,"b":0,"a":1,"gco":"psa"}]},)"
        R"({"id":"u1-4","b":"B","rows":[{"add":9223372036854775807,"b":9223372036854775807,"a":-2}]},)"
        R"({"id":"u1-5","b":"B","rows":[{"id":"x","add":4611686018427387904,"b":0,"a":4611686018427387904},)"
        R"({"id":"y","add":4611686018427387904,"b":0,"a":4611686018427387904}]}]})");
    auto undo = openLog();
    test::run(undo->load());
    ASSERT_EQ(undo->records().size(), 2U) << log.join(u'\n').toStdString();
    EXPECT_FALSE(undo->records()[0]->rows[0].gco);
    EXPECT_FALSE(undo->records()[0]->rows[0].gr);
    EXPECT_EQ(undo->records()[1]->cards(), std::numeric_limits<qint64>::max());
    // Both rows started from 0, so every card counts as created and this sum meets the same limit
    // as `cards()`.
    EXPECT_EQ(undo->records()[1]->createdCards(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(binder_undo::undoRowTitle(*undo->records()[1]), u"9,223,372,036,854,775,807 cards → a binder"_s);
    // The id at the very end of the range is passed over, so the highest number that counts is 5
    // and the next is 6.
    EXPECT_EQ(test::run(undo->mintId(3)), u"u3-6"_s);
    const auto back = binder_undo::_parseLog(binder_undo::_logJson(undo->records()));
    ASSERT_EQ(back.size(), 2U);
    EXPECT_FALSE(back[0]->rows[0].gco);

    // The number before the last is followed by the last, which is then held, never wrapped.
    put(R"({"version":1,"records":[{"id":"u1-9223372036854775806","b":"B","rows":[{"id":"x","add":1,"b":0,"a":1}]}]})");
    // A second log is needed because the first has already loaded and would not see the new file.
    // There is no `load()` call here: `mintId` loads the log itself.
    auto near = openLog();
    EXPECT_EQ(test::run(near->mintId(3)), u"u3-9223372036854775807"_s);
    EXPECT_EQ(test::run(near->mintId(4)), u"u4-9223372036854775807"_s);
}

TEST_F(BinderUndoTest, AValueOfTheWrongKindSetsTheFileAside)
{
    // Unlike a broken rule, which drops one record, a value of the wrong JSON type rejects the
    // whole file. The first four have it inside a record or row, the next two in the outer
    // structure, and the last is cut off in the middle.
    const char *files[] = {
        R"({"records":[{"id":"u1-1","b":"B","rows":[{"add":"1","b":0,"a":1}]}]})",
        R"({"records":[{"id":"u1-1","b":"B","bn":3,"rows":[{"add":1,"b":0,"a":1}]}]})",
        R"({"records":[{"id":"u1-1","b":"B","rows":[{"n":false,"add":1,"b":0,"a":1}]}]})",
        R"({"records":[{"id":"u1-1","b":"B","at":"now","rows":[{"add":1,"b":0,"a":1}]}]})",
        R"({"records":{}})",
        R"([1])",
        R"({"records":[)",
    };
    for (const char *bytes : files) {
        log.clear();
        // Clears the copy set aside in the previous round, so the content check below can only see
        // this round's file.
        QFile::remove(file() + u".corrupt"_s);
        put(bytes);
        auto undo = openLog();
        test::run(undo->load());
        EXPECT_TRUE(undo->records().empty()) << bytes;
        EXPECT_EQ(log.filter(u"binder undo: LOAD FAILED, preserving file: "_s).size(), 1) << bytes;
        EXPECT_FALSE(QFileInfo::exists(file())) << bytes;
        // The damaged bytes must survive unchanged under the new name, since the log itself starts
        // empty.
        EXPECT_EQ(test::readAll(file() + u".corrupt"_s), QByteArray(bytes)) << bytes;
    }
    // A missing file is an empty log, not a failure.
    log.clear();
    // The last round renamed its file away, so there is nothing at the log's path now, only the
    // ".corrupt" copy beside it.
    auto fresh = openLog();
    test::run(fresh->load());
    EXPECT_TRUE(log.filter(u"LOAD FAILED"_s).isEmpty());
}

TEST_F(BinderUndoTest, TheLogKeepsTheNewestTenAndMarksUndone)
{
    auto undo = openLog();
    // One more filing than the log keeps: ids run from u100-1 to u110-11, and the eleventh pushes
    // out the first.
    for (int i = 0; i < 11; ++i) {
        UndoRecord record;
        record.id = test::run(undo->mintId(100 + i));
        record.b = u"B"_s;
        record.rows = {undoRow(u"x"_s, 1, 0)};
        ASSERT_TRUE(test::run(undo->add(record)));
    }
    ASSERT_EQ(undo->records().size(), 10U);
    EXPECT_EQ(undo->records().front()->id, u"u110-11"_s);
    EXPECT_EQ(undo->records().back()->id, u"u101-2"_s);
    EXPECT_TRUE(test::run(undo->markUndone(u"u105-6"_s)));
    EXPECT_FALSE(test::run(undo->markUndone(u"u100-1"_s)));  // pushed out

    // Read from disk by a new log, which shows that the undone mark was written and not only set
    // in memory. Newest first, u105-6 sits at index 5.
    auto reread = openLog();
    test::run(reread->load());
    ASSERT_EQ(reread->records().size(), 10U);
    EXPECT_EQ(reread->records().front()->id, u"u110-11"_s);
    EXPECT_TRUE(reread->records()[5]->undone);
    // The sequence goes on from 11 after a restart, even though the time given is earlier than
    // that of the filings on file.
    EXPECT_EQ(test::run(reread->mintId(1)), u"u1-12"_s);
}

TEST_F(BinderUndoTest, AFilingIsRecordedCheckedAndTakenBack)
{
    // Before the filing the binder held y: 2 copies worth 500; the filing added 1 x and 3 y.
    Binder binder(
        u"B"_s, u"Box"_s, BinderRows {binderRow(u"x"_s, 1), binderRow(u"y"_s, 5, 1400), binderRow(u"z"_s, 1)});
    const auto y = binder.entries()[1];
    // The map is keyed by the row object itself, so the entry has to be the one taken from this
    // binder, not an equal copy.
    binder_undo::ValuesBefore before {{y, YourValueRecord {10, 500, std::nullopt, false}}};
    // The two scans of y are combined into one row of 3, placed where y first appeared. "gone" has
    // no binder row and so gets no undo row.
    const QList<ScanEntry> filed {scanned(u"y"_s, 2), scanned(u"x"_s, 1), scanned(u"y"_s, 1), scanned(u"gone"_s, 1)};
    const auto record = binder_undo::undoRecordForFiling(1'700'000'000'000, false, filed, u"u1-1"_s, binder, before);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->rows.size(), 2U);
    EXPECT_EQ(record->rows[0].id, u"y"_s);
    EXPECT_EQ(record->rows[0].add, 3);
    // Worked back from the binder as it stands after the filing: 5 copies now, less the 3 filed,
    // leaves 2.
    EXPECT_EQ(record->rows[0].b, 2);
    EXPECT_EQ(record->rows[0].valueBefore->cents, 500);
    EXPECT_EQ(record->rows[1].b, 0);
    EXPECT_FALSE(record->rows[1].valueBefore);
    EXPECT_EQ(record->bn, u"Box"_s);

    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000).toLocalTime();
    EXPECT_TRUE(binder_undo::undoConfirmBody(*record, now)
                    .contains(u". 1 card this filing added for the first time goes away entirely; the rest drop back "
                              u"to the quantity they had. Undo only changes"_s));
    EXPECT_EQ(binder_undo::checkUndo(*record, &binder).verdict, UndoVerdict::ok);

    binder_undo::applyUndo(*record, binder);
    // What remains is y and z; z was not part of the filing and is not touched.
    EXPECT_EQ(binder.entries().size(), 2U);  // x, created by the filing, is gone
    EXPECT_EQ(y->qty(), 2);
    EXPECT_EQ(y->yourValueCents(), 500);
    EXPECT_EQ(y->yourValueAt(), 10);
    // The record's own `undone` flag is still false here. The verdict comes from the quantities,
    // which are back at what they were before, and so the text has to allow for both explanations.
    const UndoCheck after = binder_undo::checkUndo(*record, &binder);
    EXPECT_EQ(after.verdict, UndoVerdict::nothingToUndo);
    EXPECT_EQ(after.text,
        u"These cards aren't in Box — either this was already undone, or the filing never finished "
        u"saving. Nothing to take back."_s);

    // A row that holds fewer copies than were filed is left out.
    const auto none = binder_undo::undoRecordForFiling(1, false, {scanned(u"z"_s, 4)}, u"u1-2"_s, binder, {});
    EXPECT_FALSE(none);
    EXPECT_TRUE(log.contains(u"binder undo: skipping Card z — binder holds 1 after a filing of 4"_s));
}

TEST_F(BinderUndoTest, TheCheckExplainsWhyAFilingCannotBeTakenBack)
{
    // The binder has been renamed since the filing, yet the expected texts keep the record's own
    // name, Box.
    Binder binder(u"B"_s, u"Renamed"_s, BinderRows {binderRow(u"x"_s, 3), binderRow(u"y"_s, 2)});
    UndoRecord record;
    record.id = u"u1-1"_s;
    record.b = u"B"_s;
    record.bn = u"Box"_s;
    // The filing left x at 2 + 1 = 3 and y at 1 + 1 = 2. All rows at those counts means it can be
    // undone, all rows back at 2 and 1 means there is nothing to undo, and anything else counts as
    // changed.
    record.rows = {undoRow(u"x"_s, 1, 2), undoRow(u"y"_s, 1, 1)};
    struct Case {
        qint64 x, y;
        bool undone;
        UndoVerdict verdict;
        QString text;
    } cases[] = {
        {3, 2, false, UndoVerdict::ok, QString()},
        {2, 1, true, UndoVerdict::nothingToUndo, u"You already took this one back."_s},
        {4, 2, false, UndoVerdict::changed,
            u"Box has changed since. This filing left Card x at 3, and it's at 4 now — so taking back 1 could remove "
            u"a card you added another way. Nothing was changed."_s},
        {2, 2, true, UndoVerdict::changed,
            u"Box has changed since. This filing left Card x at 3, and it's at 2 now — so taking back 1 could remove "
            u"a card you added another way. Nothing was changed."_s},
    };
    // In the last case x is back at its old count while y is still at the filed one. Such a mix is
    // "changed" even with `undone` set, so the flag only affects the wording when the quantities
    // already say there is nothing to undo.
    for (const Case &c : cases) {
        binder.entries()[0]->_setQtyRaw(c.x);
        binder.entries()[1]->_setQtyRaw(c.y);
        record.undone = c.undone;
        const UndoCheck check = binder_undo::checkUndo(record, &binder);
        EXPECT_EQ(check.verdict, c.verdict) << c.x << " " << c.y;
        EXPECT_EQ(check.text, c.text) << c.x << " " << c.y;
    }
    // `undone` is still true from the last case, so a missing binder is also seen to come before
    // that flag.
    const UndoCheck gone = binder_undo::checkUndo(record, nullptr);
    EXPECT_EQ(gone.verdict, UndoVerdict::binderGone);
    EXPECT_EQ(gone.text, u"Box isn't on this PC any more, so there's nothing to take these cards out of."_s);
}

TEST_F(BinderUndoTest, TheTextsOfARecord)
{
    UndoRecord record;
    record.bn = u"Box"_s;
    // The row held 1 copy before, so nothing was created and the text speaks only of dropping
    // back.
    record.rows = {undoRow(u"x"_s, 1234, 1)};
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    EXPECT_EQ(binder_undo::undoRowTitle(record), u"1,234 cards → Box"_s);
    // `at` is still 0, which stands for no time; the confirmation below leaves out its clause
    // about when the filing was made.
    EXPECT_EQ(binder_undo::undoRowWhen(record, now), u"time not recorded"_s);
    EXPECT_EQ(binder_undo::undoConfirmBody(record, now),
        u"Takes 1,234 cards back out of Box. Each one drops back to the quantity it had before. Undo only changes the "
        u"binder on this PC. If you exported this pile or pushed it to Moxfield, that copy stays as it is."_s);
    // Same day as `now`, so only the time of day is shown.
    record.at = QDateTime(QDate(2026, 3, 10), QTime(9, 5)).toMSecsSinceEpoch();
    record.exp = true;
    // With 0 copies before, the one card is new to the binder, which selects the "go away
    // entirely" wording; `exp` selects the ending about the exported file.
    record.rows = {undoRow(u"x"_s, 1, 0)};
    EXPECT_EQ(binder_undo::undoRowTitle(record), u"1 card → Box"_s);
    EXPECT_EQ(binder_undo::undoRowWhen(record, now), u"Filed at 9:05 AM"_s);
    EXPECT_EQ(binder_undo::undoConfirmBody(record, now),
        u"Takes 1 card back out of Box — the filing you made at 9:05 AM. Every one of them was new to this binder, "
        u"so they go away entirely. These cards were also exported to a file before this filing — undo only "
        u"changes the binder on this PC, and it cannot reach a CSV or a Moxfield upload."_s);
}

// ---------------------------------------------------------------- kill -9 at every step

TEST(BinderUndoKill, AKillDuringALogWriteKeepsTheOldLogOrTheNew)
{
    const auto prepare = [](const QString &data) { QDir().mkpath(data + u"/carddata"_s); };
    test::TempDir full;
    prepare(full.path());
    // Step 0 stops nowhere, so this run goes to the end and tells how many steps there are to kill
    // at.
    const test::KilledRun whole = test::runKilledAt(QStringLiteral(BINDER_UNDO_KILL_CHILD), {full.path()}, 0);
    ASSERT_TRUE(whole.finished) << whole.errors.toStdString();
    // Two filings with two file steps each. A change in how the log is written shows up here
    // first, before the loop below relies on the count.
    ASSERT_EQ(whole.steps, 4) << whole.names.join(u", "_s).toStdString();

    bool adopted = false;
    for (int k = 1; k <= whole.steps; ++k) {
        test::TempDir here;
        prepare(here.path());
        const test::KilledRun run = test::runKilledAt(QStringLiteral(BINDER_UNDO_KILL_CHILD), {here.path()}, k);
        ASSERT_FALSE(run.finished) << k;
        const std::string at
            = (u"killed at step "_s + QString::number(k) + u": "_s + run.names.value(k - 1)).toStdString();
        const QString file = here.path() + u"/carddata/binder_undo.json"_s;
        // Looked at before the reload, so that it describes what the kill left behind and not what
        // loading makes of it.
        const bool orphan = !QFileInfo::exists(file) && QFileInfo::exists(file + u".tmp"_s);
        // Remembers whether any round hit this state; without the check after the loop, the orphan
        // case could silently stop being tested.
        adopted = adopted || orphan;
        const QString data = here.path();
        UndoLog reread([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(reread.load());
        EXPECT_FALSE(QFileInfo::exists(file + u".corrupt"_s)) << at;
        // Each write carries the whole log: what a reader finds is one of the logs written, whole.
        QStringList ids;
        for (const auto &r : reread.records())
            ids.append(r->id);
        EXPECT_TRUE(
            ids.isEmpty() || ids == QStringList {u"u100-1"_s} || ids == (QStringList {u"u101-2"_s, u"u100-1"_s}))
            << at << " " << ids.join(u' ').toStdString();
        // Only the first write can leave a ".tmp" with no log, so the log recovered from it must
        // hold exactly the first filing. An empty list, allowed above, would mean a finished write
        // was lost.
        if (orphan) {
            EXPECT_EQ(ids, QStringList {u"u100-1"_s}) << at;
        }
    }
    // A kill right before the first rename left a finished ".tmp" with no log beside it: adopted.
    EXPECT_TRUE(adopted);
}

}  // namespace
}  // namespace tandrel
