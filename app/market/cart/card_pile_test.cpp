// A dragged pile as a Tray batch: only the pile's rows still in the Tray, from the binder on show,
// with copies, in the pile's order.
#include "app/market/cart/card_pile.h"

#include "app/market/cart/tray_test_rows.h"
#include "tests/support/test_support.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(CardPile, TheBatchKeepsThePilesTrayRowsFromTheSourceWithCopies)
{
    test::TempDir dir;
    const QString path = dir.path();
    CartService tray([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
    test::run(tray.load());
    // The writes the changes queue end before the Tray and its folder go, however the test ends.
    const auto writesEnd = qScopeGuard([&tray] { test::run(tray.saved()); });
    Binder bulk(u"bulk"_s, u"Bulk"_s);
    Binder trade(u"trade"_s, u"Trade"_s);
    auto bolt = test::trayRow(u"Bolt"_s, 3);
    auto elf = test::trayRow(u"Elf"_s, 2);
    auto opt = test::trayRow(u"Opt"_s, 1);
    bulk.add(bolt);
    bulk.add(elf);
    trade.add(opt);
    tray.addFromBinder(bulk, {{bolt, 2}, {elf, 2}});
    tray.addFromBinder(trade, {{opt, 1}});
    ASSERT_EQ(tray.rows().size(), 3u);
    const auto trayBolt = tray.rows()[0];
    const auto trayElf = tray.rows()[1];
    const auto trayOpt = tray.rows()[2];
    // Reversed, with a row of another binder, a detached copy and a row emptied meanwhile.
    auto stranger = test::trayRow(u"Bolt"_s, 2);
    const cart::TrayRowList batch = card_move::pileBatch(tray, bulk, {trayElf, trayOpt, stranger, trayBolt});
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].first, trayElf);
    EXPECT_EQ(batch[0].second, 2);
    EXPECT_EQ(batch[1].first, trayBolt);
    EXPECT_EQ(batch[1].second, 2);
    trayElf->_setQtyRaw(0);
    EXPECT_EQ(card_move::pileBatch(tray, bulk, {trayElf, trayBolt}).size(), 1u);
    EXPECT_TRUE(card_move::pileBatch(tray, bulk, {}).empty());
}

// A pile's rows taken from a full Tray and put back: each at its place with its count and source, and
// a put back that meets a copy added meanwhile merges into it instead.
TEST(CardPile, APileTakenFromTheTrayGoesBackWhereItStood)
{
    test::TempDir dir;
    const QString path = dir.path();
    CartService tray([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
    test::run(tray.load());
    // The writes the changes queue end before the Tray and its folder go, however the test ends.
    const auto writesEnd = qScopeGuard([&tray] { test::run(tray.saved()); });
    Binder bulk(u"bulk"_s, u"Bulk"_s);
    PickMap picks;
    for (int i = 0; i < 40; ++i) {
        auto r = test::trayRow(u"Card "_s + QString::number(i), 1 + i % 3);
        bulk.add(r);
        picks.emplace_back(r, r->qty());
    }
    tray.addFromBinder(bulk, picks);
    tray.addEntry(*test::trayRow(u"Loose"_s, 1));
    const BinderRows before = tray.rows();
    ASSERT_EQ(before.size(), 41u);
    TrayCounts counts;
    for (size_t i = 0; i < before.size(); i += 2)
        counts.emplace_back(before[i], before[i]->qty());
    const TrayTake take = tray.take(counts);
    ASSERT_EQ(tray.rows().size(), 20u);
    tray.putBack(take);
    EXPECT_EQ(tray.rows(), before);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(before[static_cast<size_t>(i)]->qty(), 1 + i % 3) << i;
        EXPECT_EQ(tray.sourceOf(*before[static_cast<size_t>(i)]), u"bulk"_s) << i;
    }
    EXPECT_FALSE(tray.sourceOf(*before[40]));

    const TrayTake again = tray.take(counts);
    tray.addEntry(*test::trayRow(u"Loose"_s, 2));
    tray.putBack(again);
    ASSERT_EQ(tray.rows().size(), 41u);
    EXPECT_EQ(tray.rows().back()->qty(), 3);
}

}  // namespace
}  // namespace tandrel
