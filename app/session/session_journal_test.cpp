// The session journal: the lines each note writes, its queue and failures, compaction, and the replay
// of damaged, filed and kept journals at start.
#include "app/session/session_journal.h"

#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/platform/core/completion.h"
#include "tests/support/event_pump.h"
#include "tests/support/full_disk.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// A fixed start for the fixture's clock, so whole journal lines with their "at" times can be
// compared as text. Tests add a few milliseconds to `now` to tell later notes from earlier ones.
constexpr qint64 kNow = 1'700'000'000'000;

// Set, number and language are the same for all these cards, so two of them differ in id, name and
// mark alone. The id is also the tail of the matched key: id "a" gives "mtg:a".
CardResult cardOf(const QString &id, const QString &name, const QString &mark = {})
{
    return CardResult(name, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"mtg:"_s + id, std::nullopt, std::nullopt,
        CardResult::defaultFinishes(), u"en"_s, mark);
}

// Copies of the returned row still count as the same row to a journal, even after a change of
// quantity: the tests pass rows in lists by value and find their keys again. Two calls with one id
// give two rows, each with a key of its own.
ScanEntry scanned(const QString &id, int qty = 1, const QString &mark = {})
{
    ScanEntry e(cardOf(id, u"Card "_s + id, mark));
    e.qty = qty;
    return e;
}

// The quantity comes from the caller and not from the row, so a binder can hold more or fewer
// copies than the session row. The mark needs no field here because it travels inside
// `row.result`.
std::shared_ptr<BinderEntry> binderRow(const ScanEntry &row, qint64 qty)
{
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1;
    init.finish = row.finish;
    init.grade = row.grade;
    init.gradeCo = row.gradeCompany;
    return std::make_shared<BinderEntry>(row.result, u"mtg"_s, std::nullopt, init);
}

// A line as the tests compare it: the row's JSON ("e") stands as its card name.
QString shape(Json line)
{
    // The test for "e" comes first because indexing a missing key of a non-const JSON object
    // inserts a null; an "rm" or "pack" line would then gain an "e" it never had.
    if (line.contains("e"))
        line["e"] = line["e"]["card"]["name"];
    // The ordered JSON type keeps keys as they stood in the file and dump() adds no spaces, so
    // comparing these strings also checks the order of the keys.
    return QString::fromStdString(line.dump());
}

// Gives each test its own folder, captured log and settable clock. A restart of the app is played
// by opening another journal on the same folder: nothing carries over in memory, so what the
// second one knows came from the file.
class SessionJournalTest : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(log); }
    void TearDown() override
    {
        // The log is printed for a failed test alone, since the reason a journal task failed is
        // often found there and not in the value the test compared.
        if (HasFailure())
            std::fprintf(stderr, "log:\n%s\n", qPrintable(log.join(u'\n')));
        // The hook belongs to the class, not to one journal, so it outlives the test that set it.
        // Left in place, it would run in the next test with a reference to a local counter that is
        // gone.
        SessionJournal::setAppendHook({});
        test::stopCapturingLog();
        // A note's own wait for its line is resumed from the loop; a last wait that found the queue
        // already run never turns the loop, so these are delivered here rather than left queued at exit.
        test::pumpEvents();
    }

    // The clock lambda reads `now` through the fixture at each call, so moving `now` affects
    // journals that are already open. The folder is captured by value instead, as a plain string.
    std::unique_ptr<SessionJournal> openJournal()
    {
        const QString data = dir.path();
        return std::make_unique<SessionJournal>(
            [data]() -> QCoro::Task<std::optional<QString>> { co_return data; }, [this]() { return now; });
    }
    // Shares the journal's data folder, which lets a restore compare the "filed" lines with the
    // binders saved there.
    std::unique_ptr<BinderStore> openStore()
    {
        const QString data = dir.path();
        return std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    }
    // The tests add ".tmp" to this path for a compaction's unfinished file and ".corrupt" for the
    // copy kept of a damaged journal.
    QString file() const { return dir.path() + u"/carddata/session_journal.jsonl"_s; }
    // A failed ASSERT returns from this helper and not from the calling test, which goes on with
    // the failure already recorded.
    void put(const QByteArray &bytes)
    {
        // The folder has to be made here because tests call this before any journal has written to
        // it.
        QDir().mkpath(dir.path() + u"/carddata"_s);
        ASSERT_TRUE(test::writeAll(file(), bytes));
    }
    // Json::parse throws on a broken line, so reading the file this way also checks that each line
    // is whole JSON. Tests with torn files read the raw bytes or use addsIn() instead.
    QStringList lines() const
    {
        QStringList out;
        for (const QByteArray &l : test::readAll(file()).split('\n')) {
            // The file ends in a newline, so the split leaves an empty last piece that is not a
            // line.
            if (!l.isEmpty())
                out.append(shape(Json::parse(l.toStdString())));
        }
        return out;
    }
    // Runs the whole restore to its end and reduces the rows to names, in the order restore()
    // gives them: newest first.
    QStringList restoredNames(SessionJournal &journal, BinderStore &store)
    {
        const QList<ScanEntry> rows = test::run(journal.restore(store));
        QStringList names;
        for (const ScanEntry &r : rows)
            names.append(r.result.name());
        return names;
    }

    test::TempDir dir;
    QStringList log;
    qint64 now = kNow;
};

// ---------------------------------------------------------------- the lines of each note

TEST_F(SessionJournalTest, NotesWriteCompactLinesInCallOrder)
{
    auto journal = openJournal();
    int notified = 0;
    journal->onChange = [&notified]() { ++notified; };
    ScanEntry a = scanned(u"a"_s);
    ScanEntry b = scanned(u"b"_s);
    ScanEntry never = scanned(u"n"_s);
    journal->noteAdd(a);
    journal->noteAdd(a);  // the same row again: the same key
    journal->noteAdd(b);
    journal->noteRemove(b);  // before the add's task ran: still "add" then "rm" with its key
    // This row was never added and so has no key. Neither the update nor the removal may write a
    // line, which is why "rm" of key 2 is followed directly by "up" of key 1 in the expected list.
    journal->noteUpdate(never);
    journal->noteRemove(never);
    a.qty = 2;
    journal->noteUpdate(a);
    // Without a value the per-pack flag means nothing: the line carries no "m" and basisPerPack()
    // stays false although true was passed.
    journal->noteBasis(std::nullopt, true);
    EXPECT_FALSE(journal->basisPerPack());
    const RipProductStamp stamp {u"pokemon"_s, u"Booster"_s, u"sv1"_s};
    journal->noteProduct(stamp);
    const int before = notified;
    journal->noteProduct(stamp);  // what the pack already has: nothing at all
    EXPECT_EQ(notified, before);
    // Separates the lines after the boundary from those before it: "pack" and the add of c carry
    // 1700000000005, the earlier adds 1700000000000.
    now += 5;
    // The new pack takes over the product of the last one, so the boundary writes two lines:
    // "pack" and then a "prod" for pack 1.
    EXPECT_TRUE(test::run(journal->noteBoundary()));
    EXPECT_EQ(journal->packCount(), 1);
    // Gets key 3, not 2: the key of the removed row b is not handed out again, so a late line for
    // key 2 can't reach another row.
    ScanEntry c = scanned(u"c"_s);
    journal->noteAdd(c);
    journal->noteBasis(4.5, true);
    test::run(journal->drained());

    const QString t = QString::number(kNow);
    const QString t5 = QString::number(kNow + 5);
    // The list is compared whole, so an extra line from the unknown row or from the repeated
    // product would fail here as well as a missing or misplaced one.
    EXPECT_EQ(lines(),
        (QStringList {
            u"{\"op\":\"add\",\"k\":1,\"at\":"_s + t + u",\"p\":0,\"e\":\"Card a\"}"_s,
            u"{\"op\":\"add\",\"k\":1,\"at\":"_s + t + u",\"p\":0,\"e\":\"Card a\"}"_s,
            u"{\"op\":\"add\",\"k\":2,\"at\":"_s + t + u",\"p\":0,\"e\":\"Card b\"}"_s,
            u"{\"op\":\"rm\",\"k\":2}"_s,
            u"{\"op\":\"up\",\"k\":1,\"e\":\"Card a\"}"_s,
            u"{\"op\":\"basis\",\"v\":null}"_s,
            u"{\"op\":\"prod\",\"p\":0,\"g\":\"pokemon\",\"n\":\"Booster\",\"s\":\"sv1\"}"_s,
            u"{\"op\":\"pack\",\"at\":"_s + t5 + u"}"_s,
            u"{\"op\":\"prod\",\"p\":1,\"g\":\"pokemon\",\"n\":\"Booster\",\"s\":\"sv1\"}"_s,
            u"{\"op\":\"add\",\"k\":3,\"at\":"_s + t5 + u",\"p\":1,\"e\":\"Card c\"}"_s,
            u"{\"op\":\"basis\",\"v\":4.5,\"m\":\"pp\"}"_s,
        }));
    // The pack is fixed when the row is added: c came after the boundary and is in pack 1, while a
    // stays in pack 0 although the counter moved on.
    EXPECT_EQ(journal->packIndexOf(c), 1);
    EXPECT_EQ(journal->packIndexOf(a), 0);
    // The raw bytes: compact, "op" first, one line each, and "up" carries the row as changed.
    const QByteArray raw = test::readAll(file());
    // A colon followed by a space would mean indented or spaced JSON. The check works because no
    // card text in this test contains that pair.
    EXPECT_FALSE(raw.contains(": ")) << raw.constData();
    EXPECT_TRUE(raw.endsWith('\n'));
    const QList<QByteArray> rawLines = raw.split('\n');
    // Three adds and the "rm" take indexes 0 to 3, so index 4 is the "up" line. It holds the
    // quantity set just before the note, 2, while the adds of the same key were noted with 1.
    EXPECT_EQ(Json::parse(rawLines.at(4).toStdString())["e"]["qty"], 2);
}

