// Filing session rows into binders: the grouping by game, the texts around a filing, measuring a
// group against a binder, one filing's writes and their failures, and a kill at every write step.
#include "app/session/filing.h"

#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_store.h"
#include "app/session/binder_undo.h"
#include "app/session/scan_filing.h"
#include "app/session/session_journal.h"
#include "app/stream/rips/stream_rip_control.h"
#include "tests/support/filing_kill_check.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace session_store;

// The id is whatever follows the last colon, so "mtg:m2" gives "m2" and a bare "m0" stays "m0".
// The whole key still goes into the result, because the grouping tells games apart by it. Without
// a usd argument the row has no price entry at all, which is not the same as a price of zero.
ScanEntry scanned(const QString &key, int qty = 1, std::optional<double> usd = std::nullopt)
{
    const QString id = key.section(u':', -1);
    ScanEntry e(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, key, std::nullopt, std::nullopt));
    e.qty = qty;
    if (usd)
        e.prices.insert(u"usd"_s, usd);
    return e;
}

// Keeps the order of the rows, so comparing the lists checks the sequence as well as the
// membership.
QStringList idsOf(const QList<ScanEntry> &rows)
{
    QStringList ids;
    for (const ScanEntry &r : rows)
        ids << r.result.id();
    return ids;
}

// A group's place comes from its oldest row. The mtg group holds the newest card, m2, yet stands
// second because m0 is older than p1; only l1 is older still, so lorcana leads.
TEST(FilingGroups, GamesOldestFirstSlabsLastRowsNewestFirst)
{
    // The session, newest first.
    const QList<ScanEntry> rows {
        scanned(u"mtg:m2"_s), scanned(u"slab:s1"_s), scanned(u"pkm:p1"_s), scanned(u"m0"_s), scanned(u"lorcana:l1"_s)};
    const QList<SessionGameGroup> groups = groupSessionByGame(rows);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].game, u"lorcana"_s);
    EXPECT_EQ(groups[1].game, u"mtg"_s);
    // The key "m0" has no game prefix and still lands with the Magic cards. Inside the group the
    // session's newest-first order is kept.
    EXPECT_EQ(idsOf(groups[1].rows), (QStringList {u"m2"_s, u"m0"_s}));
    EXPECT_EQ(groups[2].game, u"pkm"_s);
    EXPECT_EQ(groups[3].game, u"slab"_s);
    EXPECT_TRUE(groupSessionByGame({}).isEmpty());
}

