// The rip session over the real session journal: what it answers unbound, the lines its writes leave
// in the journal, what its listeners hear, and a restart over the journal it left.
#include "app/stream/rips/rip.h"

#include "app/binders/store/binder_store.h"
#include "app/session/session_journal.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kRipNow = 1'750'000'000'000;

ScanEntry ripPulledRow(const QString &id, std::optional<double> usd, int qty = 1)
{
    ScanEntry e(
        CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"mtg:"_s + id, std::nullopt, std::nullopt));
    e.qty = qty;
    e.finish = u"nonfoil"_s;
    e.prices.insert(u"usd"_s, usd);
    return e;
}

class RipSessionTest : public ::testing::Test {
protected:
    RipSessionTest() { journal = openJournal(); }
    ~RipSessionTest() override
    {
        rip.unbind(journal.get());
        test::run(journal->drained());
        // A note's own wait for its line is resumed from the loop, which a drain that found the queue
        // already run never turns: delivered here rather than left queued at exit.
        test::pumpEvents();
    }

    std::unique_ptr<SessionJournal> openJournal()
    {
        const QString data = dir.path();
        return std::make_unique<SessionJournal>(
            [data]() -> QCoro::Task<std::optional<QString>> { co_return data; }, [] { return kRipNow; });
    }
    // The page's commit: the row on top of the pile, then its "add".
    void scan(ScanEntry row)
    {
        rows.prepend(row);
        journal->noteAdd(row);
    }
    // The journal's lines that are not row lines, as written.
    QStringList ripLines()
    {
        test::run(journal->drained());
        QStringList out;
        for (const QByteArray &line : test::readAll(dir.path() + u"/carddata/session_journal.jsonl"_s).split('\n')) {
            if (line.isEmpty() || line.startsWith("{\"op\":\"add\""))
                continue;
            out.append(QString::fromUtf8(line));
        }
        return out;
    }

    test::TempDir dir;
    std::unique_ptr<SessionJournal> journal;
    QList<ScanEntry> rows;
    RipSession rip;
};

TEST_F(RipSessionTest, UnboundItAnswersNothingAndWritesNothing)
{
    EXPECT_FALSE(rip.bound());
    EXPECT_EQ(rip.currentPackIndex(), 0);
    EXPECT_EQ(rip.packEpoch(), 0);
    EXPECT_EQ(rip.packOf(ripPulledRow(u"a"_s, 1.0)), 0);
    EXPECT_EQ(rip.productOf(0), std::nullopt);
    EXPECT_FALSE(rip.canCloseCurrentPack());
    EXPECT_FALSE(rip.ripping());
    EXPECT_TRUE(test::run(rip.nextPack()));
    rip.stampProduct(RipProductStamp {u"mtg"_s, u"Box"_s, {}});
    rip.setCostBasis(10.0, false);
    const RipTotals t = rip.totals();
    EXPECT_EQ(t.cards, 0);
    EXPECT_EQ(t.packNumber, 1);
    EXPECT_EQ(rip.effectiveCost(t), std::nullopt);
    EXPECT_TRUE(rip.view().empty());
    EXPECT_FALSE(QDir(dir.path() + u"/carddata"_s).exists(u"session_journal.jsonl"_s));
}

TEST_F(RipSessionTest, AnEmptyBoundSessionIsNotARipYet)
{
    rip.bind(&rows, journal.get());
    const RipTotals t = rip.totals();
    EXPECT_EQ(t.cards, 0);
    EXPECT_FALSE(t.anyPriced || t.anyUnpriced);
    EXPECT_EQ(t.packNumber, 1);
    EXPECT_EQ(t.packs, 0);
    EXPECT_TRUE(rip.view().empty());
    EXPECT_FALSE(rip.ripping());
    EXPECT_FALSE(rip.canCloseCurrentPack());
}

TEST_F(RipSessionTest, ItsWritesLeaveTheirLinesAndEveryChangeIsHeard)
{
    int heard = 0;
    const int id = rip.addListener([&heard] { ++heard; });
    rip.bind(&rows, journal.get());
    // The binding itself is told once, on the next turn of the loop.
    EXPECT_EQ(heard, 0);
    test::pumpEvents();
    EXPECT_EQ(heard, 1);

    scan(ripPulledRow(u"a"_s, 2.0));
    EXPECT_EQ(heard, 2);
    EXPECT_TRUE(rip.canCloseCurrentPack());
    EXPECT_FALSE(rip.ripping());

    const RipProductStamp box {u"mtg"_s, u"Play Booster"_s, u"DSK"_s};
    rip.stampProduct(box);
    rip.stampProduct(box);  // what the pack already has: no line, no change
    EXPECT_EQ(heard, 3);
    EXPECT_TRUE(test::run(rip.nextPack()));
    EXPECT_EQ(heard, 4);
    EXPECT_EQ(rip.currentPackIndex(), 1);
    EXPECT_EQ(rip.productOf(1), box);
    EXPECT_TRUE(rip.ripping());
    EXPECT_FALSE(rip.canCloseCurrentPack());

    rip.stampProduct(std::nullopt);  // withdrawn from pack 1, which had it
    rip.stampProduct(std::nullopt);  // nothing left to withdraw: no line
    EXPECT_EQ(rip.productOf(1), std::nullopt);
    rip.setCostBasis(4.99, true);
    rip.setCostBasis(std::nullopt, true);  // no basis is never per pack
    EXPECT_EQ(heard, 8);

    EXPECT_EQ(ripLines(),
        (QStringList {
            u"{\"op\":\"prod\",\"p\":0,\"g\":\"mtg\",\"n\":\"Play Booster\",\"s\":\"DSK\"}"_s,
            u"{\"op\":\"pack\",\"at\":1750000000000}"_s,
            u"{\"op\":\"prod\",\"p\":1,\"g\":\"mtg\",\"n\":\"Play Booster\",\"s\":\"DSK\"}"_s,
            u"{\"op\":\"prod\",\"p\":1,\"x\":1}"_s,
            u"{\"op\":\"basis\",\"v\":4.99,\"m\":\"pp\"}"_s,
            u"{\"op\":\"basis\",\"v\":null}"_s,
        }));

    // The box lives in memory; a clear of the session forgets it and the rip with it.
    rip.setSealedBox(std::make_shared<const SealedProduct>(SealedProduct {u"mtg"_s, u"Box"_s, u"DSK"_s, 9000, false}));
    const auto held = rip.sealedBox();
    rip.setSealedBox(held);  // the very box again: nothing
    EXPECT_EQ(heard, 9);
    rows.clear();
    journal->noteClear();
    EXPECT_EQ(rip.sealedBox(), nullptr);
    EXPECT_EQ(heard, 11);  // the clear's change, then the box forgotten
    EXPECT_EQ(rip.currentPackIndex(), 0);
    EXPECT_EQ(rip.packEpoch(), 1);
    EXPECT_FALSE(rip.ripping());

    rip.removeListener(id);
    scan(ripPulledRow(u"b"_s, 1.0));
    EXPECT_EQ(heard, 11);
}