// Writes a row with each optional part and reads it back. The plain row shows that unset parts
// leave their keys out instead of writing empty ones.
TEST_F(SessionJournalTest, RowJsonCarriesGradeAndMarkOnlyWhenSet)
{
    ScanEntry plain = scanned(u"a"_s);
    ScanEntry graded = scanned(u"g"_s, 1, u"rp"_s);
    graded.markGraded(u"psa"_s, u"10"_s);
    graded.prices.insert(u"usd"_s, 2.5);
    // A price that is known to be absent is different from one never asked for: it is written as
    // null, and must come back as a key without a value, hence the contains() check at the end.
    graded.prices.insert(u"usd_foil"_s, std::nullopt);
    const Json p = session_store::scanEntryToJson(plain);
    const Json g = session_store::scanEntryToJson(graded);
    EXPECT_FALSE(p.contains("gco"));
    EXPECT_FALSE(p["card"].contains("pk"));
    EXPECT_EQ(QString::fromStdString(g.dump()),
        u"{\"card\":{\"name\":\"Card g\",\"set\":\"S\",\"setName\":\"Set\",\"cn\":\"1\",\"id\":\"g\",\"tells\":\"\","
        "\"matched\":\"mtg:g\",\"img\":null,\"price\":null,\"finishes\":[\"nonfoil\"],\"lang\":\"en\",\"pk\":\"rp\"},"
        "\"rows\":[],\"fi\":0,\"qty\":1,\"finish\":\"nonfoil\",\"prices\":{\"usd\":2.5,\"usd_foil\":null},\"pr\":false,"
        "\"gco\":\"psa\",\"gr\":\"10\"}"_s);
    const std::optional<ScanEntry> back = session_store::scanEntryFromJson(g);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->result.mark(), u"rp"_s);
    EXPECT_EQ(back->gradeCompany, u"psa"_s);
    EXPECT_EQ(back->prices.value(u"usd"_s), 2.5);
    EXPECT_TRUE(back->prices.contains(u"usd_foil"_s));
}

TEST_F(SessionJournalTest, RowReadingRules)
{
    // One row object as text, whether it can be read at all, and the quantity it should then have.
    // For unreadable input the quantity is not looked at.
    struct Case {
        const char *name;
        const char *json;
        bool readable;
        int qty;
    };
    // Two kinds of odd input are kept apart: a value of the wrong type makes the whole row
    // unreadable, while a number out of range is brought to a usable one. So 0.5 is cut to 0 and
    // raised to 1, and 3000000000.5, above the limit of 2147483647, becomes 1 and not the limit.
    const Case cases[] = {
        {"plain", R"({"card":{"name":"X","id":"x"},"qty":2})", true, 2},
        {"no card", R"({"qty":2})", false, 0},
        {"nameless, idless card", R"({"card":{"set":"S"}})", false, 0},
        {"fraction cut, below 1 is 1", R"({"card":{"id":"x"},"qty":0.5})", true, 1},
        {"qty not a number", R"({"card":{"id":"x"},"qty":"2"})", false, 0},
        {"rows not a list", R"({"card":{"id":"x"},"rows":{}})", false, 0},
        {"card key of the wrong type", R"({"card":{"id":"x","name":5}})", false, 0},
        {"price of the wrong type", R"({"card":{"id":"x"},"prices":{"usd":"1"}})", false, 0},
        {"the largest quantity a row holds stays", R"({"card":{"id":"x"},"qty":2147483647})", true, 2147483647},
        {"a quantity past what a row holds is 1", R"({"card":{"id":"x"},"qty":3000000000.5})", true, 1},
        {"a quantity far below 1 is 1", R"({"card":{"id":"x"},"qty":-1e300})", true, 1},
        {"a price past what cents count is kept", R"({"card":{"id":"x"},"prices":{"usd":1e300}})", true, 1},
    };
    for (const Case &c : cases) {
        const std::optional<ScanEntry> row = session_store::scanEntryFromJson(Json::parse(c.json));
        EXPECT_EQ(row.has_value(), c.readable) << c.name;
        // Both conditions are needed: a row that was wrongly read has no meaningful expected
        // quantity, and one that wrongly failed must not be dereferenced.
        if (row && c.readable) {
            EXPECT_EQ(row->qty, c.qty) << c.name;
        }
    }
}

// A "filed" line is proof used at the next start, so it may name just the rows the binder really
// has. Filing to a CSV has no binder to look in and writes bare keys.
TEST_F(SessionJournalTest, FiledLinesNameOnlyRowsTheBinderHolds)
{
    auto journal = openJournal();
    ScanEntry held = scanned(u"a"_s, 2, u"rp"_s);
    ScanEntry graded = scanned(u"g"_s);
    graded.markGraded(u"psa"_s, u"9"_s);
    ScanEntry missing = scanned(u"m"_s);
    ScanEntry unmarked = scanned(u"a"_s);  // the same print without the mark: another binder row
    // Fixes the keys by the order of the list: held 1, graded 2, missing 3 and unmarked 4. The
    // lines below refer to rows by these numbers.
    for (const ScanEntry *r : {&held, &graded, &missing, &unmarked})
        journal->noteAdd(*r);
    // The binder holds 5 of the first card though its session row has 2. The line's "q" is the
    // binder's total, 5, so a restore can tell a binder saved after the filing from one saved
    // before it.
    auto binder = std::make_shared<Binder>(u"B1"_s, u"Box"_s, BinderRows {binderRow(held, 5), binderRow(graded, 1)});

    // With no row to name there is nothing to write, and that counts as success: the answer is
    // true and the file still has the four adds.
    EXPECT_TRUE(test::run(journal->noteFiled(binder, {missing, unmarked})));
    EXPECT_EQ(lines().size(), 4);  // nothing written for rows the binder lacks
    EXPECT_TRUE(test::run(journal->noteFiled(binder, {held, graded, missing})));
    EXPECT_TRUE(test::run(journal->noteFiledCsv(u"/x/s.csv"_s, {held, scanned(u"never"_s)})));
    EXPECT_TRUE(test::run(journal->noteKept({held, scanned(u"never"_s)})));
    // A row this journal never added has no key, so the list of keys is empty and no line is
    // written. The total is therefore 4 adds and 3 lines from the calls above.
    EXPECT_TRUE(test::run(journal->noteKept({scanned(u"never"_s)})));
    const QStringList all = lines();
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all.at(4),
        u"{\"op\":\"filed\",\"b\":\"B1\",\"at\":"_s + QString::number(kNow)
            + u",\"rows\":[{\"k\":1,\"id\":\"a\",\"set\":\"S\",\"cn\":\"1\",\"fin\":\"nonfoil\",\"lang\":\"en\","
              "\"q\":5,\"pk\":\"rp\"},{\"k\":2,\"id\":\"g\",\"set\":\"S\",\"cn\":\"1\",\"fin\":\"nonfoil\","
              "\"lang\":\"en\",\"q\":1,\"gco\":\"psa\",\"gr\":\"9\"}]}"_s);
    EXPECT_EQ(all.at(5), u"{\"op\":\"filed\",\"csv\":\"/x/s.csv\",\"rows\":[{\"k\":1}]}"_s);
    EXPECT_EQ(all.at(6), u"{\"op\":\"kept\",\"ks\":[1]}"_s);
}

