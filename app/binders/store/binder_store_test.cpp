// The binder store on disk: files and stems, the save chain, write order, the load's repairs, and
// kill -9 at every file step.
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binder_store_fixture.h"

#include "app/platform/core/clock.h"
#include "tests/support/kill_harness.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <utime.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Builds one row whose game is "mtg" and whose added time is 1000. The id does double duty:
// card("a") is named "Card a" and has the id "a", so a test can look for either text in the
// written file.
std::shared_ptr<BinderEntry> card(const QString &id, qint64 qty = 1)
{
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000;
    return std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"binder"_s, std::nullopt, std::nullopt),
        u"mtg"_s, std::nullopt, init);
}

// The rows are moved into the init, so a caller that needs a row later reaches it through
// entries(). An empty id is allowed and gives the name "Name " with its trailing space, which the
// first test expects to see in the file.
std::shared_ptr<Binder> binderOf(const QString &id, BinderRows rows = {})
{
    BinderInit init;
    init.createdAt = 5;
    init.entries = std::move(rows);
    return std::make_shared<Binder>(id, u"Name "_s + id, init);
}

// Records every file step; a step whose text contains `failOn` fails.
struct RecordingLayer : binders::FileLayer {
    // From construction on, the store's file steps go through this layer, so a test declares it
    // just before the save it wants to watch. Steps taken earlier are not in the list.
    RecordingLayer()
    {
        setStepHook([this](const QString &step) {
            // The step is noted before its outcome is decided, so a step made to fail is in the
            // list too.
            steps.append(step);
            // The isEmpty test comes first because every string contains the empty string: without
            // it a layer with no failOn would fail each step.
            return failOn.isEmpty() || !step.contains(failOn);
        });
        FileLayer::setCurrent(this);
    }
    // Leaving the scope takes the hook away again. The failed-save test relies on this: its retry
    // runs after the inner block and so meets no injected failure.
    ~RecordingLayer() override { FileLayer::setCurrent(nullptr); }
    QStringList steps;
    QString failOn;
};

// The tests share a pattern: fill a temporary data folder or save into it, open a store on it,
// then compare the files, the rows in memory and the captured log lines. Each test gets a fresh
// folder, log and clock.
class BinderStoreTest : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(log); }
    void TearDown() override { test::stopCapturingLog(); }

    // Each call makes a new store on the same folder with nothing in memory, which stands for the
    // next start of the program. What it loads can have come from disk alone.
    std::unique_ptr<BinderStore> openStore()
    {
        const QString data = dir.path();
        return std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    }
    QString folder() const { return dir.path() + u"/carddata/binders"_s; }
    QString file(const QString &name) const { return folder() + u'/' + name; }
    // ASSERT_TRUE leaves just this helper, which is why it returns void. A failed write marks the
    // test as failed, but the calling test still goes on to its next line.
    void put(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(folder());
        ASSERT_TRUE(test::writeAll(file(name), bytes));
    }
    // Compares whole lines, since QStringList::contains wants an equal element. Tests that know
    // just part of a line use log.filter(), which matches inside it.
    bool logged(const QString &line) const { return log.contains(line); }

    test::TempDir dir;
    QStringList log;
    // Tests see this time again in names made from the clock: the id "b90000" and the file endings
    // ".90000". It must be declared before `scoped`, which takes a reference to it and has to be
    // destroyed first.
    FakeClock clock {90'000};
    ScopedClock scoped {clock};
};

TEST_F(BinderStoreTest, SavesOneFilePerBinderUnderItsStem)
{
    auto store = openStore();
    ASSERT_TRUE(test::run(store->load()));
    EXPECT_TRUE(log.filter(u"binders: loaded"_s).isEmpty());  // nothing at all: no line
    // The three ids cover the stem rules. "x:y/z" becomes "x_y_z", the empty id becomes "binder",
    // and the id "x_y_z" finds its stem taken and becomes "x_y_z_".
    store->_setBinders({binderOf(u"x:y/z"_s, {card(u"a"_s, 2), card(u"b"_s)}), binderOf(u""_s), binderOf(u"x_y_z"_s)});
    ASSERT_TRUE(test::run(store->save()));

    // The order file lists stems, not ids, in the order of the binder list.
    EXPECT_EQ(test::readAll(file(u"order.json"_s)), R"({"version":2,"order":["x_y_z","binder","x_y_z_"]})");
    const QByteArray xyz = test::readAll(file(u"x_y_z.jsonl"_s));
    EXPECT_TRUE(xyz.startsWith(R"({"id":"x:y/z","name":"Name x:y/z","game":"mtg","created":5})"
                               "\n"
                               R"({"name":"Card a",)"));
    // The end line counts rows, not copies: two rows with 2 and 1 copies give 2, while cardCount()
    // below gives 3.
    EXPECT_TRUE(xyz.endsWith("\n{\"end\":2}\n"));
    EXPECT_EQ(test::readAll(file(u"binder.jsonl"_s)),
        "{\"id\":\"\",\"name\":\"Name \",\"game\":\"mtg\",\"created\":5}\n{\"end\":0}\n");

    // Renaming does not move the file; a save with nothing changed rewrites only the order file.
    RecordingLayer layer;
    // Nothing was edited since the last save, so no .jsonl step may show up here. The two steps
    // also show how a file is replaced: written in full under a .tmp name, then renamed over the
    // old one.
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_EQ(layer.steps,
        (QStringList {u"write "_s + file(u"order.json.tmp"_s),
            u"rename "_s + file(u"order.json.tmp"_s) + u" -> "_s + file(u"order.json"_s)}));
    store->binders()[0]->setName(u"Renamed"_s);
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_TRUE(QFileInfo::exists(file(u"x_y_z.jsonl"_s)));
    EXPECT_TRUE(test::readAll(file(u"x_y_z.jsonl"_s)).contains("Renamed"));

    // Everything reads back as written.
    auto again = openStore();
    ASSERT_TRUE(test::run(again->load()));
    ASSERT_EQ(again->binders().size(), 3U);
    EXPECT_EQ(again->binders()[0]->cardCount(), 3);
    EXPECT_EQ(again->binders()[2]->fileStem, u"x_y_z_"_s);
    EXPECT_TRUE(logged(u"binders: loaded 3 (3 cards)"_s));
}