// The wording turns on whether the group covers the whole session. The group's size is the sum of
// its quantities, not its number of rows.
TEST(FilingTexts, Headlines)
{
    // Two rows but 2 + 3 = 5 cards. Against a session of 12 that reads "Of the 12 cards", against
    // a session of 5 it reads "The last 5 cards".
    const SessionGameGroup five {u"mtg"_s, {scanned(u"mtg:a"_s, 2), scanned(u"mtg:b"_s, 3)}};
    const SessionGameGroup one {u"pkm"_s, {scanned(u"pkm:a"_s)}};
    // Slabs have wording of their own: the label passed in is "Slab", but the sentence must say
    // "graded slab" or "graded slabs".
    const SessionGameGroup slab {u"slab"_s, {scanned(u"slab:a"_s)}};
    const SessionGameGroup slabs {u"slab"_s, {scanned(u"slab:a"_s, 2)}};
    const struct {
        qint64 session;
        const SessionGameGroup *group;
        QString label;
        QString want;
    } cases[] = {
        {12, &five, u"Magic"_s, u"Of the 12 cards in this session, 5 are Magic."_s},
        {5, &five, u"Magic"_s, u"The last 5 cards are Magic."_s},
        {1, &one, u"Pokémon"_s, u"The last 1 card is Pokémon."_s},
        {3, &one, u"Pokémon"_s, u"Of the 3 cards in this session, 1 is Pokémon."_s},
        {4, &slab, u"Slab"_s, u"Of the 4 cards in this session, 1 is a graded slab."_s},
        {2, &slabs, u"Slab"_s, u"The last 2 cards are graded slabs."_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(groupHeadline(c.session, *c.group, c.label), c.want);
}

// pileBody takes the cards that went in, then the cards in the group. The difference between them
// is what the binder already held.
TEST(FilingTexts, PileTrashAndClosingLines)
{
    EXPECT_EQ(pileTitle(u"Box"_s), u"Saved to Box."_s);
    EXPECT_EQ(pileBody(1, 1, u"Box"_s),
        u"1 card went in — and it's still in your pile, so you can export it or bind it "
        u"somewhere else too. Only Clear deletes."_s);
    EXPECT_EQ(pileBody(3, 3, u"Box"_s),
        u"3 cards went in — and they're still in your pile, so you can export them or "
        u"bind them somewhere else too. Only Clear deletes."_s);
    // 3 in the group less 2 that went in leaves 1, so the verb is "was"; the next case leaves 4 -
    // 1 = 3 and needs "were".
    EXPECT_EQ(pileBody(2, 3, u"Box"_s),
        u"2 cards went in; the other 1 was already in Box. All 3 are still in your "
        u"pile, so you can export them or bind them somewhere else too. Only Clear deletes."_s);
    // Takes the part after the semicolon and cuts it at 36 characters, since only the count and
    // the plural verb differ from the case above.
    EXPECT_EQ(pileBody(1, 4, u"Box"_s).section(u';', 1, 1).left(36), u" the other 3 were already in Box. Al"_s);

    // The amount is price times quantity: 2 x $1.25 = $2.50. Row b has no price, so it adds
    // nothing to the sum but still counts as the third card.
    const SessionGameGroup three {u"pkm"_s, {scanned(u"pkm:a"_s, 2, 1.25), scanned(u"pkm:b"_s, 1)}};
    EXPECT_EQ(trashTitle(three, u"Pokémon"_s), u"Trash the Pokémon cards?"_s);
    // The title depends on the game alone, so an empty group is enough here.
    EXPECT_EQ(trashTitle(SessionGameGroup {u"slab"_s, {}}, u"Slab"_s), u"Trash the graded slabs?"_s);
    EXPECT_EQ(trashBody(three), u"3 cards ($2.50) will be removed. Nothing is exported and this can't be undone."_s);
}

// The question has two forms: with nothing fresh the whole group would be repeated, otherwise only
// part of it. Singular and plural are chosen separately for the cards already in the binder and
// for the new ones.
TEST(FilingTexts, DuplicateQuestion)
{
    // The filing at 16:05 falls on the same day as now, so the texts give only the time, "4:05
    // PM".
    const QDateTime now(QDate(2026, 5, 20), QTime(18, 0));
    const qint64 at405 = QDateTime(QDate(2026, 5, 20), QTime(16, 5)).toMSecsSinceEpoch();
    // The counts are set by hand and are independent of the row lists. The already list gets one
    // row in each case, while the fresh list stays empty when the fresh count is zero, so that
    // list and count agree on whether anything is new.
    const auto split = [](qint64 already, qint64 fresh, std::optional<qint64> last, bool mixed) {
        GroupFileSplit s;
        s.alreadyCards = already;
        s.freshCards = fresh;
        s.already.append(scanned(u"mtg:a"_s));
        if (fresh > 0)
            s.fresh.append(scanned(u"mtg:b"_s));
        s.lastFiledAt = last;
        s.mixedTimes = mixed;
        return s;
    };
    // Without a last filing time the body says "this session" instead of a clock time. Mixed times
    // turn "you filed" into "you last filed". The "Add all 3" label is the sum of both counts, 1 +
    // 2 or 2 + 1.
    const struct {
        GroupFileSplit split;
        QString title;
        QString addAll;
        QString body;
    } cases[] = {
        {split(3, 0, at405, true), u"Add them again?"_s, u"Add again"_s,
            u"These 3 cards are already in Box — you last filed them there at 4:05 PM. Adding them again stacks the quantities."_s},
        {split(1, 0, std::nullopt, false), u"Add them again?"_s, u"Add again"_s,
            u"This card is already in Box — you filed it there this session. Adding it again stacks the quantity."_s},
        {split(1, 2, at405, false), u"Some are already in there"_s, u"Add all 3"_s,
            u"1 of these cards is already in Box — you filed it there at 4:05 PM. Adding the whole group stacks that "
            u"one. "
            u"The other 2 aren't in Box from this session."_s},
        {split(2, 1, at405, false), u"Some are already in there"_s, u"Add all 3"_s,
            u"2 of these cards are already in Box — you filed them there at 4:05 PM. Adding the whole group stacks "
            u"those 2. "
            u"The other one isn't in Box from this session."_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(duplicateFilingTitle(c.split), c.title);
        EXPECT_EQ(duplicateFilingAddAllLabel(c.split), c.addAll);
        EXPECT_EQ(duplicateFilingBody(c.split, u"Box"_s, now), c.body);
    }
    // A single new card gets the word "one" after "new"; larger counts end at "new".
    EXPECT_EQ(duplicateFilingOnlyNewLabel(split(1, 1, {}, false)), u"Add only the 1 new one"_s);
    EXPECT_EQ(duplicateFilingOnlyNewLabel(split(1, 4, {}, false)), u"Add only the 4 new"_s);
}

// Runs the real journal, binder store and undo log against one temporary folder, so the tests can
// check memory and files together. Each test starts with a saved, empty Magic binder named Box,
// and a time that moves only when the test changes it.
class FilingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::captureLog(log);
        const QString data = dir.path();
        // Captures the path by value, so the coroutine does not depend on a local of SetUp when
        // the journal, store or undo log calls it later.
        const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        // The lambda reads the member at each call, so a test that changes now also changes the
        // stamps of later marks.
        journal = std::make_unique<SessionJournal>(folder, [this]() { return now; });
        store = std::make_unique<BinderStore>(folder);
        undo = std::make_unique<UndoLog>(folder);
        test::run(store->load());
        binder = store->create(u"Box"_s, u"mtg"_s);
        // The binder is on disk before a test begins, so a filing that fails later has a saved
        // state to be compared with. A failed save here ends the test at once.
        ASSERT_TRUE(test::run(store->save()));
    }
    void TearDown() override
    {
        // The captured log is printed only for a failed test, before the capture is stopped.
        if (HasFailure())
            std::fprintf(stderr, "log:\n%s\n", qPrintable(log.join(u'\n')));
        // The append hook and the current file layer are static state shared by the whole process.
        // Clearing them here covers a test that an ASSERT ended before its own reset, which would
        // otherwise pass its failures on to the next test.
        SessionJournal::setAppendHook({});
        binders::FileLayer::setCurrent(nullptr);
        test::stopCapturingLog();
    }
    // Rows journaled as session rows, as the page's commit does.
    QList<ScanEntry> commit(QList<ScanEntry> rows)
    {
        for (const ScanEntry &r : rows)
            journal->noteAdd(r);
        // Waits until the add lines are through, so that a hook set by the test afterwards meets
        // the filing's lines and not these.
        test::run(journal->drained());
        return rows;
    }
    // Makes a new context for each call but always files into the fixture's binder, so repeated
    // calls stack onto the same rows.
    FilingResult file(const SessionGameGroup &group)
    {
        return test::run(fileGroupNow(
            FilingContext {journal.get(), store.get(), undo.get(), {}, [this] { return now; }}, group, binder));
    }
    // The key under which the journal marks a row as filed to Box; exports use plain names such as
    // "csv" instead.
    QString dest() const { return SessionJournal::binderDest(binder->id()); }
    // Binder rows as "id x qty @ cents".
    QStringList rowsOf(Binder &b) const
    {
        QStringList out;
        // A row without a Your Value shows -1, so one copy of b reads "b x1 @-1".
        for (const auto &e : b.entries())
            out << e->card().id() + u" x"_s + QString::number(e->qty()) + u" @"_s
                    + QString::number(e->yourValueCents().value_or(-1));
        return out;
    }

    QStringList log;
    // Members are destroyed in reverse order, so the folder declared here outlives the journal,
    // store and undo log that work in it.
    test::TempDir dir;
    // Starts at 9:30 local time. The journal and the filing contexts read it through lambdas
    // instead of copying it.
    qint64 now = QDateTime(QDate(2026, 5, 20), QTime(9, 30)).toMSecsSinceEpoch();
    std::unique_ptr<SessionJournal> journal;
    std::unique_ptr<BinderStore> store;
    std::unique_ptr<UndoLog> undo;
    std::shared_ptr<Binder> binder;
};

TEST_F(FilingTest, FilingReachesDiskMarksRowsAndSkipsRefusedRows)
{
    // Two copies of a and one of b: 3 cards in 2 rows. The card counts below expect 3, the row
    // counts 2.
    const auto rows = commit({scanned(u"mtg:a"_s, 2, 1.0), scanned(u"mtg:b"_s)});
    const FilingResult done = file(SessionGameGroup {u"mtg"_s, rows});
    EXPECT_EQ(done.state, FilingState::filed);
    EXPECT_EQ(done.cards, 3);
    EXPECT_TRUE(journal->filedTo(rows[0]).contains(dest()));
    // The mark carries the fixture's time, which shows that the filing stamps through the clock it
    // was given.
    EXPECT_EQ(journal->filedAt(rows[1], dest()), now);
    ASSERT_EQ(undo->records().size(), 1u);
    EXPECT_EQ(undo->records().front()->cards(), 3);
    // Looks in the file itself, because the marks checked above could be right in memory alone.
    EXPECT_TRUE(test::readAll(dir.path() + u"/carddata/session_journal.jsonl"_s).contains("\"op\":\"filed\""));

    // A fresh store reads the rows from the saved binder file.
    BinderStore reread([data = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(reread.load());
    ASSERT_EQ(reread.binders().size(), 1u);
    EXPECT_EQ(rowsOf(*reread.binders().front()).size(), 2);

    // A row of another game is logged and skipped; the rest goes in.
    const SessionGameGroup other {u"pkm"_s, commit({scanned(u"pkm:p"_s)})};
    // A Pokémon row offered to a Magic binder counts as zero cards moved. The refusal is not an
    // error, it is only visible in the log line and in the unchanged row count.
    EXPECT_EQ(routeGroupToBinder(other, *binder, nullptr), 0);
    EXPECT_TRUE(log.contains(u"session: Box (mtg) refused Card p [pkm]"_s)) << log.join(u'\n').toStdString();
    EXPECT_EQ(rowsOf(*binder).size(), 2);
}

// Follows one group through three states: all of it in the binder, one copy missing, and complete
// again after a second filing at a later time.
TEST_F(FilingTest, SplitCountsOnlyCopiesStillInTheBinder)
{
    auto rows = commit({scanned(u"mtg:a"_s, 2), scanned(u"mtg:b"_s)});
    const SessionGameGroup group {u"mtg"_s, rows};
    ASSERT_EQ(file(group).state, FilingState::filed);

    // Both rows were filed in one go, so they share one time: 2 + 1 = 3 cards already there and no
    // mixed times.
    GroupFileSplit again = splitGroupForBinder(group, *binder, *journal);
    EXPECT_FALSE(again.anyFresh());
    EXPECT_EQ(again.alreadyCards, 3);
    EXPECT_EQ(again.lastFiledAt, now);
    EXPECT_FALSE(again.mixedTimes);

    // One of the two copies of a leaves the binder: it stands in both lists.
    binder->entries().front()->setQty(1);
    // The group wants 2 of a and 1 of b, the binder now holds 1 of each. That makes 1 + 1 = 2
    // cards already there and 2 - 1 = 1 fresh copy of a.
    const GroupFileSplit split = splitGroupForBinder(group, *binder, *journal);
    EXPECT_EQ(idsOf(split.already), (QStringList {u"a"_s, u"b"_s}));
    EXPECT_EQ(idsOf(split.fresh), QStringList {u"a"_s});
    EXPECT_EQ(split.alreadyCards, 2);
    EXPECT_EQ(split.freshCards, 1);

    // Only the new copies go in, under the same row, which stays marked.
    const SessionGameGroup onlyNew = groupForFiling(group, split, true);
    ASSERT_EQ(onlyNew.rows.size(), 1);
    EXPECT_EQ(onlyNew.rows[0].seq, rows[0].seq);
    EXPECT_EQ(onlyNew.rows[0].qty, 1);
    // Six hours on, from 9:30 to 15:30, so that the second filing leaves a different time on row a
    // than on row b.
    now += 6 * 3600 * 1000;
    ASSERT_EQ(file(onlyNew).state, FilingState::filed);
    // The new copy stacks onto the existing row, 1 + 1 = 2, instead of making a second row for a.
    EXPECT_EQ(rowsOf(*binder), (QStringList {u"a x2 @-1"_s, u"b x1 @-1"_s}));
    // The newest undo record is at the front and covers just the one card added now, not the three
    // from the first filing.
    EXPECT_EQ(undo->records().front()->cards(), 1);
    const GroupFileSplit mixed = splitGroupForBinder(group, *binder, *journal);
    EXPECT_FALSE(mixed.anyFresh());
    // Row a now carries 15:30 and row b still 9:30. The later one is reported, and the difference
    // sets mixedTimes.
    EXPECT_EQ(mixed.lastFiledAt, now);
    EXPECT_TRUE(mixed.mixedTimes);
    // With false the whole group comes back even though nothing in it is fresh; this is the "add
    // again" answer.
    EXPECT_EQ(groupForFiling(group, mixed, false).rows.size(), 2);
}

// Breaks the filing at its two write stages in turn, first the journal line and then the binder
// file. In both cases the binder in memory must return to what it was, including the row the
// filing would have stacked onto.
TEST_F(FilingTest, AFailedJournalLineOrSaveLeavesTheBinderAsItWas)
{
    // A row from before, with its own Your Value, that the filing stacks onto.
    BinderEntryInit init;
    // The row starts as "a x2 @500". Filing 3 more copies would make it 5, so a rollback that only
    // removed new rows would leave a wrong quantity here.
    init.qty = 2;
    init.yourValueCents = 500;
    init.yourValueAt = 1;
    init.yourValueOwn = true;
    binder->add(std::make_shared<BinderEntry>(scanned(u"mtg:a"_s).result, u"mtg"_s, std::nullopt, init));
    ASSERT_TRUE(test::run(store->save()));
    const QStringList before = rowsOf(*binder);
    // Taken before the filings, as rowsOf shows only the cents and not the time or the own flag.
    const YourValueRecord value = binder->entries().front()->yourValueRecord();

    const auto rows = commit({scanned(u"mtg:a"_s, 3), scanned(u"mtg:b"_s)});
    const SessionGameGroup group {u"mtg"_s, rows};

    // Refuses each journal line. The filing has to stop at this point, before the binder file is
    // written, and report notJournaled.
    SessionJournal::setAppendHook([](const QString &) { return false; });
    EXPECT_EQ(file(group).state, FilingState::notJournaled);
    SessionJournal::setAppendHook({});
    EXPECT_TRUE(log.contains(u"session: Box filing abandoned — the journal fingerprint could not be written"_s));

    binders::FileLayer layer;
    // Lets the other file steps pass and refuses those whose name starts with "rename". The
    // journal line therefore succeeds and the failure belongs to the save, which is why the state
    // is notSaved this time.
    layer.setStepHook([](const QString &step) { return !step.startsWith(u"rename"_s); });
    binders::FileLayer::setCurrent(&layer);
    EXPECT_EQ(file(group).state, FilingState::notSaved);
    binders::FileLayer::setCurrent(nullptr);

    // Neither failure changed a row, a quantity or a Your Value, recorded an undo or marked a row.
    EXPECT_EQ(rowsOf(*binder), before);
    const YourValueRecord after = binder->entries().front()->yourValueRecord();
    EXPECT_EQ(after.cents, value.cents);
    EXPECT_EQ(after.at, value.at);
    EXPECT_EQ(after.own, value.own);
    EXPECT_EQ(undo->records().size(), 1u) << "only the saved-less filing reached the log";
    for (const ScanEntry &r : rows)
        EXPECT_TRUE(journal->filedTo(r).isEmpty());
}

// A filed line that is never answered would take the rows out of the session on the next start.
// When the kept line cannot be written, keepPile therefore returns false and has the journal
// compacted.
TEST_F(FilingTest, KeepPileCompactsWhenTheKeptLineFails)
{
    const auto rows = commit({scanned(u"mtg:a"_s)});
    ASSERT_EQ(file(SessionGameGroup {u"mtg"_s, rows}).state, FilingState::filed);
    // Set only after the filing, so the filed line is already in the file and just the kept line
    // is refused.
    SessionJournal::setAppendHook([](const QString &) { return false; });
    EXPECT_FALSE(test::run(keepPile(*journal, rows, rows, 1)));
    // The compaction runs on after keepPile has returned, so the file is read only once the
    // journal has drained. The hook is still set here: it refuses appended lines but does not hold
    // back the compaction.
    test::run(journal->drained());
    SessionJournal::setAppendHook({});
    EXPECT_TRUE(log.contains(u"session journal: kept marker did not land — compacting instead, so the filing "
                             u"fingerprint cannot outlive the answer to it"_s));
    // The compaction carries the row with its mark and no "filed" line.
    const QByteArray text = test::readAll(dir.path() + u"/carddata/session_journal.jsonl"_s);
    EXPECT_FALSE(text.contains("\"op\":\"filed\"")) << text.toStdString();
}

// addRowsToBinder does the filing and answers the pile question in one call, and it also supplies
// the toast.
TEST_F(FilingTest, OneRowFromTheRowSheet)
{
    const auto rows = commit({scanned(u"mtg:a"_s, 2)});
    const SessionGameGroup group {u"mtg"_s, rows};
    const RowFilingResult done
        = test::run(addRowsToBinder(FilingContext {journal.get(), store.get(), undo.get(), {}, [this] { return now; }},
            group, binder, true, rows, 1));
    EXPECT_EQ(done.state, FilingState::filed);
    EXPECT_EQ(done.toast, u"Card a added to Box"_s);
    EXPECT_TRUE(log.contains(u"add to binder: Card a filed to Box"_s));
    // fileGroupNow leaves this line to a separate keepPile call. Here it must already be there, or
    // the row would vanish from the pile at the next start.
    EXPECT_TRUE(test::readAll(dir.path() + u"/carddata/session_journal.jsonl"_s).contains("\"op\":\"kept\""));

    // A refused line takes the row back and drops the binder it left empty.
    const auto other = store->create(u"Fresh"_s, u"mtg"_s);
    SessionJournal::setAppendHook([](const QString &) { return false; });
    // The same row, already filed to Box, is offered to a second binder. The refused line comes
    // before any save, so both the row and the new binder have to be undone in memory.
    const RowFilingResult refused = test::run(
        addRowsToBinder(FilingContext {journal.get(), store.get(), undo.get(), {}, {}}, group, other, true, rows, 1));
    EXPECT_EQ(refused.state, FilingState::notJournaled);
    EXPECT_EQ(refused.toast, u"Couldn't save to Fresh — nothing was filed"_s);
    EXPECT_TRUE(log.contains(u"add to binder: Fresh not filed — the journal fingerprint could not be written"_s));
    // Only Box is left.
    EXPECT_EQ(store->binders().size(), 1u);
}

// A rip spreads its rows over new binders by game. Cost, sale prices and slabs each have to end up
// in the right one of them.
TEST_F(FilingTest, RipMakesOneBinderPerGameAndStopsAtAFailedPass)
{
    RipFilingArgs args;
    args.rows
        = commit({scanned(u"mtg:m1"_s), scanned(u"lorcana:l1"_s, 2), scanned(u"mtg:m2"_s), scanned(u"slab:s1"_s)});
    // A name of blanks counts as no name, so one is built from the date and time: 14 December
    // 2026, 5:44 gives "rip-2026-12-14-0544". The game is added in brackets because there are two
    // binders.
    args.name = stream_rip_control::ripBinderName(u"  "_s, QDateTime(QDate(2026, 12, 14), QTime(5, 44)));
    args.cost = 20.0;
    // Sale prices are keyed by the row's seq, since the rows move into different binders.
    args.sold.insert(args.rows[0].seq, {3.5});
    args.sessionCopy = args.rows;
    const FilingContext context {journal.get(), store.get(), undo.get(), {}, {}};
    const RipFilingResult done = test::run(fileRipToBinders(context, args));
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(done.binders, (QStringList {u"rip-2026-12-14-0544 (Magic)"_s, u"rip-2026-12-14-0544 (Lorcana)"_s}));
    // Quantities are summed over all four rows: 1 + 2 + 1 + 1 = 5 cards.
    EXPECT_EQ(done.toast, u"Rip saved: 5 cards in 2 binders"_s);
    EXPECT_EQ(done.coach, u"Rip saved to 2 binders"_s);
    ASSERT_EQ(store->binders().size(), 3u);
    // Index 0 is Box from SetUp, so the rip's binders start at 1.
    const auto &magic = store->binders()[1];
    const auto &lorcana = store->binders()[2];
    // The cost goes whole to the first binder and is left unset on the second, so it is not
    // counted twice.
    EXPECT_EQ(magic->cost(), 20.0);
    EXPECT_FALSE(lorcana->cost().has_value());
    // m1, m2 and the slab s1.
    EXPECT_EQ(magic->cardCount(), 3) << "the slab goes with the first binder";
    EXPECT_EQ(lorcana->cardCount(), 2);
    EXPECT_EQ(binderRowOf(*magic, args.rows[0])->sold(), QList<double> {3.5});
    EXPECT_TRUE(journal->filedTo(args.rows[1]).contains(SessionJournal::binderDest(lorcana->id())));
    // The context does have an undo log, but a rip's filing adds no record to it.
    EXPECT_TRUE(undo->records().empty());

    // Only slabs: one binder of the scanner's game; a refused line removes it and says so.
    RipFilingArgs slabs;
    slabs.rows = commit({scanned(u"slab:s2"_s)});
    slabs.name = u"Sale"_s;
    slabs.what = u"Singles"_s;
    // Slabs alone name no game for a binder, so the scanner's current game decides.
    slabs.currentGame = u"pkm"_s;
    const RipFilingResult one = test::run(fileRipToBinders(context, slabs));
    EXPECT_EQ(one.toast, u"Singles saved: 1 card in Sale"_s);
    EXPECT_EQ(store->binders().back()->game(), u"pkm"_s);
    // The same rows are filed again under the same name. The pass makes a binder before its
    // journal line is refused, and that binder must go again without touching the "Sale" saved
    // just before.
    SessionJournal::setAppendHook([](const QString &) { return false; });
    const RipFilingResult refused = test::run(fileRipToBinders(context, slabs));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.toast, u"Couldn't save to Sale — the cards are still in the session"_s);
    // The "what" text serves twice, as "Singles" in the toast and in lower case as the log prefix.
    EXPECT_TRUE(log.contains(u"singles: Sale not filed — the journal fingerprint could not be written"_s));
    // Box, Magic, Lorcana and the first Sale.
    EXPECT_EQ(store->binders().size(), 4u);
}

// Binder marks are turned into names through the store, and an export is added without naming its
// format.
TEST_F(FilingTest, FiledLineNamesBindersAndExports)
{
    const auto rows = commit({scanned(u"mtg:a"_s), scanned(u"mtg:b"_s), scanned(u"mtg:c"_s)});
    journal->markFiled({rows[0], rows[1]}, dest());
    journal->markFiled({rows[0], rows[2]}, u"csv"_s);
    // No binder in the store has this id, as after a deletion, so the line can only say "a
    // binder".
    journal->markFiled({rows[1]}, SessionJournal::binderDest(u"gone"_s));
    const ScanFiling filing(dir.path(), journal.get(), [this] { return store->binders(); });
    // "exported" is in lower case after another part and capitalised when it stands alone, as for
    // the third row.
    EXPECT_EQ(filing.filedLine(rows[0]), u"Filed to Box  ·  exported"_s);
    EXPECT_EQ(filing.filedLine(rows[1]), u"Filed to Box  ·  Filed to a binder"_s);
    EXPECT_EQ(filing.filedLine(rows[2]), u"Exported"_s);
    // A row without marks gives no line at all, not an empty string.
    EXPECT_EQ(filing.filedLine(scanned(u"mtg:d"_s)), std::nullopt);
}

// Killed before each write step of two filings (the first kept, the second unanswered), then
// reopened: no card is lost or filed twice, a row back in the session is marked exactly when the
// binder holds it, and an unanswered filing that reached the binder is not back in the session.
TEST(FilingKill, EveryStepReconciles)
{
    const auto prepare = [](const QString &data) { QDir().mkpath(data + u"/carddata"_s); };
    // Collects the step names over the whole sweep. The check at the end uses them to prove that
    // the kills really reached the writes of interest.
    QStringList kinds;
    test::sweepKills({QStringLiteral(FILING_KILL_CHILD), 1, true, prepare}, [&kinds](const test::KillPoint &point) {
        const std::string &at = point.at;
        if (!point.whole)
            kinds << point.step();
        // The checks below ask only about the cards in this set, as a kill during the adds leaves
        // fewer than four.
        const QSet<QString> committed = test::cardsAdded(point, false);

        const QString data = point.folder;
        const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        BinderStore store(folder);
        SessionJournal journal(folder);
        const QList<ScanEntry> rows = test::run(journal.restore(store));
        test::run(store.load());
        // Copies of each card summed over all binders, so a card filed into two rows would show as
        // 2.
        QHash<QString, qint64> held;
        QString dest;
        for (const auto &b : store.binders()) {
            // The child files into a single binder, so one destination is enough for the mark
            // check.
            dest = SessionJournal::binderDest(b->id());
            for (const auto &e : b->entries())
                held[e->card().id()] += e->qty();
        }
        QHash<QString, const ScanEntry *> inSession;
        for (const ScanEntry &r : rows)
            inSession.insert(r.result.id(), &r);
        for (const QString &id : committed) {
            EXPECT_LE(held.value(id), 1) << at << " filed twice: " << id.toStdString();
            // Being in both places is allowed, since the kept pile stays in the session after its
            // filing. Being in neither means the card was lost.
            EXPECT_TRUE(held.value(id) == 1 || inSession.contains(id)) << at << " lost: " << id.toStdString();
            if (const ScanEntry *r = inSession.value(id)) {
                // Compares both ways: a mark without the card in the binder fails, and so does a
                // card in the binder whose session row has no mark.
                EXPECT_EQ(journal.filedTo(*r).contains(dest), held.value(id) == 1)
                    << at << " mark of " << id.toStdString();
                // c3 and c4 belong to the second filing, whose pile question the child never
                // answers. They may return to the session only if the binder did not get them.
                if (id == u"c3"_s || id == u"c4"_s) {
                    EXPECT_EQ(held.value(id), 0)
                        << at << " unanswered filing back in the session: " << id.toStdString();
                }
            }
        }
        if (point.whole) {
            // The uninterrupted run: all four cards were added, c1 and c2 stay as the kept pile,
            // and c3 and c4 have left the session.
            EXPECT_EQ(committed.size(), 4);
            EXPECT_EQ(rows.size(), 2) << "the kept pile stays";
        }
    });
    // Without this, a sweep that never stopped at a filed, kept or undo write would pass with
    // nothing tested.
    const QString joined = kinds.join(u'\n');
    EXPECT_TRUE(joined.contains(u"filed c1"_s) && joined.contains(u"kept c1"_s) && joined.contains(u"binder_undo"_s))
        << joined.toStdString();
}

// A stream rip's filing killed before each write step, then reopened: every committed row is still in
// the session, no row is in a binder twice, and a row is marked filed exactly when its binder holds it.
TEST(FilingKill, ARipsFilingLosesAndDoublesNothing)
{
    test::sweepFilingKills(QStringLiteral(RIP_FILING_KILL_CHILD), 2);
}

}  // namespace
}  // namespace tandrel