// Checks both ways a task can fail, a refused append and a missing data folder. In each the
// failure goes to the log under the task's name and later tasks still run.
TEST_F(SessionJournalTest, AFailedTaskIsLoggedAnsweredFalseAndTheQueueGoesOn)
{
    auto journal = openJournal();
    ScanEntry a = scanned(u"a"_s);
    journal->noteAdd(a);
    test::run(journal->drained());
    int appends = 0;
    // Set after the add has been drained, so the count starts at the first "kept" line. That
    // append is refused (1 != 1 is false) and the second one goes through.
    SessionJournal::setAppendHook([&appends](const QString &) { return ++appends != 1; });
    EXPECT_FALSE(test::run(journal->noteKept({a})));
    EXPECT_TRUE(test::run(journal->noteKept({a})));
    EXPECT_EQ(log.filter(u"session journal: kept failed: injected failure: append "_s).size(), 1)
        << log.join(u'\n').toStdString();

    // A journal whose folder can't be found. noteAdd() is called without a result to check, so its
    // failure shows in the log alone, while noteBoundary() also answers false.
    SessionJournal none([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    none.noteAdd(a);
    EXPECT_FALSE(test::run(none.noteBoundary()));
    test::run(none.drained());
    EXPECT_TRUE(log.contains(u"session journal: append failed: no data folder"_s));
    EXPECT_TRUE(log.contains(u"session journal: boundary failed: no data folder"_s));
}

// ---------------------------------------------------------------- compaction and clear

TEST_F(SessionJournalTest, CompactionRewritesTheSessionOldestFirstWithRipState)
{
    auto journal = openJournal();
    ScanEntry a = scanned(u"a"_s);
    ScanEntry b = scanned(u"b"_s);
    ScanEntry dropped = scanned(u"d"_s);
    journal->noteAdd(a);
    // Takes key 2 and is then left out of the snapshot. That is why b, unknown to the journal
    // until the compaction, gets 3.
    journal->noteAdd(dropped);
    journal->noteProduct(RipProductStamp {u"mtg"_s, u"Set Box"_s, {}});
    test::run(journal->noteBoundary());
    // A basis that is not per pack is written without "m", unlike the 4.5 with "m":"pp" in the
    // test of the notes.
    journal->noteBasis(3.0, false);
    journal->markFiled({a}, SessionJournal::binderDest(u"B1"_s));
    // Gives the two filings different times, so the "fa" object must keep one time for each
    // destination: kNow for "b:B1" and kNow + 7 for "csv".
    now += 7;
    journal->markFiled({a}, u"csv"_s);
    QDir().mkpath(dir.path() + u"/carddata"_s);
    // A copy left from an earlier run must be gone once a compaction of a healthy journal has
    // succeeded; the check comes after the compacted lines.
    ASSERT_TRUE(test::writeAll(file() + u".corrupt"_s, "left by an earlier run"));
    // The session list runs newest first and the file oldest first, so {b, a} is written as a,
    // then b. The current pack is 1, yet b goes out with "p":0, since the journal has no pack
    // recorded for a row it never saw added.
    journal->snapshot({b, a}, kNow - 10);  // b was never added: it gets the next key
    test::run(journal->drained());
    const QString t = QString::number(kNow);
    EXPECT_EQ(lines(),
        (QStringList {
            u"{\"op\":\"head\",\"v\":1,\"start\":"_s + QString::number(kNow - 10) + u"}"_s,
            u"{\"op\":\"basis\",\"v\":3.0}"_s,
            u"{\"op\":\"prod\",\"p\":0,\"g\":\"mtg\",\"n\":\"Set Box\",\"s\":\"\"}"_s,
            u"{\"op\":\"prod\",\"p\":1,\"g\":\"mtg\",\"n\":\"Set Box\",\"s\":\"\"}"_s,
            u"{\"op\":\"add\",\"k\":1,\"p\":0,\"fd\":[\"b:B1\",\"csv\"],\"fa\":{\"b:B1\":"_s + t + u",\"csv\":"_s
                + QString::number(kNow + 7) + u"},\"e\":\"Card a\"}"_s,
            u"{\"op\":\"add\",\"k\":3,\"p\":0,\"e\":\"Card b\"}"_s,
            u"{\"op\":\"pack\"}"_s,
        }));
    // A row left out of the compaction lost its key: its update writes nothing.
    journal->noteUpdate(dropped);
    test::run(journal->drained());
    // Still the seven lines of the compaction, so the note for the dropped row wrote nothing.
    EXPECT_EQ(lines().size(), 7);
    EXPECT_FALSE(QFileInfo::exists(file() + u".corrupt"_s));

    // The compacted file reads back as the same session.
    auto reread = openJournal();
    auto store = openStore();
    EXPECT_EQ(restoredNames(*reread, *store), (QStringList {u"Card b"_s, u"Card a"_s}));
    EXPECT_EQ(reread->packCount(), 1);
    EXPECT_EQ(reread->sessionStart(), kNow - 10);
    EXPECT_EQ(reread->currentStamp(), (RipProductStamp {u"mtg"_s, u"Set Box"_s, {}}));
    EXPECT_EQ(reread->lastKey(), 3);

    // The memory is emptied at once, which the next three checks see before the queue has run. The
    // file goes later, when the queued task gets its turn, so its absence is checked after
    // drained().
    journal->noteClear();
    EXPECT_EQ(journal->packCount(), 0);
    EXPECT_FALSE(journal->basis());
    EXPECT_TRUE(journal->filedTo(a).isEmpty());
    test::run(journal->drained());
    EXPECT_FALSE(QFileInfo::exists(file()));
}

TEST_F(SessionJournalTest, CompactionOfAnEmptySessionKeepsRipLinesAndPacks)
{
    // Packs without cards still count. Two boundaries give pack counter 2 and must survive as two
    // "pack" lines, and without a session start the head has no "start" key.
    auto journal = openJournal();
    test::run(journal->noteBoundary());
    test::run(journal->noteBoundary());
    journal->snapshot({}, std::nullopt);
    test::run(journal->drained());
    EXPECT_EQ(lines(), (QStringList {u"{\"op\":\"head\",\"v\":1}"_s, u"{\"op\":\"pack\"}"_s, u"{\"op\":\"pack\"}"_s}));
}

// ---------------------------------------------------------------- restore

struct ReplayCase {
    const char *name;
    QByteArray text;
    QStringList rows;  // names, newest first
    QString logLine;  // a line the log must hold, or empty
    // Whether the damage is worth a copy: a torn add at the end is not, a torn boundary or a bad
    // line before the end is. It is compared both with the ".corrupt" file and with keepCorrupt().
    bool corruptCopy;
};

// Builds one whole "add" line with its newline. `extra` goes in right after the key and must start
// with its own comma: add(1, "A", ",\"p\":3") gives "k":1,"p":3,"e":.... The name is put in
// unescaped, so a case can pass malformed bytes.
QByteArray add(int key, const char *name, const char *extra = "")
{
    return QByteArray("{\"op\":\"add\",\"k\":") + QByteArray::number(key) + extra + ",\"e\":{\"card\":{\"name\":\""
        + name + "\",\"id\":\"" + name + "\"}}}\n";
}

TEST_F(SessionJournalTest, ReplayOfDamagedAndOrderedJournals)
{
    // The rows expected follow from replaying in file order. With adds of keys 3, 4 and 3 again,
    // the second add of 3 moves its row to the top, giving C, B; an "up" of key 3 changes the name
    // where the row stands, giving B, Z. An add with "p":3 but one "pack" line sets the counter to
    // 3 and reports two missing boundaries.
    const ReplayCase cases[] = {
        {"torn add tail", add(1, "A") + "{\"op\":\"add\",\"k\":2,\"e\":{\"ca", {u"A"_s},
            u"session journal: dropped 1 undecodable line (torn tail — crash mid-append)"_s, false},
        {"torn pack tail", add(1, "A") + "{\"op\":\"pa", {u"A"_s},
            u"session journal: dropped 1 undecodable line (torn tail — crash mid-append; a pack boundary — copy kept as .corrupt)"_s,
            true},
        {"two bad lines", "garbage\n" + add(1, "A") + "[1]\n", {u"A"_s},
            u"session journal: dropped 2 undecodable lines, copy kept as .corrupt"_s, true},
        {"unknown op", "{\"op\":\"nope\"}\n" + add(1, "A"), {u"A"_s},
            u"session journal: dropped 1 undecodable line, copy kept as .corrupt"_s, true},
        {"add, up, rm",
            add(5, "A") + "{\"op\":\"up\",\"k\":5,\"e\":{\"card\":{\"name\":\"B\"}}}\n{\"op\":\"rm\",\"k\":5}\n", {},
            {}, false},
        {"the last add decides content and place", add(3, "A") + add(4, "B") + add(3, "C"), {u"C"_s, u"B"_s}, {},
            false},
        {"up replaces in place",
            add(3, "A") + add(4, "B") + "{\"op\":\"up\",\"k\":3,\"e\":{\"card\":{\"name\":\"Z\"}}}\n", {u"B"_s, u"Z"_s},
            {}, false},
        {"clear voids what came before", add(1, "A") + "{\"op\":\"clear\"}\n" + add(2, "B"), {u"B"_s}, {}, false},
        {"missing boundary lines", add(1, "A", ",\"p\":3") + "{\"op\":\"pack\"}\n", {u"A"_s},
            u"session journal: pack counter 1 -> 3 — 2 boundary lines missing, the adds after them carry the truth"_s,
            false},
        {"a newer head is read by the same rules", "{\"op\":\"head\",\"v\":2}\n" + add(1, "A"), {u"A"_s},
            u"session journal: head v2 (this build knows v1)"_s, false},
        {"blank lines and CR are nothing", "\n\r\n" + add(1, "A") + "  \n", {u"A"_s}, {}, false},
        {"malformed UTF-8 reads as replacement characters", add(1, "A\xff"), {u"A\uFFFD"_s}, {}, false},
        // A compaction writes one line per pack: a pack number no rip reaches would have it write them without end.
        {"a pack number no rip reaches is damage", add(2, "B", ",\"p\":1000000000000000") + add(1, "A"), {u"A"_s},
            u"session journal: dropped 1 undecodable line, copy kept as .corrupt"_s, true},
        {"a negative pack number is damage", add(2, "B", ",\"p\":-1") + add(1, "A"), {u"A"_s},
            u"session journal: dropped 1 undecodable line, copy kept as .corrupt"_s, true},
        {"keys past 64 bits in kept and filed lines are skipped",
            add(1, "A") + "{\"op\":\"kept\",\"ks\":[1e300,18446744073709551615]}\n"
                + "{\"op\":\"filed\",\"csv\":\"/\",\"rows\":[{\"k\":1e300},{\"k\":18446744073709551615},{\"k\":1}]}\n",
            {}, u"session journal: 1 row already filed to / — not refiling"_s, false},
        {"a product line whose pack number is past 64 bits is skipped",
            add(1, "A") + "{\"op\":\"prod\",\"p\":1e300,\"g\":\"mtg\",\"n\":\"Set Box\",\"s\":\"\"}\n"
                + "{\"op\":\"prod\",\"p\":18446744073709551615,\"g\":\"mtg\",\"n\":\"Set Box\",\"s\":\"\"}\n",
            {u"A"_s}, {}, false},
    };
    for (const ReplayCase &c : cases) {
        // The cases share one folder and one log, so both are reset; a copy or message from the
        // last case would otherwise answer for this one.
        log.clear();
        QFile::remove(file() + u".corrupt"_s);
        put(c.text);
        auto journal = openJournal();
        auto store = openStore();
        EXPECT_EQ(restoredNames(*journal, *store), c.rows) << c.name;
        EXPECT_FALSE(journal->readFailed()) << c.name;
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.name << "\n" << log.join(u'\n').toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(file() + u".corrupt"_s), c.corruptCopy) << c.name;
        EXPECT_EQ(journal->keepCorrupt(), c.corruptCopy) << c.name;
        // Restoring reads the journal without mending it: damaged or not, its bytes stay as they
        // were until something is appended or compacted.
        EXPECT_EQ(test::readAll(file()), c.text) << c.name;
    }
}

TEST_F(SessionJournalTest, AWrongTypeEndsTheRestoreAndLeavesTheFile)
{
    // In contrast to an undecodable line, which is dropped, a line that parses but has a known
    // field of the wrong type stops the whole restore. 18446744073709551615 is above the signed
    // 64-bit maximum and -9.3e18 below its minimum, so both count as having no usable number.
    const QByteArray cases[] = {
        add(1, "A") + "{\"op\":\"add\",\"k\":\"2\",\"e\":{\"card\":{\"id\":\"b\"}}}\n",
        add(1, "A", ",\"p\":\"x\""),
        add(1, "A", ",\"at\":[1]"),
        "{\"op\":\"head\",\"start\":\"today\"}\n" + add(1, "A"),
        // Numbers past 64 bits are read as no number at all, never wrapped.
        "{\"op\":\"head\",\"start\":-9.3e18}\n" + add(1, "A"),
        add(1, "A") + "{\"op\":\"add\",\"k\":18446744073709551615,\"e\":{\"card\":{\"id\":\"b\"}}}\n",
    };
    // Flips after each case, so snapshot() and noteClear() take turns and both are shown to save
    // the unread file first.
    bool clearing = false;
    for (const QByteArray &text : cases) {
        log.clear();
        QFile::remove(file() + u".corrupt"_s);
        put(text);
        auto journal = openJournal();
        auto store = openStore();
        // Nothing is returned, not even the good row A read before the bad line: a half-read
        // session would look complete to the caller, which has readFailed() to tell it apart from
        // an empty one.
        EXPECT_TRUE(restoredNames(*journal, *store).isEmpty()) << text.constData();
        EXPECT_TRUE(journal->readFailed()) << text.constData();
        EXPECT_EQ(log.filter(u"session journal: restore failed: "_s).size(), 1) << text.constData();
        EXPECT_EQ(test::readAll(file()), text);
        // The first compaction or clear of the run sets the unread journal aside before replacing it.
        if (clearing)
            journal->noteClear();
        else
            journal->snapshot({}, std::nullopt);
        clearing = !clearing;
        test::run(journal->drained());
        // The copy holds the whole text as it was, so the cards that could not be read are still
        // on disk after the journal itself has been replaced or deleted.
        EXPECT_EQ(test::readAll(file() + u".corrupt"_s), text);
        EXPECT_TRUE(journal->keepCorrupt());
    }
}

// The keys and card names of the file's "add" lines, in file order.
QList<std::pair<qint64, QString>> addsIn(const QByteArray &bytes)
{
    // Parsing with exceptions off turns a broken or empty line into a value that is not an object,
    // and such lines are skipped. This lets the helper read files with torn lines, which lines()
    // can't.
    QList<std::pair<qint64, QString>> out;
    for (const QByteArray &l : bytes.split('\n')) {
        const Json line = Json::parse(l.toStdString(), nullptr, false);
        if (line.is_object() && line.value("op", "") == "add")
            out.append({line["k"].get<qint64>(), QString::fromStdString(line["e"]["card"]["name"].get<std::string>())});
    }
    return out;
}

TEST_F(SessionJournalTest, KeysContinueAfterTheHighestKeyOfTheFileAcrossRestarts)
{
    // Three runs, each restoring the file and adding one row: the keys never start again.
    for (const char *id : {"a", "b", "c"}) {
        // Each turn opens a new journal, so the next key can come from the file alone. Starting
        // again at 1 would make the new card replace an old one at the next replay, since an add
        // of a known key takes over its row.
        auto journal = openJournal();
        auto store = openStore();
        test::run(journal->restore(*store));
        journal->noteAdd(scanned(QString::fromLatin1(id)));
        test::run(journal->drained());
    }
    EXPECT_EQ(addsIn(test::readAll(file())),
        (QList<std::pair<qint64, QString>> {{1, u"Card a"_s}, {2, u"Card b"_s}, {3, u"Card c"_s}}));
    {
        auto journal = openJournal();
        auto store = openStore();
        EXPECT_EQ(restoredNames(*journal, *store), (QStringList {u"Card c"_s, u"Card b"_s, u"Card a"_s}));
        EXPECT_EQ(journal->lastKey(), 3);
    }

    // A restore that stops at a line of the wrong type, a row added before the restore ran, and a
    // compaction of a run that never restored: each goes on after the file's highest key (7 here,
    // though the add lines after the bad one are never replayed).
    const QByteArray unread = add(5, "A") + "{\"op\":\"head\",\"start\":\"today\"}\n" + add(7, "B");
    struct Case {
        const char *name;
        std::function<void(SessionJournal &, BinderStore &)> steps;
        qint64 key;
    };
    const Case cases[] = {
        {"after a failed restore",
            [](SessionJournal &j, BinderStore &s) {
                EXPECT_TRUE(test::run(j.restore(s)).isEmpty());
                j.noteAdd(scanned(u"n"_s));
            },
            8},
        {"added before the restore",
            [](SessionJournal &j, BinderStore &s) {
                // Noted before anything has been read, yet expected with key 8. The key therefore
                // has to be settled against the file and not from a counter that starts empty.
                j.noteAdd(scanned(u"n"_s));
                test::run(j.restore(s));
            },
            8},
        {"a compaction without a restore",
            [](SessionJournal &j, BinderStore &) { j.snapshot({scanned(u"n"_s)}, std::nullopt); }, 8},
    };
    for (const Case &c : cases) {
        put(unread);
        auto journal = openJournal();
        auto store = openStore();
        c.steps(*journal, *store);
        test::run(journal->drained());
        const auto adds = addsIn(test::readAll(file()));
        ASSERT_FALSE(adds.isEmpty()) << c.name;
        // The file may hold the older adds as well as the new one, so the new card is looked for
        // by name; without this flag a missing card would pass unnoticed.
        bool found = false;
        for (const auto &[key, name] : adds) {
            if (name == u"Card n"_s) {
                EXPECT_EQ(key, c.key) << c.name;
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.name;
    }
}

TEST_F(SessionJournalTest, AFullDiskOrATornTailLosesNoAcknowledgedCard)
{
    // A disk that fills up in the middle of a line: the append reports failure and takes its half line
    // back, so the card appended once there is room again is restored with the earlier ones.
    {
        auto journal = openJournal();
        journal->noteAdd(scanned(u"a"_s));
        test::run(journal->drained());
        // The length after the first whole line, used twice: to place the limit within the next
        // line and to check that the failed append left nothing behind.
        const qint64 size = QFileInfo(file()).size();
        {
            // The part of b's line before its "e" is already some 40 bytes long, so a limit 40
            // bytes past the end stops the write partway through the line. The limit lasts for
            // this block alone, and the next add has room again.
            test::FullDisk full(static_cast<rlim_t>(size + 40));
            journal->noteAdd(scanned(u"b"_s));
            test::run(journal->drained());
        }
        EXPECT_EQ(log.filter(u"session journal: append failed: write "_s).size(), 1) << log.join(u'\n').toStdString();
        EXPECT_EQ(QFileInfo(file()).size(), size);
        journal->noteAdd(scanned(u"c"_s));
        test::run(journal->drained());
    }
    {
        auto journal = openJournal();
        auto store = openStore();
        // Card b is rightly missing, since its append was reported as failed. Card c would be
        // missing too if half of b's line had stayed in front of it.
        EXPECT_EQ(restoredNames(*journal, *store), (QStringList {u"Card c"_s, u"Card a"_s}));
        EXPECT_FALSE(journal->readFailed());
    }

    // A torn tail that no compaction removed (a kill mid-append, then a run that failed to compact):
    // the next line starts on a line of its own and is restored.
    put(add(1, "A") + "{\"op\":\"add\",\"k\":2,\"e\":{\"card\":{\"na");
    {
        auto journal = openJournal();
        journal->noteAdd(scanned(u"c"_s));
        test::run(journal->drained());
    }
    auto journal = openJournal();
    auto store = openStore();
    EXPECT_EQ(restoredNames(*journal, *store), (QStringList {u"Card c"_s, u"A"_s}));
    // The torn line is no longer the last one, because card c was written after it. It now counts
    // as damage within the file, and so a copy is kept this time.
    EXPECT_EQ(log.filter(u"session journal: dropped 1 undecodable line"_s).size(), 1) << log.join(u'\n').toStdString();
    // The damaged file is kept as it was read.
    EXPECT_TRUE(test::readAll(file() + u".corrupt"_s).contains("{\"na\n"));
}

// What stands at the journal's name decides: a regular file is appended to; a link, a folder or a
// linked ".tmp" is never written through nor taken in.
TEST_F(SessionJournalTest, OnlyARegularJournalIsAppendedToOrAdopted)
{
    // A valid line that would restore as a card, so following a link would show both ways: as
    // changed bytes in the other file, or as a foreign card in the journal.
    const QByteArray theirs = add(1, "Theirs");
    struct Case {
        const char *name;
        // Sets up what stands at the journal's path, given that path and the path of a file
        // outside the folder that a link can point to.
        std::function<void(const QString &journal, const QString &elsewhere)> prepare;
        bool appended;
        QString logged;
    };
    const Case cases[] = {
        {"0644 file",
            [](const QString &j, const QString &) {
                ASSERT_TRUE(test::writeAll(j, ""));
                ::chmod(QFile::encodeName(j).constData(), 0644);
            },
            true, {}},
        {"symlink", [](const QString &j, const QString &e) { ASSERT_TRUE(QFile::link(e, j)); }, false,
            u"is a symbolic link, not the store file"_s},
        {"empty folder", [](const QString &j, const QString &) { ASSERT_TRUE(QDir().mkpath(j)); }, false,
            u"is not a regular file"_s},
        {"folder with a file",
            [](const QString &j, const QString &) {
                ASSERT_TRUE(QDir().mkpath(j));
                ASSERT_TRUE(test::writeAll(j + u"/x"_s, "x"));
            },
            false, u"is not a regular file"_s},
        {"linked .tmp", [](const QString &j, const QString &e) { ASSERT_TRUE(QFile::link(e, j + u".tmp"_s)); }, true,
            u"orphan tmp adoption failed for "_s},
    };
    for (const Case &c : cases) {
        // A folder for each case, because the links and directories these cases leave at the
        // journal's name would get in the way of the next one.
        test::TempDir here;
        const QString data = here.path();
        QDir().mkpath(data + u"/carddata"_s);
        const QString journalFile = data + u"/carddata/session_journal.jsonl"_s;
        const QString elsewhere = data + u"/elsewhere.jsonl"_s;
        ASSERT_TRUE(test::writeAll(elsewhere, theirs));
        c.prepare(journalFile, elsewhere);
        log.clear();
        SessionJournal journal([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        // The restore comes first because that is where a leftover ".tmp" would be adopted; the
        // append then meets whatever the restore left at the name.
        test::run(journal.restore(store));
        journal.noteAdd(scanned(u"a"_s));
        test::run(journal.drained());
        EXPECT_EQ(test::readAll(elsewhere), theirs) << c.name;
        const QFileInfo info(journalFile);
        // QFileInfo::isFile() follows links and is true for a link to a regular file, so
        // isSymLink() has to be asked as well.
        EXPECT_EQ(info.isFile() && !info.isSymLink(), c.appended) << c.name;
        if (c.appended) {
            // Exactly the one card added here. In the case of the linked ".tmp" a second add would
            // mean that the linked file had been taken in.
            EXPECT_EQ(addsIn(test::readAll(journalFile)).size(), 1) << c.name;
        }
        if (!c.logged.isEmpty()) {
            EXPECT_EQ(log.filter(c.logged).size(), 1) << c.name << "\n" << log.join(u'\n').toStdString();
        }
    }
}

TEST_F(SessionJournalTest, AMissingJournalAdoptsAFinishedCompaction)
{
    auto journal = openJournal();
    auto store = openStore();
    // No journal and no ".tmp" is an ordinary first start: an empty session and no read failure.
    EXPECT_TRUE(restoredNames(*journal, *store).isEmpty());
    EXPECT_FALSE(journal->readFailed());
    QDir().mkpath(dir.path() + u"/carddata"_s);
    // Stands for a compaction that finished writing but was stopped before its rename. With no
    // journal beside it, this file is the whole session.
    ASSERT_TRUE(test::writeAll(file() + u".tmp"_s, "{\"op\":\"head\",\"v\":1}\n" + add(7, "A")));
    auto again = openJournal();
    EXPECT_EQ(restoredNames(*again, *store), QStringList {u"A"_s});
    EXPECT_TRUE(QFileInfo::exists(file()));
    // New rows continue after the highest restored key.
    again->noteAdd(scanned(u"n"_s));
    test::run(again->drained());
    EXPECT_TRUE(lines().last().startsWith(u"{\"op\":\"add\",\"k\":8,"_s));
}

// An owner that goes while its restore waits on the file worker: the journal is retired, the restore
// stops without reaching the gone store, and a line noted before the owner went still reaches the file.
TEST_F(SessionJournalTest, ARetiredJournalFinishesItsLinesAndStopsItsRestore)
{
    // Covers both ways a restore begins: reading the journal itself, and first taking over a
    // finished ".tmp" because the journal is missing.
    for (const bool fileThere : {true, false}) {
        SCOPED_TRACE(fileThere);
        put(QByteArray("{\"op\":\"head\",\"v\":1}\n") + add(7, "A"));
        if (!fileThere) {
            ASSERT_TRUE(QFile::rename(file(), file() + u".tmp"_s));
        }
        auto journal = openJournal();
        auto store = openStore();
        int changes = 0;
        journal->onChange = [&changes] { ++changes; };
        bool restoreEnded = false;
        // The lambda captures nothing and takes its references as parameters, because the lambda
        // object is gone at the end of this statement while the coroutine is still waiting.
        // Parameters are kept in the coroutine's own frame.
        [](SessionJournal &j, BinderStore &s, bool &ended) -> Detached {
            auto restoring = j.restore(s);
            co_await restoring;
            ended = true;
        }(*journal, *store, restoreEnded);
        // Noted while the restore is still waiting, so its line is queued behind work that has not
        // finished when the owner goes.
        journal->noteAdd(scanned(u"late"_s));
        SessionJournal::retire(std::move(journal));
        store.reset();
        // Read after the journal was handed over. The count must not rise again, since onChange
        // would then call into an owner that is no longer there.
        const int noted = changes;
        QElapsedTimer waited;
        waited.start();
        // The head, the add of key 7 and the late card make three lines.
        const auto lateWritten = [this] { return lines().size() == 3; };
        // Both ends are waited for, since the restore and the late line finish independently. The
        // five-second limit turns a lost resume into a failed check instead of a hang.
        while (!(restoreEnded && lateWritten()) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        EXPECT_TRUE(restoreEnded);
        EXPECT_EQ(changes, noted);
        EXPECT_TRUE(lines().last().contains(u"\"Card late\""_s)) << lines().join(u'\n').toStdString();
    }
}

// Filed and kept lines against a saved binder.
class FiledReplayTest : public SessionJournalTest {
protected:
    // Saves binder B1 with one copy each of B and C and a chosen number of A. Changing `qtyOfA` or
    // the mark of A decides whether a "filed" line finds its proof in the binder.
    void saveBinder(qint64 qtyOfA, const QString &mark = {})
    {
        auto store = openStore();
        test::run(store->load());
        ScanEntry a = scanned(u"A"_s, 1, mark);
        ScanEntry b = scanned(u"B"_s);
        ScanEntry c = scanned(u"C"_s);
        auto binder = std::make_shared<Binder>(
            u"B1"_s, u"Box"_s, BinderRows {binderRow(a, qtyOfA), binderRow(b, 1), binderRow(c, 1)});
        store->_setBinders({binder});
        ASSERT_TRUE(test::run(store->save()));
    }
    // A filing of the three rows into B1, each claiming "q":2. The mark, if given, is put on the
    // first row alone; tests that need other quantities patch the text.
    static QByteArray filedLine(const char *pk = "")
    {
        QByteArray rows;
        for (const auto &[k, id] : {std::pair {1, "A"}, std::pair {2, "B"}, std::pair {3, "C"}}) {
            if (!rows.isEmpty())
                rows += ',';
            rows += "{\"k\":" + QByteArray::number(k) + ",\"id\":\"" + id
                + "\",\"set\":\"S\",\"cn\":\"1\",\"fin\":\"nonfoil\",\"lang\":\"en\",\"q\":2";
            if (k == 1 && *pk)
                rows += QByteArray(",\"pk\":\"") + pk + "\"";
            rows += "}";
        }
        return "{\"op\":\"filed\",\"b\":\"B1\",\"at\":55,\"rows\":[" + rows + "]}\n";
    }
    // Keys 1, 2 and 3 for A, B and C, matching filedLine(). Restored without a filing they come
    // back as C, B, A.
    static QByteArray threeAdds()
    {
        QByteArray out;
        for (const auto &[k, id] : {std::pair {1, "A"}, std::pair {2, "B"}, std::pair {3, "C"}})
            out += add(k, id);
        return out;
    }
};

TEST_F(FiledReplayTest, LandedFilingsTakeTheirRowsUnlessKeptAfter)
{
    // The binder row of B holds 1 copy and "q" says 2 only for B and C: patch the line so only A is checked
    // against a short binder in the first case.
    struct Case {
        const char *name;
        qint64 qtyOfA;
        QByteArray tail;
        QStringList rows;
        QString logLine;
    };
    QByteArray landing = filedLine();
    landing.replace("\"id\":\"B\",\"set\":\"S\",\"cn\":\"1\",\"fin\":\"nonfoil\",\"lang\":\"en\",\"q\":2",
        "\"id\":\"B\",\"set\":\"S\",\"cn\":\"1\",\"fin\":\"nonfoil\",\"lang\":\"en\",\"q\":1");
    landing.replace("\"id\":\"C\",\"set\":\"S\",\"cn\":\"1\",\"fin\":\"nonfoil\",\"lang\":\"en\",\"q\":2",
        "\"id\":\"C\",\"set\":\"S\",\"cn\":\"1\",\"fin\":\"nonfoil\",\"lang\":\"en\",\"q\":1");
    // A filing counts as a whole. With one copy of A against "q":2 it has not landed, and B and C
    // stay too although the binder has enough of them. Once landed, a later "kept" for keys 1 and
    // 3 leaves B as the one row removed; the same line before the filing changes nothing.
    const Case cases[] = {
        {"the binder holds fewer than q: nothing landed", 1, landing, {u"C"_s, u"B"_s, u"A"_s}, {}},
        {"landed: the rows leave", 2, landing, {}, u"session journal: 3 rows already filed to B1 — not refiling"_s},
        {"kept after: two stay", 2, landing + "{\"op\":\"kept\",\"ks\":[1,3]}\n", {u"C"_s, u"A"_s},
            u"session journal: 1 row already filed to B1 — not refiling"_s},
        {"kept before does not keep", 2, "{\"op\":\"kept\",\"ks\":[1,3]}\n" + landing, {}, {}},
    };
    for (const Case &c : cases) {
        log.clear();
        saveBinder(c.qtyOfA);
        put(threeAdds() + c.tail);
        auto journal = openJournal();
        auto store = openStore();
        const QList<ScanEntry> rows = test::run(journal->restore(*store));
        QStringList names;
        for (const ScanEntry &r : rows)
            names.append(r.result.name());
        EXPECT_EQ(names, c.rows) << c.name;
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.name << "\n" << log.join(u'\n').toStdString();
        }
        for (const ScanEntry &r : rows) {
            // Rows kept after a landed filing still remember that they were filed to B1, while a
            // filing that did not land leaves no such mark.
            if (c.qtyOfA == 2)
                EXPECT_EQ(journal->filedTo(r), QSet<QString> {u"b:B1"_s}) << c.name;
            else
                EXPECT_TRUE(journal->filedTo(r).isEmpty()) << c.name;
        }
    }
}

TEST_F(FiledReplayTest, AMarkedPrintIsLookedUpWithItsMark)
{
    QByteArray line = filedLine("rp");
    // One copy is enough now, so quantity can't decide the case and the mark is the one thing that
    // differs. An unmarked A in the binder is another row, and all three cards stay in the
    // session.
    line.replace("\"q\":2", "\"q\":1");
    for (const bool marked : {true, false}) {
        saveBinder(1, marked ? u"rp"_s : QString());
        put(threeAdds() + line);
        auto journal = openJournal();
        auto store = openStore();
        const QList<ScanEntry> rows = test::run(journal->restore(*store));
        // Only the binder row with the same mark proves the filing landed.
        EXPECT_EQ(rows.size(), marked ? 0 : 3) << marked;
    }
}

TEST_F(FiledReplayTest, AFiledRowOfTheWrongTypeEndsTheRestore)
{
    saveBinder(2);
    QByteArray line = filedLine();
    // The binder would satisfy this filing, but the id is a number. The restore has to stop
    // instead of guessing whether the cards were filed, which could lose them or double them.
    line.replace("\"id\":\"A\"", "\"id\":7");
    put(threeAdds() + line);
    auto journal = openJournal();
    auto store = openStore();
    EXPECT_TRUE(test::run(journal->restore(*store)).isEmpty());
    EXPECT_TRUE(journal->readFailed());
}

// ---------------------------------------------------------------- long sessions, in slices

// Holds the first write of the journal's compaction on the file worker until the test lets it go, so the
// test can make changes while the compaction is under way.
class HeldCompaction final : public binders::FileLayer {
public:
    // Must exist before the snapshot it is to hold, because the hook sees just the steps taken
    // after it is set.
    HeldCompaction()
    {
        setStepHook([this](const QString &step) {
            // The path is tested before the exchange, so other file steps don't use up the flag.
            // The exchange is atomic and lets one write alone stop here; the later compactions of
            // the same test pass straight through.
            if (step.startsWith(u"write "_s) && step.endsWith(u"session_journal.jsonl.tmp"_s) && hold.exchange(false)) {
                entered.release();
                // Blocks the file worker, not the test's thread. Each held compaction needs one
                // release of `go`, which may also come before the worker gets here.
                go.acquire();
            }
            return true;
        });
        setCurrent(this);
    }
    ~HeldCompaction() override { setCurrent(nullptr); }
    std::atomic<bool> hold {true};
    QSemaphore entered;
    // Two semaphores, one for each direction: `entered` tells the test that the write has been
    // reached, `go` tells the worker to continue.
    QSemaphore go;
};

// A journal of `rows` adds over five packs, a product on the last, one row in four marked filed.
QByteArray longJournal(int rows)
{
    QByteArray out = "{\"op\":\"head\",\"v\":1,\"start\":5}\n";
    for (int k = 1; k <= rows; ++k) {
        const QByteArray id = "c" + QByteArray::number(k);
        // Whole-number division spreads the rows over packs 0 to 4. With 4000 rows, key 800 gives
        // 4000 / 4001 = 0, key 801 gives 4005 / 4001 = 1 and key 4000 gives 20000 / 4001 = 4.
        out += "{\"op\":\"add\",\"k\":" + QByteArray::number(k) + ",\"p\":" + QByteArray::number(k * 5 / (rows + 1));
        // The time of each mark is the row's own key, so a mark that ended up on the wrong row
        // shows by its time.
        if (k % 4 == 0)
            out += ",\"fd\":[\"csv\"],\"fa\":{\"csv\":" + QByteArray::number(k) + "}";
        out += ",\"e\":{\"card\":{\"name\":\"Card " + id + "\",\"id\":\"" + id + "\"}}}\n";
    }
    // Four boundaries bring the counter to 4, the highest pack number among the adds, so replaying
    // reports no missing ones.
    for (int p = 0; p < 4; ++p)
        out += "{\"op\":\"pack\"}\n";
    out += "{\"op\":\"prod\",\"p\":4,\"g\":\"mtg\",\"n\":\"Set Box\",\"s\":\"\"}\n";
    return out;
}

// What a journal holds of a session, by card id: the rows in order and each one's pack and marks.
struct SessionView {
    QStringList ids;
    QHash<QString, qint64> packs;
    // Destination and time are joined in one string, so a right destination with a wrong time does
    // not compare as equal.
    QHash<QString, QStringList> marks;  // "dest@ms", sorted
    qint64 packCount = 0;
    std::optional<RipProductStamp> stamp;
    std::optional<double> basis;
    bool perPack = false;

    // Asks the journal for what it knows of each row, so the same function can describe a running
    // journal and one restored from its file, and the two can be compared.
    static SessionView of(const SessionJournal &journal, const QList<ScanEntry> &rows)
    {
        SessionView v;
        for (const ScanEntry &row : rows) {
            const QString id = row.result.id();
            v.ids.append(id);
            v.packs.insert(id, journal.packIndexOf(row));
            QStringList marks;
            for (const QString &dest : journal.filedTo(row))
                marks.append(dest + u'@' + QString::number(journal.filedAt(row, dest).value_or(-1)));
            // The destinations come from a QSet, which has no fixed order; sorting makes equal
            // sets give equal lists.
            marks.sort();
            v.marks.insert(id, marks);
        }
        v.packCount = journal.packCount();
        v.stamp = journal.stampOf(v.packCount);
        v.basis = journal.basis();
        v.perPack = journal.basisPerPack();
        return v;
    }
};

// `inOrder` and `withMarks` are turned off where the file, before its next compaction, is not
// expected to hold the order of rows or their newest marks. Packs, counter, product and basis have
// to match in either case.
void expectSame(const SessionView &back, const SessionView &want, bool inOrder, bool withMarks, const char *name)
{
    if (inOrder) {
        EXPECT_EQ(back.ids, want.ids) << name;
    } else {
        QStringList b = back.ids;
        QStringList w = want.ids;
        b.sort();
        w.sort();
        EXPECT_EQ(b, w) << name;
    }
    for (const QString &id : want.ids) {
        // A row missing from `back` gives -1, which no pack has. With the default of 0 a lost row
        // of pack 0 would look right.
        EXPECT_EQ(back.packs.value(id, -1), want.packs.value(id)) << name << " pack of " << id.toStdString();
        if (withMarks) {
            EXPECT_EQ(back.marks.value(id), want.marks.value(id)) << name << " marks of " << id.toStdString();
        }
    }
    EXPECT_EQ(back.packCount, want.packCount) << name;
    EXPECT_EQ(back.stamp, want.stamp) << name;
    EXPECT_EQ(back.basis, want.basis) << name;
    EXPECT_EQ(back.perPack, want.perPack) << name;
}

TEST_F(SessionJournalTest, ALongRestoreBringsEveryRowBackInOrderAndACompactionKeepsIt)
{
    // Adds over packs, updates in place, removals, and adds again of a key that move its row to the top.
    constexpr int kRows = 12000;
    QByteArray text = longJournal(kRows);
    QStringList stay;
    QStringList moved;
    for (int k = 1; k <= kRows; ++k) {
        const QByteArray key = QByteArray::number(k);
        const QByteArray id = "c" + key;
        if (k % 5 == 0) {
            // Removal is tested first, so key 55, a multiple of both 5 and 11, is removed and not
            // moved.
            text += "{\"op\":\"rm\",\"k\":" + key + "}\n";
        } else if (k % 11 == 0) {
            text += "{\"op\":\"add\",\"k\":" + key + ",\"p\":" + QByteArray::number(k * 5 / (kRows + 1))
                + ",\"e\":{\"card\":{\"name\":\"Moved " + id + "\",\"id\":\"" + id + "\"}}}\n";
            // Prepended because the last add of all is the newest row and so stands first.
            moved.prepend(u"Moved "_s + QString::fromLatin1(id));
        } else {
            // An update must leave the row's place, pack and marks alone: key 28 becomes "Up c28",
            // keeps its place among its neighbours and is still marked filed at 28.
            if (k % 7 == 0)
                text += "{\"op\":\"up\",\"k\":" + key + ",\"e\":{\"card\":{\"name\":\"Up " + id + "\",\"id\":\"" + id
                    + "\"}}}\n";
            stay.prepend((k % 7 == 0 ? u"Up "_s : u"Card "_s) + QString::fromLatin1(id));
        }
    }
    put(text);
    // The second adds all come after the first ones in the file, so the moved rows stand together
    // above the rows that stayed.
    const QStringList expected = moved + stay;

    auto journal = openJournal();
    auto store = openStore();
    const QList<ScanEntry> rows = test::run(journal->restore(*store));
    QStringList names;
    for (const ScanEntry &r : rows)
        names.append(r.result.name());
    // An ASSERT, since with the wrong rows the loop below would report thousands of failures that
    // follow from this one.
    ASSERT_EQ(names, expected);
    for (const ScanEntry &r : rows) {
        const int k = r.result.id().mid(1).toInt();
        ASSERT_EQ(journal->packIndexOf(r), k * 5 / (kRows + 1)) << k;
        // An add again without marks takes them away.
        const bool marked = k % 4 == 0 && k % 11 != 0;
        ASSERT_EQ(journal->filedTo(r), marked ? QSet<QString> {u"csv"_s} : QSet<QString> {}) << k;
        if (marked) {
            ASSERT_EQ(journal->filedAt(r, u"csv"_s), k) << k;
        }
    }
    const SessionView before = SessionView::of(*journal, rows);
    EXPECT_EQ(before.packCount, 4);

    journal->snapshot(rows, journal->sessionStart());
    test::run(journal->drained());
    auto again = openJournal();
    const QList<ScanEntry> back = test::run(again->restore(*store));
    // Order and marks are both compared, because a compaction writes the session's order and its
    // marks into the file, which single notes need not do.
    expectSame(SessionView::of(*again, back), before, true, true, "compacted");
    EXPECT_EQ(again->sessionStart(), 5);
}

// While a compaction gathers, encodes and writes, the page goes on: an undo puts a removed row back,
// rows are marked filed, new rows come in, a pack opens with its product and basis, or the session is
// cleared. Whatever moment that falls on, the file then holds what the journal holds in memory.
TEST_F(SessionJournalTest, ACompactionKeepsWhatChangedWhileItRan)
{
    // The moment the changes fall on: right after snapshot() returned and before the loop turned
    // again, while the worker is stopped in the compaction's write, or while a second compaction
    // waits behind the stopped one.
    enum class When { FirstTurn, Writing, Queued };
    struct Case {
        const char *name;
        When when;
        bool clear;
    };
    const Case cases[] = {
        {"at its first turn", When::FirstTurn, false},
        {"while its file is written", When::Writing, false},
        {"while an earlier compaction holds the queue", When::Queued, false},
        {"a clear while its file is written", When::Writing, true},
        {"a clear while an earlier compaction holds the queue", When::Queued, true},
    };
    constexpr int kRows = 4000;
    for (const Case &c : cases) {
        QFile::remove(file());
        put(longJournal(kRows));
        auto journal = openJournal();
        auto store = openStore();
        QList<ScanEntry> session = test::run(journal->restore(*store));
        ASSERT_EQ(session.size(), kRows) << c.name;
        // An undo will put this row back: it keeps the pack it had.
        const qsizetype outAt = kRows / 4;
        const ScanEntry out = session.at(outAt);
        const qint64 outPack = journal->packIndexOf(out);
        ASSERT_EQ(outPack, 3) << c.name;
        journal->noteRemove(out);
        session.removeAt(outAt);
        ScanEntry marked = session.at(kRows / 2);
        test::run(journal->drained());
        // The bytes before the compaction. Finding them unchanged later proves that the changes
        // really came before the file was replaced.
        const QByteArray uncompacted = test::readAll(file());

        // Held in an optional so that the hook can be taken away before the results are read,
        // while the rest of the case goes on.
        std::optional<HeldCompaction> held;
        held.emplace();
        journal->snapshot(session, journal->sessionStart());
        if (c.when == When::Queued)
            journal->snapshot(session, journal->sessionStart());
        if (c.when != When::FirstTurn) {
            // Polls instead of blocking on the semaphore: the compaction needs this thread's event
            // loop to get as far as its write.
            ASSERT_TRUE(test::waitUntil([&held]() { return held->entered.tryAcquire(); })) << c.name;
        }
        EXPECT_EQ(test::readAll(file()), uncompacted) << c.name << ": the compaction ran to its end before the changes";

        // The row returns with the pack it had before its removal, 3, and not with the current
        // one.
        journal->noteAdd(out);
        session.insert(outAt, out);
        now += 3;
        journal->markFiled({marked, out}, SessionJournal::binderDest(u"B1"_s));
        if (c.clear) {
            journal->noteClear();
            session.clear();
        }
        ScanEntry fresh = scanned(u"fresh"_s);
        journal->noteAdd(fresh);
        session.prepend(fresh);
        // The task is kept and not waited for here: its line is queued behind the stopped
        // compaction, so waiting before the release would never end.
        auto boundary = journal->noteBoundary();
        journal->noteProduct(RipProductStamp {u"pokemon"_s, u"Booster"_s, u"sv1"_s});
        journal->noteBasis(2.5, true);
        ScanEntry later = scanned(u"later"_s);
        journal->noteAdd(later);
        journal->markFiled({later}, u"csv"_s);
        session.prepend(later);

        // In the first-turn case the worker may not have reached the write yet; the permit then
        // waits for it and the write passes without stopping.
        held->go.release();
        EXPECT_TRUE(test::run(std::move(boundary))) << c.name;
        test::run(journal->drained());
        held.reset();

        const SessionView mine = SessionView::of(*journal, session);
        // Without a clear the fresh card joins pack 4 of the long journal; after one the count
        // starts again at 0. The boundary then puts the later card one pack higher.
        const qint64 firstPack = c.clear ? 0 : 4;
        EXPECT_EQ(mine.packs.value(u"fresh"_s), firstPack) << c.name;
        EXPECT_EQ(mine.packs.value(u"later"_s), firstPack + 1) << c.name;
        if (c.clear) {
            // Nothing of the cleared session comes back into the journal's memory.
            EXPECT_EQ(journal->packIndexOf(marked), 0) << c.name;
            EXPECT_TRUE(journal->filedTo(marked).isEmpty()) << c.name;
        } else {
            EXPECT_EQ(mine.packs.value(out.result.id()), outPack) << c.name;
            EXPECT_TRUE(mine.marks.value(out.result.id()).contains(u"b:B1@"_s + QString::number(now))) << c.name;
        }
        // One row was taken out and put back and two new ones came in, so 4000 becomes 4002. After
        // a clear just the two new ones remain.
        EXPECT_EQ(mine.ids.size(), c.clear ? 2 : kRows + 2) << c.name;
        // The rows and packs come back from the file as it is; the marks reach it with the next compaction.
        {
            auto again = openJournal();
            const QList<ScanEntry> back = test::run(again->restore(*store));
            EXPECT_FALSE(again->readFailed()) << c.name;
            // Order is not compared because the row put back was written as a new add at the end
            // of the file, where a replay takes it for a newer card than it is in the session.
            expectSame(SessionView::of(*again, back), mine, false, false, c.name);
        }
        journal->snapshot(session, journal->sessionStart());
        test::run(journal->drained());
        auto again = openJournal();
        const QList<ScanEntry> back = test::run(again->restore(*store));
        // The second compaction ran with nothing changing beside it, so now order and marks must
        // match too.
        expectSame(SessionView::of(*again, back), mine, true, true, c.name);
    }
}

// ---------------------------------------------------------------- kill -9 at every step

// Each card the journal took (its "add" line written) is afterwards in the session or in the binder,
// exactly once, wherever the child was killed.
TEST(SessionJournalKill, NoCardIsLostOrDoubledByAKillAtAnyStep)
{
    const auto prepare = [](const QString &data) { QDir().mkpath(data + u"/carddata"_s); };
    QSet<QString> kinds;
    test::sweepKills(
        {QStringLiteral(SESSION_JOURNAL_KILL_CHILD), 14, true, prepare}, [&kinds](const test::KillPoint &point) {
            const QString at = QString::fromStdString(point.at);
            // True when the child got to its end without being killed; there is then no step to
            // record, and stricter checks apply at the end.
            const bool ran = point.whole;
            // The first word of a step names its kind, such as "append" or "rename". Collecting
            // them shows after the sweep that it really reached each kind of file step.
            if (!ran)
                kinds.insert(point.step().section(u' ', 0, 0));
            // The cards whose add line was written before the kill.
            const QSet<QString> committed = test::cardsAdded(point);

            const QString data = point.folder;
            const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
            // New objects on the folder the killed child left behind, as at the next start of the
            // app. The restore gets the store because the binders saved there decide which "filed"
            // lines count.
            BinderStore store(folder);
            SessionJournal journal(folder);
            const QList<ScanEntry> rows = test::run(journal.restore(store));
            EXPECT_FALSE(journal.readFailed()) << at.toStdString();
            test::run(store.load());
            // Copies are summed over the session and the binders. A card in both places gives 2
            // and one in neither gives 0, so a single comparison with 1 finds doubled and lost
            // cards alike.
            QHash<QString, qint64> seen;
            for (const ScanEntry &r : rows)
                seen[r.result.id()] += r.qty;
            for (const auto &b : store.binders()) {
                for (const auto &e : b->entries())
                    seen[e->card().id()] += e->qty();
            }
            for (const QString &id : committed)
                EXPECT_EQ(seen.value(id), 1) << at.toStdString() << " card " << id.toStdString();
            // The other direction: no card may turn up whose add line was not written before the
            // kill.
            for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                EXPECT_TRUE(committed.contains(it.key())) << at.toStdString() << " stray " << it.key().toStdString();
            // A child that ran to its end has committed eight cards, six before the compaction and
            // two after it, and filed them all, so the session must be empty.
            if (ran) {
                EXPECT_EQ(committed.size(), 8);
                EXPECT_TRUE(rows.isEmpty());
            }
        });
    // Kills fell on appends, whole-file writes, renames and the delete of the clear.
    EXPECT_TRUE(kinds.contains(u"append"_s) && kinds.contains(u"write"_s) && kinds.contains(u"rename"_s)
        && kinds.contains(u"delete"_s))
        << QStringList(kinds.cbegin(), kinds.cend()).join(u' ').toStdString();
}

}  // namespace
}  // namespace tandrel