TEST_F(BinderStoreTest, SaveRequestsDuringASaveJoinOneMoreSave)
{
    // A data folder found after an event-loop turn, so the first save is still running when the others ask.
    const QString data = dir.path();
    auto store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> {
        co_await binders::yieldToLoop();
        co_return data;
    });
    test::run(store->load());
    store->_setBinders({binderOf(u"a"_s, {card(u"x"_s)})});
    int saves = 0;
    store->addSaveListener([&saves] { ++saves; });
    // A listener that throws must not fail the save or stop the others from being told: all calls
    // below still return true and the counter still reaches 2.
    store->addSaveListener([] { throw std::runtime_error("boom"); });
    std::vector<QCoro::Task<bool>> calls;
    // A QCoro task starts running when it is called, so the first save is already waiting for the
    // data folder when the other ten are asked for.
    for (int i = 0; i < 11; ++i)
        calls.push_back(store->save());
    for (auto &c : calls)
        EXPECT_TRUE(test::run(std::move(c)));
    // Eleven requests make two saves: the first one, and a single further save that the ten later
    // callers share. That one starts after their requests, so it covers whatever they had changed.
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(logged(u"binders: a save listener threw: boom"_s));
}

// A save asked for after the one before has ended, but before that one's callers have heard so, runs
// at once; a save asked for while it runs must still come after it, or its change would never be saved.
TEST_F(BinderStoreTest, ASaveAskedWhileTheNextAlreadyRunsIsNotFoldedIntoIt)
{
    auto store = openStore();
    test::run(store->load());
    auto binder = binderOf(u"a"_s, {card(u"x"_s)});
    store->_setBinders({binder});
    std::vector<QCoro::Task<bool>> calls;
    // The listener runs after each save, and its queued call asks for two more. Without this flag
    // every save would bring on others and the test would not end.
    bool asked = false;
    store->addSaveListener([&] {
        if (asked)
            return;
        asked = true;
        // Queued now, so it runs before the first save's callers resume.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                binder->setName(u"second"_s);
                // This save starts with the name "second". The rename to "third" comes while it is
                // under way, so the next request needs a save of its own; joined to the running
                // one, it could leave "second" on disk.
                calls.push_back(store->save());
                binder->setName(u"third"_s);
                calls.push_back(store->save());
            },
            Qt::QueuedConnection);
    });
    calls.push_back(store->save());
    // The queued call adds to `calls` while this loop is running the event loop. The index and
    // size() are read afresh each round; a range-for would hold iterators that push_back can
    // invalidate.
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_TRUE(test::run(std::move(calls[i])));
    auto again = openStore();
    ASSERT_TRUE(test::run(again->load()));
    ASSERT_EQ(again->binders().size(), 1U);
    // Read by a fresh store, so the last name must have reached the disk and not just the binder
    // in memory.
    EXPECT_EQ(again->binders()[0]->name(), u"third"_s);
}

TEST_F(BinderStoreTest, AFailedSaveIsLoggedAndRetriedByTheNext)
{
    auto store = openStore();
    test::run(store->load());
    const auto a = binderOf(u"a"_s, {card(u"x"_s)});
    store->_setBinders({a});
    {
        RecordingLayer layer;
        // The text also matches "a.jsonl.tmp", so the save already fails on the first step for the
        // binder's file, its write, before any rename.
        layer.failOn = u"a.jsonl"_s;
        EXPECT_FALSE(test::run(store->save()));
    }
    EXPECT_FALSE(store->_lastSaveOk);
    EXPECT_EQ(log.filter(u"binders: save failed: injected failure"_s).size(), 1);
    // Binder files come before the order file, so a save that fails on a binder never gets as far
    // as order.json and cannot leave it naming a file that was not written.
    EXPECT_FALSE(QFileInfo::exists(file(u"order.json"_s)));
    // A binder counts as saved when savedEdits equals edits(). The failed save must leave them
    // apart, or the next save would pass over the binder and its card would stay off the disk.
    EXPECT_NE(a->savedEdits, a->edits());
    EXPECT_TRUE(test::run(store->save()));
    EXPECT_TRUE(store->_lastSaveOk);
    EXPECT_TRUE(QFileInfo::exists(file(u"a.jsonl"_s)));
}

TEST_F(BinderStoreTest, GainersAreWrittenBeforeLosersAndLoopsAreBroken)
{
    auto store = openStore();
    test::run(store->load());
    const auto a = binderOf(u"a"_s, {card(u"x"_s, 3)});
    const auto b = binderOf(u"b"_s);
    const auto c = binderOf(u"c"_s);
    store->_setBinders({a, b, c});
    test::run(store->save());

    // Moves two of three copies from a to b. If a's file were written first and the program died
    // before b's, the disk would hold one copy and the other two would be in neither file.
    a->entries()[0]->setQty(1);
    b->add(card(u"x"_s, 2));
    // The first argument is to be written before the second. The list order is a, b, c, so b
    // coming first below can only be due to this call.
    store->_orderWrites(b, a);
    RecordingLayer layer;
    test::run(store->save());
    // Keeps just the renames of binder files: the write steps have no arrow, and the order file's
    // name ends in .json.
    const auto renames = layer.steps.filter(u".jsonl.tmp -> "_s);
    ASSERT_EQ(renames.size(), 2);
    EXPECT_TRUE(renames[0].contains(u"/b.jsonl.tmp"_s));
    EXPECT_TRUE(renames[1].contains(u"/a.jsonl.tmp"_s));
    EXPECT_TRUE(store->_pendingOrders().empty());  // the gainer's file holds it

    b->_touch();
    c->_touch();
    store->_orderWrites(b, a);
    store->_orderWrites(c, b);
    // Closes the circle: b before a, c before b, a before c. No order can meet all three, so the
    // waits are dropped at once, without a save, and the log tells of it.
    store->_orderWrites(a, c);
    EXPECT_TRUE(store->_pendingOrders().empty());
    EXPECT_TRUE(logged(
        u"binders: a write-order loop over 3 binders could not be waited out; they are written in list order"_s));
}