TEST_F(RipSessionTest, APerPackBasisCostsThePacksThatHoldCards)
{
    rip.bind(&rows, journal.get());
    rip.setCostBasis(4.99, true);
    EXPECT_TRUE(rip.ripping());
    EXPECT_EQ(rip.effectiveCost(rip.totals()), 4.99);

    scan(ripPulledRow(u"a"_s, 3.0));
    test::run(rip.nextPack());
    test::run(rip.nextPack());
    scan(ripPulledRow(u"b"_s, std::nullopt));
    const RipTotals t = rip.totals();
    EXPECT_EQ(t.packs, 2);
    EXPECT_EQ(t.packNumber, 2);
    EXPECT_DOUBLE_EQ(*rip.effectiveCost(t), 9.98);
    EXPECT_EQ(rip::ripDeltaLine(rip.effectiveCost(t), t.anyPriced, t.anyUnpriced, t.value), u"down $6.98 at most"_s);
    const RipView view = rip.view();
    ASSERT_EQ(view.packs.size(), 2u);
    EXPECT_EQ(view.packs[1].index, 2);
    EXPECT_EQ(view.packs[1].number, 2);

    rip.setCostBasis(20.0, false);
    EXPECT_EQ(rip.effectiveCost(rip.totals()), 20.0);
}

TEST_F(RipSessionTest, ARestartOverTheJournalGivesTheSameRip)
{
    rip.bind(&rows, journal.get());
    scan(ripPulledRow(u"a"_s, 2.0, 2));
    rip.stampProduct(RipProductStamp {u"mtg"_s, u"Play Booster"_s, u"DSK"_s});
    test::run(rip.nextPack());
    scan(ripPulledRow(u"b"_s, 5.0));
    rip.setCostBasis(3.0, true);
    const RipTotals before = rip.totals();
    rip.unbind(journal.get());
    test::run(journal->drained());

    auto again = openJournal();
    BinderStore store([data = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    QList<ScanEntry> restored = test::run(again->restore(store));
    rip.bind(&restored, again.get());
    const RipTotals after = rip.totals();
    EXPECT_EQ(after.cards, before.cards);
    EXPECT_DOUBLE_EQ(after.value, before.value);
    EXPECT_EQ(after.packs, before.packs);
    EXPECT_EQ(after.packNumber, before.packNumber);
    EXPECT_EQ(rip.currentPackIndex(), 1);
    EXPECT_EQ(rip.effectiveCost(after), 6.0);
    const RipView view = rip.view();
    ASSERT_EQ(view.packs.size(), 2u);
    EXPECT_EQ(view.packs[1].product, (RipProductStamp {u"mtg"_s, u"Play Booster"_s, u"DSK"_s}));
    EXPECT_EQ(view.packs[1].rows.first().result.name(), u"Card b"_s);
    rip.unbind(again.get());
}

TEST_F(RipSessionTest, LostPackLinesAreMadeUpByThePacksTheAddsCarry)
{
    QDir().mkpath(dir.path() + u"/carddata"_s);
    Json add = Json::object();
    add["op"] = "add";
    add["k"] = 1;
    add["at"] = kRipNow;
    add["p"] = 4;
    add["e"] = session_store::scanEntryToJson(ripPulledRow(u"late"_s, 1.0));
    ASSERT_TRUE(test::writeAll(dir.path() + u"/carddata/session_journal.jsonl"_s,
        QByteArray("{\"op\":\"pack\",\"at\":1}\n") + QByteArray::fromStdString(add.dump()) + '\n'));
    BinderStore store([data = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    QList<ScanEntry> restored = test::run(journal->restore(store));
    rip.bind(&restored, journal.get());
    EXPECT_EQ(rip.currentPackIndex(), 4);
    EXPECT_TRUE(rip.canCloseCurrentPack());
    EXPECT_EQ(rip.totals().packNumber, 1);
}

}  // namespace
}  // namespace tandrel