TEST_F(BinderStoreTest, DamagedBinderFilesAreKeptAsideAndTheRestLoads)
{
    const QByteArray head = R"({"id":"p","name":"P","game":"mtg","created":1})";
    const QByteArray row = R"({"name":"R","id":"r","qty":1,"at":1})";
    // Mixes three line ends, LF, CR LF and a lone CR, with a blank line that is not a row. Two
    // rows can be read but the end line says 3, so one row counts as lost.
    put(u"p.jsonl"_s, head + "\n" + row + "\r\n\n" + R"({"name":"S","id":"s","qty":1,"at":1})" + "\r{\"end\":3}\n");
    put(u"empty.jsonl"_s, "");
    // The row holds bytes that are not valid UTF-8. That sets the whole file aside, unlike a row
    // that is merely of the wrong type, as in typed.jsonl.
    put(u"bad.jsonl"_s, head + "\n{\"name\":\"\xC3\x28\"}\n");
    put(u"nohead.jsonl"_s, "[1]\n");
    // There is no end line here, which by itself is not damage. The two bad rows, a name that is a
    // number and a quantity far out of range, are the ones counted.
    put(u"typed.jsonl"_s, head + "\n{\"name\":5}\n" + row + "\n{\"qty\":1e40}\n");
    put(u"order.json"_s, R"({"version":2,"order":["p"]})");
    put(u"empty.jsonl.failed"_s, "an earlier one");

    auto store = openStore();
    ASSERT_TRUE(test::run(store->load()));
    ASSERT_EQ(store->binders().size(), 2U);
    EXPECT_EQ(store->binders()[0]->cardCount(), 2);
    EXPECT_EQ(store->binders()[1]->cardCount(), 1);  // typed: the one good row
    // Faults are counted by file, not by line: p and typed were repaired, and empty, bad and
    // nohead were set aside, which makes 5, although typed alone has two bad rows.
    EXPECT_EQ(store->_loadFaults, 5);
    EXPECT_TRUE(logged(u"binders: \"p\" had 1 unreadable card lines; the original is kept as p.jsonl.partial"_s));
    // The message names the file's stem. The head line in typed.jsonl carries the id "p", so the
    // id would not tell the two files apart.
    EXPECT_TRUE(
        logged(u"binders: \"typed\" had 2 unreadable card lines; the original is kept as typed.jsonl.partial"_s));
    // The plain .failed name is taken by the earlier copy, so the new one gets a further ending.
    // The filter stops at the dot and leaves that ending open.
    EXPECT_EQ(
        log.filter(u"binders: \"empty\" could not be read (no head line); set aside as empty.jsonl.failed."_s).size(),
        1);
    // Three cards are the two rows of p and the one of typed. "Set aside" counts files that gave
    // no binder, not the two that were repaired.
    EXPECT_TRUE(logged(u"binders: loaded 2 (3 cards), 3 set aside"_s));
    EXPECT_TRUE(QFileInfo::exists(file(u"p.jsonl.partial"_s)));
    EXPECT_TRUE(QFileInfo::exists(file(u"bad.jsonl.failed"_s)));
    EXPECT_TRUE(QFileInfo::exists(file(u"nohead.jsonl.failed"_s)));
    EXPECT_EQ(test::readAll(file(u"empty.jsonl.failed"_s)), "an earlier one");  // never replaced
    EXPECT_FALSE(QFileInfo::exists(file(u"empty.jsonl"_s)));

    ASSERT_TRUE(test::run(store->save()));
    // The test edits nothing before this save, yet p is written again with an end line of 2. The
    // repaired binder thus gets a file that agrees with its rows, and the .partial copy still
    // holds the original bytes.
    EXPECT_TRUE(test::readAll(file(u"p.jsonl"_s)).endsWith("{\"end\":2}\n"));
    EXPECT_TRUE(QFileInfo::exists(file(u"p.jsonl.partial"_s)));
}

// A long file is read in slices; rows of one key far apart still fold into the first one's place, and
// the end line counts the rows as written, not as folded.
TEST_F(BinderStoreTest, ALongFileFoldsItsDuplicateRowsAcrossSlices)
{
    QByteArray text = R"({"id":"big","name":"Big","game":"mtg","created":1})"
                      "\n";
    text += R"({"name":"X","id":"x","qty":2,"at":5})"
            "\n";
    // Puts 6000 rows between the two rows of key "x", so the second is met long after the first.
    constexpr int kFiller = 6000;
    for (int i = 0; i < kFiller; ++i)
        text += R"({"name":"F","id":"f)" + QByteArray::number(i)
            + R"(","qty":1,"at":1})"
              "\n";
    text += R"({"name":"X new","id":"x","qty":3,"at":9})"
            "\n";
    // The count is 6002, the filler plus both "x" rows. Folding leaves 6001 entries; a load that
    // compared those with the end line would report a lost row and make a .partial copy.
    text += "{\"end\":" + QByteArray::number(kFiller + 2) + "}\n";
    put(u"big.jsonl"_s, text);
    put(u"order.json"_s, R"({"version":2,"order":["big"]})");

    auto store = openStore();
    ASSERT_TRUE(test::run(store->load()));
    ASSERT_EQ(store->binders().size(), 1U);
    const auto &big = store->binders()[0];
    ASSERT_EQ(big->entries().size(), static_cast<size_t>(kFiller + 1));
    // Folding adds the quantities, 2 + 3 = 5, takes the card details from the later row ("X new")
    // and keeps the added time 5, not 9.
    EXPECT_EQ(big->entries()[0]->qty(), 5);
    EXPECT_EQ(big->entries()[0]->card().name(), u"X new"_s);
    EXPECT_EQ(big->entries()[0]->addedAt(), 5);
    EXPECT_EQ(store->_loadFaults, 0);
    EXPECT_FALSE(QFileInfo::exists(file(u"big.jsonl.partial"_s)));
}

TEST_F(BinderStoreTest, LeftoverTmpFilesAreAdoptedOnlyWhenFinished)
{
    const QByteArray head = R"({"id":"t","name":"T"})";
    const QByteArray row = R"({"name":"R","id":"r","qty":1,"at":1})";
    // A .tmp may be taken over only if it proves itself complete: a head with a text id, and an
    // end line whose count matches the rows. "A row short" has an end line of 1 and no row. "Torn"
    // stops ten bytes into its row.
    struct Case {
        const char *what;
        QByteArray tmp;
        bool adopted;
    } cases[] = {
        {"finished", head + "\n" + row + "\n{\"end\":1}\n", true},
        {"no end line", head + "\n" + row + "\n", false},
        {"a row short", head + "\n{\"end\":1}\n", false},
        {"id not text", "{\"id\":7}\n" + row + "\n{\"end\":1}\n", false},
        {"torn", head + "\n" + row.left(10), false},
    };
    for (const Case &c : cases) {
        test::TempDir here;
        const QString f = here.path() + u"/carddata/binders"_s;
        QDir().mkpath(f);
        test::writeAll(f + u"/t.jsonl.tmp"_s, c.tmp);
        test::writeAll(f + u"/order.json"_s, R"({"order":[]})");
        // This file has no end line and is not named in the order file, yet it loads. The strict
        // end line rule is for .tmp files, and it is why each case expects at least one binder.
        test::writeAll(f + u"/kept.jsonl"_s, "{\"id\":\"k\"}\n");
        test::writeAll(f + u"/kept.jsonl.tmp"_s, "garbage");
        const QString data = here.path();
        BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store.load());
        EXPECT_EQ(store.binders().size(), c.adopted ? 2U : 1U) << c.what;
        // Adoption shows on disk as well as in memory: the .tmp content now stands under the
        // binder's own name.
        EXPECT_EQ(QFileInfo::exists(f + u"/t.jsonl"_s), c.adopted) << c.what;
        EXPECT_TRUE(QFileInfo::exists(f + u"/kept.jsonl.tmp"_s)) << c.what;  // its file exists: ignored
    }
    EXPECT_TRUE(logged(u"binders: adopted the finished write of \"t\""_s));
}

// A line past the reader's cap (what importing one huge CSV cell once wrote) is one unreadable line,
// skipped without being held; a head line past it fails the file as any unreadable head does.
TEST_F(BinderStoreTest, ALinePastTheCapIsOneUnreadableLine)
{
    const QByteArray head = R"({"id":"p","name":"P","game":"mtg","created":1})";
    const QByteArray row = R"({"name":"R","id":"r","qty":1,"at":1})";
    // The cap is passed by the name alone. With the row after it the file has two rows, as its end
    // line says, so the long line is counted once as unreadable and not a second time as missing.
    const QByteArray huge = R"({"name":")" + QByteArray(binders::LineReader::kMaxLine + 10, 'x') + R"(","id":"h"})";
    put(u"p.jsonl"_s, head + "\n" + huge + "\r\n" + row + "\n{\"end\":2}\n");
    put(u"q.jsonl"_s,
        R"({"id":"q","name":"Q","pad":")" + QByteArray(binders::LineReader::kMaxLine, 'y') + "\"}\n" + row + "\n");
    put(u"order.json"_s, R"({"version":2,"order":["p","q"]})");

    auto store = openStore();
    ASSERT_TRUE(test::run(store->load()));
    // q is lost as a whole although its row is good, because the head is what gives a binder its
    // id and name. p loses just the one row.
    ASSERT_EQ(store->binders().size(), 1U);
    EXPECT_EQ(store->binders()[0]->cardCount(), 1);
    EXPECT_TRUE(logged(u"binders: \"p\" has 1 line longer than 16 MB, counted as unreadable"_s));
    EXPECT_TRUE(logged(u"binders: \"p\" had 1 unreadable card lines; the original is kept as p.jsonl.partial"_s));
    EXPECT_EQ(log.filter(u"binders: \"q\" could not be read (the head line is longer than 16 MB)"_s).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(file(u"q.jsonl.failed"_s)));
}

// Reading is linear in the file whatever its line lengths: lines cut across blocks, CR LF split
// between two blocks, a last line without its end.
TEST(BinderLineReader, LinesOfEveryLengthAndEndComeBackWhole)
{
    test::TempDir dir;
    const QString path = dir.file(u"lines.txt"_s);
    QByteArray text;
    QList<QByteArray> expected;
    // The lengths sit just below, at and just above 65536, and one line is longer than the
    // reader's cap. Each line is filled with its own letter, so bytes that slip from one line into
    // another show up in the comparison.
    for (const qsizetype length : {0, 1, 65535, 65536, 65537, 200000, 3}) {
        const QByteArray line(length, 'a' + static_cast<char>(expected.size()));
        expected.append(line);
        text += line + (expected.size() % 2 ? "\r\n" : "\r");
    }
    text += "tail";
    expected.append("tail");
    ASSERT_TRUE(test::writeAll(path, text));
    expected.removeAt(5);  // 200000 bytes: past this reader's cap
    // Read whole, and a slice at a time: a call that stops on its budget hands out no line and loses
    // none, and the lines are the same whatever the budget.
    for (const qsizetype budget : {qsizetype(-1), qsizetype(1), qsizetype(65536), qsizetype(1) << 20}) {
        SCOPED_TRACE(budget);
        binders::LineReader reader(path, 100000);
        ASSERT_TRUE(reader.open(nullptr));
        QList<QByteArray> got;
        int stops = 0;
        for (;;) {
            // An empty result has two meanings, and `pending` tells them apart: set, the call
            // stopped on its budget and must be repeated; not set, the file has ended.
            bool pending = false;
            const auto line = reader.nextWithin(budget, &pending);
            if (pending) {
                EXPECT_FALSE(line);
                // Keeps a reader that makes no progress from looping for ever. It also means that
                // a budget of 1 may not creep through the file byte by byte.
                ASSERT_LT(++stops, 1000);
                continue;
            }
            if (!line)
                break;
            got.append(*line);
        }
        EXPECT_EQ(stops > 0, budget >= 0 && budget < (qsizetype(1) << 20)) << stops;
        ASSERT_EQ(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]) << i;
        // The long line is counted once, even where reading past it took several calls.
        EXPECT_EQ(reader.overlong(), 1);
    }
}

TEST_F(BinderStoreTest, ADamagedFileGivesWayToItsFinishedWriteInTheSameLoad)
{
    const QByteArray head = R"({"id":"a","name":"A"})";
    const QByteArray row = R"({"name":"R","id":"r","qty":2,"at":1})";
    // The head line is cut in the middle of a key, so the file gives no id. Normally a .tmp beside
    // an existing binder file is ignored; here the damaged file must first be moved to .failed
    // before its .tmp can take the place.
    put(u"a.jsonl"_s, "{\"id\":\"a\",\"na\n" + row + "\n");
    put(u"a.jsonl.tmp"_s, head + "\n" + row + "\n{\"end\":1}\n");
    put(u"b.jsonl"_s,
        R"({"id":"b","name":"B"})"
        "\n{\"end\":0}\n");
    put(u"order.json"_s, R"({"version":2,"order":["a","b"]})");

    auto store = openStore();
    ASSERT_TRUE(test::run(store->load()));
    ASSERT_EQ(store->binders().size(), 2U);
    // The adopted binder keeps the place the order file gives to its stem, ahead of b.
    EXPECT_EQ(store->binders()[0]->name(), u"A"_s);
    EXPECT_EQ(store->binders()[0]->cardCount(), 2);
    EXPECT_TRUE(logged(u"binders: adopted the finished write of \"a\""_s));
    EXPECT_TRUE(logged(u"binders: loaded 2 (2 cards), 1 set aside"_s));
    EXPECT_TRUE(QFileInfo::exists(file(u"a.jsonl.failed"_s)));
    EXPECT_FALSE(QFileInfo::exists(file(u"a.jsonl.tmp"_s)));

    // The next save keeps both in the order.
    store->binders()[1]->createGroup(u"G"_s);
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_TRUE(test::readAll(file(u"order.json"_s)).contains("\"a\""));
}

TEST_F(BinderStoreTest, AnInterruptedMergeDropsTheLoser)
{
    // The merged binder's file names the binders it took in, and it is written before the loser's
    // file is deleted. Finding both on disk means the deletion never happened. "gone" has no file,
    // so there is nothing to do for it.
    put(u"g.jsonl"_s,
        R"({"id":"g","name":"G","mergedFrom":["l","gone"]})"
        "\n{\"end\":0}\n");
    put(u"l.jsonl"_s,
        R"({"id":"l","name":"L"})"
        "\n{\"end\":0}\n");
    auto store = openStore();
    test::run(store->load());
    ASSERT_EQ(store->binders().size(), 1U);
    // The list is emptied once the leftovers are dealt with, and the next save takes it out of the
    // file too, though the test makes no edit. Left there, it would mark l for deletion again on
    // later loads.
    EXPECT_TRUE(store->binders()[0]->mergedFrom().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file(u"l.jsonl"_s)));
    EXPECT_TRUE(logged(
        u"binders: \"L\" was already merged into \"G\" (a kill came between the two disk writes); its leftover file is deleted"_s));
    test::run(store->save());
    EXPECT_FALSE(test::readAll(file(u"g.jsonl"_s)).contains("mergedFrom"));
}

TEST_F(BinderStoreTest, TheOldSingleFileMigratesAndANewerOneWins)
{
    const QString carddata = dir.path() + u"/carddata"_s;
    QDir().mkpath(carddata);
    // The first binder names no game of its own and gets "pokemon" from its card. The other two
    // have no id and get one from the clock, 90000; the second of them takes "-2" because the
    // first id is in use.
    const QByteArray v1 = R"({"binders":[{"id":"a","name":"A","cards":[{"name":"X","id":"x","game":"pokemon"}]},)"
                          R"({"name":"NoId","cards":[]},{"name":"NoId2"}]})";
    test::writeAll(carddata + u"/binders.json"_s, v1);
    {
        auto store = openStore();
        test::run(store->load());
        ASSERT_EQ(store->binders().size(), 3U);
        EXPECT_EQ(store->binders()[0]->game(), u"pokemon"_s);
        EXPECT_EQ(store->binders()[1]->id(), u"b90000"_s);
        EXPECT_EQ(store->binders()[2]->id(), u"b90000-2"_s);
        test::run(store->save());
    }
    EXPECT_FALSE(QFileInfo::exists(carddata + u"/binders.json"_s));
    EXPECT_TRUE(QFileInfo::exists(carddata + u"/binders.v1.json"_s));

    // An old copy put back, newer than the order file: it wins, and files it lacks are kept aside.
    test::writeAll(carddata + u"/binders.json"_s, R"({"binders":[{"id":"a","name":"A2","cards":[]}]})");
    const QByteArray order = QFile::encodeName(folder() + u"/order.json"_s);
    // Dates the order file to shortly after 1970, so binders.json is the newer one without the
    // test having to wait. The same value serves the third store below.
    struct utimbuf old {
        1000, 1000
    };
    ::utime(order.constData(), &old);
    {
        auto store = openStore();
        test::run(store->load());
        EXPECT_TRUE(logged(u"binders: binders.json is newer than the v2 store -- loading it"_s));
        ASSERT_EQ(store->binders().size(), 1U);
        // The save makes the old file's content the state on disk: a.jsonl now holds "A2", and
        // b90000.jsonl, which the old file does not have, is renamed rather than deleted.
        test::run(store->save());
    }
    EXPECT_TRUE(QFileInfo::exists(file(u"b90000.jsonl.superseded"_s)));
    EXPECT_TRUE(
        logged(u"binders: \"b90000\" is not in the newer binders.json -- kept aside as b90000.jsonl.superseded"_s));
    EXPECT_TRUE(test::readAll(file(u"a.jsonl"_s)).contains("A2"));
    // binders.v1.json was taken: the second old file gets a name of its own, never deleted.
    EXPECT_FALSE(QFileInfo::exists(carddata + u"/binders.json"_s));
    EXPECT_TRUE(QFileInfo::exists(carddata + u"/binders.v1.90000.json"_s));

    // An unreadable old file is set aside and the store starts empty.
    test::TempDir other;
    QDir().mkpath(other.path() + u"/carddata"_s);
    // An id that is a number makes the whole old file unreadable, not just that one binder.
    test::writeAll(other.path() + u"/carddata/binders.json"_s, R"({"binders":[{"id":5}]})");
    const QString data = other.path();
    BinderStore broken([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(broken.load());
    EXPECT_TRUE(broken.binders().empty());
    EXPECT_TRUE(QFileInfo::exists(data + u"/carddata/binders.json.corrupt"_s));
    EXPECT_EQ(log.filter(u"binders: LOAD FAILED, preserving file: "_s).size(), 1);

    // An unreadable old file newer than the order file: the binder files load, and the first save sets
    // none of them aside as superseded.
    test::TempDir third;
    const QString store3 = third.path() + u"/carddata/binders"_s;
    QDir().mkpath(store3);
    test::writeAll(store3 + u"/keep.jsonl"_s,
        R"({"id":"keep","name":"Keep","game":"mtg","created":1})"
        "\n");
    test::writeAll(store3 + u"/order.json"_s, R"({"order":["keep"]})");
    test::writeAll(third.path() + u"/carddata/binders.json"_s, "\xff not json");
    const QByteArray order3 = QFile::encodeName(store3 + u"/order.json"_s);
    ::utime(order3.constData(), &old);
    const QString data3 = third.path();
    BinderStore fallback([data3]() -> QCoro::Task<std::optional<QString>> { co_return data3; });
    test::run(fallback.load());
    // Being newer is not enough for the old file to win; it must also be readable. If the failed
    // one still counted as the winner, the save below would treat keep.jsonl as a binder it lacks
    // and move it aside.
    ASSERT_EQ(fallback.binders().size(), 1U);
    EXPECT_EQ(fallback.binders()[0]->id(), u"keep"_s);
    EXPECT_TRUE(QFileInfo::exists(data3 + u"/carddata/binders.json.corrupt"_s));
    EXPECT_TRUE(test::run(fallback.save()));
    EXPECT_TRUE(QFileInfo::exists(store3 + u"/keep.jsonl"_s));
    EXPECT_FALSE(QFileInfo::exists(store3 + u"/keep.jsonl.superseded"_s));
}

// A finished write a kill left in a ".tmp" beside an old single file that wins: the first save deals
// with it as with the binder files, so the next start never brings back a binder the old file lacks.
TEST_F(BinderStoreTest, ALeftoverWriteBesideAWinningOldFileNeverComesBack)
{
    const QByteArray leftover = R"({"id":"t","name":"T"})"
                                "\n"
                                R"({"name":"R","id":"r","qty":1,"at":1})"
                                "\n{\"end\":1}\n";
    // The order file decides what becomes of the leftover. With one, the store was in use before,
    // so the leftover may hold cards found nowhere else and is kept. Without one, a migration was
    // cut short and the old file still has everything.
    struct Case {
        const char *what;
        bool orderFile;  // an older order file: the old file is newer; none: a migration a kill cut
        bool keptAside;  // the leftover is kept as t.jsonl.tmp.superseded (else deleted)
    } cases[] = {
        {"newer than the order file", true, true},
        {"no order file yet", false, false},
    };
    for (const Case &c : cases) {
        test::TempDir here;
        const QString carddata = here.path() + u"/carddata"_s;
        const QString f = carddata + u"/binders"_s;
        QDir().mkpath(f);
        test::writeAll(f + u"/t.jsonl.tmp"_s, leftover);
        // An earlier aside copy of the same stem is never replaced.
        test::writeAll(f + u"/t.jsonl.tmp.superseded"_s, "earlier");
        if (c.orderFile) {
            test::writeAll(f + u"/order.json"_s, R"({"version":2,"order":[]})");
            struct utimbuf old {
                1000, 1000
            };
            ::utime(QFile::encodeName(f + u"/order.json"_s).constData(), &old);
        }
        test::writeAll(carddata + u"/binders.json"_s, R"({"binders":[{"id":"a","name":"A","cards":[]}]})");
        const QString data = here.path();
        // The second start is the real check: the first save has dealt with binders.json by then,
        // so a .tmp still lying there would be adopted as binder "t".
        for (int start = 0; start < 2; ++start) {
            BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
            ASSERT_TRUE(test::run(store.load())) << c.what;
            ASSERT_EQ(store.binders().size(), 1U) << c.what << " start " << start;
            EXPECT_EQ(store.binders()[0]->id(), u"a"_s) << c.what;
            // Makes the binder count as unsaved, so that each round really writes its file.
            store.binders()[0]->savedEdits = -1;
            ASSERT_TRUE(test::run(store.save())) << c.what;
        }
        EXPECT_FALSE(QFileInfo::exists(f + u"/t.jsonl.tmp"_s)) << c.what;
        EXPECT_FALSE(QFileInfo::exists(f + u"/t.jsonl"_s)) << c.what;
        EXPECT_EQ(test::readAll(f + u"/t.jsonl.tmp.superseded"_s), QByteArray("earlier")) << c.what;
        // The plain aside name is taken by "earlier", so the kept leftover gets the clock's 90000
        // at its end.
        EXPECT_EQ(QFileInfo::exists(f + u"/t.jsonl.tmp.superseded.90000"_s), c.keptAside) << c.what;
    }
    EXPECT_TRUE(logged(u"binders: \"t\" is not in the newer binders.json -- its unfinished write is kept aside as "
                       u"t.jsonl.tmp.superseded.90000"_s));
}

// Counts read from files may be as large as 64 bits hold: the load's total holds at the range.
TEST_F(BinderStoreTest, CardCountsPastTheRangeAreHeldAtItInTheLoadLine)
{
    // The quantity is 2^63 - 1, the largest a qint64 holds. Adding the second binder's count would
    // overflow, so the total stays at that value.
    const QByteArray row = R"({"name":"R","id":"r","qty":9223372036854775807,"at":1})";
    put(u"a.jsonl"_s,
        R"({"id":"a","name":"A"})"
        "\n" + row
            + "\n{\"end\":1}\n");
    put(u"b.jsonl"_s,
        R"({"id":"b","name":"B"})"
        "\n" + row
            + "\n{\"end\":1}\n");
    put(u"order.json"_s, R"({"version":2,"order":["a","b"]})");
    auto store = openStore();
    ASSERT_TRUE(test::run(store->load()));
    ASSERT_EQ(store->binders().size(), 2U);
    EXPECT_TRUE(logged(u"binders: loaded 2 (9223372036854775807 cards)"_s));
}

TEST_F(BinderStoreTest, TwoCallersShareOneLoad)
{
    put(u"a.jsonl"_s,
        R"({"id":"a"})"
        "\n");
    auto store = openStore();
    // Both loads are asked for before either is waited for, so the second finds the first under
    // way. One "loaded" line shows that the folder was read once.
    auto first = store->load();
    auto second = store->load();
    EXPECT_TRUE(test::run(std::move(first)));
    EXPECT_TRUE(test::run(std::move(second)));
    EXPECT_EQ(log.filter(u"binders: loaded"_s).size(), 1);
    put(u"b.jsonl"_s,
        R"({"id":"b"})"
        "\n");
    EXPECT_TRUE(test::run(store->load()));
    EXPECT_EQ(store->binders().size(), 1U);  // never read again in the run
}

// ---------------------------------------------------------------- kill -9 at every step

struct Holding {
    QHash<QString, qint64> cards;  // card id -> copies
};

// Loads the folder as the next start would, repairs included, and returns what each binder holds.
// Names of files set aside go to `asides`, which callers expect to be empty: a kill must not leave
// anything that looks like damage.
QHash<QString, Holding> reopen(const QString &data, QStringList *asides)
{
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store.load());
    QHash<QString, Holding> out;
    for (const auto &b : store.binders()) {
        // Makes an entry even for a binder without cards, so contains() tells whether the binder
        // exists. Rows with the same card id are added up.
        Holding &h = out[b->id()];
        for (const auto &r : b->entries())
            h.cards[r->card().id()] += r->qty();
    }
    const QDir folder(data + u"/carddata/binders"_s);
    *asides = folder.entryList({u"*.partial*"_s, u"*.failed*"_s, u"*.corrupt*"_s}, QDir::Files);
    return out;
}

TEST_F(BinderStoreTest, AKillAtAnyFileStepLosesNoCard)
{
    const QByteArray v1 = R"({"binders":[)"
                          R"({"id":"A","name":"A","cards":[{"name":"X","set":"S","cn":"1","id":"x","qty":3},)"
                          R"({"name":"Y","set":"S","cn":"2","id":"y","qty":1}]},)"
                          R"({"id":"B","name":"B","cards":[{"name":"Z","set":"S","cn":"3","id":"z","qty":2}]},)"
                          R"({"id":"D","name":"D","cards":[]}]})";
    const auto prepare = [&v1](const QString &data) {
        QDir().mkpath(data + u"/carddata"_s);
        const QString old = data + u"/carddata/binders.json"_s;
        test::writeAll(old, v1);
        // Dates the old file far back, so whatever the child process writes is newer and the old
        // file cannot win over a finished migration by its time.
        struct utimbuf earlier {
            1000, 1000
        };
        ::utime(QFile::encodeName(old).constData(), &earlier);
    };

    test::TempDir full;
    prepare(full.path());
    // Step 0 means no kill. This run gives the number of steps for the loop below, and its folder
    // is checked at the end for the final state.
    const test::KilledRun whole = test::runKilledAt(QStringLiteral(BINDER_KILL_CHILD), {full.path()}, 0);
    ASSERT_TRUE(whole.finished) << whole.errors.toStdString();
    // Guards the sweep itself: if the child stopped reporting its steps, the loop would run few
    // times or not at all and the test would pass without checking anything.
    ASSERT_GE(whole.steps, 15);

    for (int k = 1; k <= whole.steps; ++k) {
        test::TempDir here;
        prepare(here.path());
        const test::KilledRun run = test::runKilledAt(QStringLiteral(BINDER_KILL_CHILD), {here.path()}, k);
        // A run that finishes was not killed, and its folder would say nothing about step k.
        ASSERT_FALSE(run.finished) << k;
        const QString at = u"killed at step "_s + QString::number(k) + u": "_s + run.names.value(k - 1);
        QStringList asides;
        const auto held = reopen(here.path(), &asides);
        EXPECT_TRUE(asides.isEmpty()) << at.toStdString() << " " << asides.join(u' ').toStdString();
        ASSERT_TRUE(held.contains(u"A"_s)) << at.toStdString();
        ASSERT_TRUE(held.contains(u"B"_s)) << at.toStdString();
        const qint64 xa = held[u"A"_s].cards.value(u"x"_s);
        const qint64 xb = held[u"B"_s].cards.value(u"x"_s);
        // Moved copies are in both binders or in one, never in neither.
        EXPECT_GE(xa + xb, 3) << at.toStdString();
        EXPECT_TRUE(xa == 3 || xa == 1) << at.toStdString();
        EXPECT_EQ(held[u"A"_s].cards.value(u"y"_s), 1) << at.toStdString();
        EXPECT_EQ(held[u"B"_s].cards.value(u"z"_s), 2) << at.toStdString();
        // C is made during the run, so it may be missing after an early kill. If it is there it
        // must be whole, with both of its cards.
        if (held.contains(u"C"_s)) {
            EXPECT_EQ(held[u"C"_s].cards.value(u"c1"_s), 1) << at.toStdString();
            EXPECT_EQ(held[u"C"_s].cards.value(u"c2"_s), 1) << at.toStdString();
        }
    }

    QStringList asides;
    const auto done = reopen(full.path(), &asides);
    EXPECT_EQ(done[u"A"_s].cards.value(u"x"_s), 1);
    EXPECT_EQ(done[u"B"_s].cards.value(u"x"_s), 2);
    EXPECT_TRUE(done.contains(u"C"_s));
    EXPECT_FALSE(done.contains(u"D"_s));
}

// A binder of three chunks, one row changed and a new binder beside it, killed at each step of the
// streamed write: every row is there, the changed one as it was or as it became.
TEST_F(BinderStoreTest, AKillWhileALongBinderIsStreamedLosesNoRow)
{
    // Static, so the lambdas below can use it without a capture even where EXPECT_EQ takes it by
    // reference.
    static constexpr int rows = 4500;
    const auto prepare = [](const QString &data) { test::writeLongBinder(data, rows); };
    test::sweepKills({QStringLiteral(BINDER_SAVE_KILL_CHILD), 8, true, prepare}, [](const test::KillPoint &point) {
        QStringList asides;
        const auto held = reopen(point.folder, &asides);
        EXPECT_TRUE(asides.isEmpty()) << point.at << " " << asides.join(u' ').toStdString();
        ASSERT_TRUE(held.contains(u"big"_s)) << point.at;
        const Holding &big = held[u"big"_s];
        // An exact count: a write cut off between chunks would give fewer rows, and rows of an old
        // and a new file mixed together could give more.
        EXPECT_EQ(big.cards.size(), rows) << point.at;
        // Row r3000 goes from 1 copy to 7. Either value is a whole file, the one before or the one
        // after. r4499 is the last row, so its presence shows that the end was reached.
        const qint64 changed = big.cards.value(u"r3000"_s);
        EXPECT_TRUE(changed == 1 || changed == 7) << point.at << " " << changed;
        EXPECT_EQ(big.cards.value(u"r4499"_s), 1) << point.at;
        // Just the run that was allowed to finish must show the change and the new binder; a
        // killed one may have either state.
        if (point.whole) {
            EXPECT_EQ(changed, 7);
            EXPECT_EQ(held.value(u"small"_s).cards.value(u"s1"_s), 1);
        }
    });
}

// What an earlier run may have left at a binder's ".tmp" name: a link is replaced without being
// written through, an empty folder is removed, a folder with something in it fails the save (logged,
// retried by the next one) and is left as it is.
TEST_F(BinderStoreTest, ALeftoverInTheWayOfAWriteIsClearedOrRefusedNeverFollowed)
{
    enum class Leftover { link, emptyFolder, fullFolder };
    const struct Case {
        const char *what;
        Leftover leftover;
        bool saved;
    } cases[] = {
        {"a link to a file elsewhere", Leftover::link, true},
        {"an empty folder", Leftover::emptyFolder, true},
        {"a folder with a file in it", Leftover::fullFolder, false},
    };
    for (const Case &c : cases) {
        log.clear();
        test::TempDir here;
        const QString data = here.path();
        const QString f = data + u"/carddata/binders"_s;
        const QString tmp = f + u"/b.jsonl.tmp"_s;
        const QString outside = data + u"/outside.txt"_s;
        BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        test::run(store.load());
        auto b = binderOf(u"b"_s, {card(u"one"_s)});
        store._setBinders({b});
        ASSERT_TRUE(test::run(store.save())) << c.what;
        // The first save gives the binder a good file, so the refused case can show that a failed
        // save leaves it byte for byte as it was.
        const QByteArray before = test::readAll(f + u"/b.jsonl"_s);

        switch (c.leftover) {
        case Leftover::link:
            test::writeAll(outside, "not a binder");
            ASSERT_TRUE(QFile::link(outside, tmp)) << c.what;
            break;
        case Leftover::emptyFolder:
            ASSERT_TRUE(QDir().mkpath(tmp)) << c.what;
            break;
        case Leftover::fullFolder:
            ASSERT_TRUE(QDir().mkpath(tmp)) << c.what;
            test::writeAll(tmp + u"/inside.txt"_s, "someone's");
            break;
        }
        b->add(card(u"two"_s));
        EXPECT_EQ(test::run(store.save()), c.saved) << c.what;
        EXPECT_EQ(store._lastSaveOk, c.saved) << c.what;
        const QByteArray after = test::readAll(f + u"/b.jsonl"_s);
        if (c.saved) {
            EXPECT_TRUE(after.contains("\"two\"")) << c.what;
            // exists() follows a link and is false for one whose target is gone, so isSymLink() is
            // asked as well to be sure that nothing is left at the name.
            EXPECT_FALSE(QFileInfo(tmp).exists() || QFileInfo(tmp).isSymLink()) << c.what;
        } else {
            EXPECT_EQ(after, before) << c.what;
            EXPECT_EQ(test::readAll(tmp + u"/inside.txt"_s), "someone's") << c.what;
            EXPECT_TRUE(logged(u"binders: save failed: a folder that is not empty is in the way ("_s + tmp + u')'))
                << c.what << " " << log.join(u'\n').toStdString();
            // Turns the full folder into an empty one, which a save may remove. The card "two" was
            // not marked as saved by the failed attempt, so the retry writes it without a new
            // edit.
            QFile::remove(tmp + u"/inside.txt"_s);
            EXPECT_TRUE(test::run(store.save())) << c.what;
            EXPECT_TRUE(test::readAll(f + u"/b.jsonl"_s).contains("\"two\"")) << c.what;
        }
        if (c.leftover == Leftover::link) {
            // Had the write gone through the link, this file would now hold the binder.
            EXPECT_EQ(test::readAll(outside), "not a binder") << c.what;
        }
    }

    // A link standing for the finished write of a binder whose file is missing is not taken over.
    test::TempDir here;
    const QString f = here.path() + u"/carddata/binders"_s;
    QDir().mkpath(f);
    const QString elsewhere = here.path() + u"/elsewhere.jsonl"_s;
    const QByteArray finished = R"({"id":"t","name":"T"})"
                                "\n"
                                R"({"name":"R","id":"r","qty":1,"at":1})"
                                "\n{\"end\":1}\n";
    test::writeAll(elsewhere, finished);
    // The target is a complete and valid write, and the order file names "t", so being a link is
    // the one reason left for not adopting it.
    ASSERT_TRUE(QFile::link(elsewhere, f + u"/t.jsonl.tmp"_s));
    test::writeAll(f + u"/order.json"_s, R"({"order":["t"]})");
    const QString data = here.path();
    BinderStore store([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    test::run(store.load());
    EXPECT_TRUE(store.binders().empty());
    EXPECT_FALSE(QFileInfo::exists(f + u"/t.jsonl"_s));
    EXPECT_EQ(test::readAll(elsewhere), finished);
    EXPECT_FALSE(logged(u"binders: adopted the finished write of \"t\""_s));
}

}  // namespace
}  // namespace tandrel
