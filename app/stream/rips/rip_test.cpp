// The rip's pure arithmetic: cents, cost, the delta and box lines, totals, the pack number and the
// per-pack and per-game view.
#include "app/stream/rips/rip.h"

#include <gtest/gtest.h>

#include <QHash>

#include "tests/support/qstring_print.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A session row of `game` named `name`, `qty` copies at `usd` each (none: unpriced).
ScanEntry ripRow(const QString &name, std::optional<double> usd, int qty = 1, const QString &game = u"mtg"_s)
{
    // The game enters the row only through the prefix of the third-last text, "mtg:bolt" for Bolt
    // in mtg, so the per-game checks below depend on it.
    ScanEntry e(CardResult(
        name, u"S"_s, u"Set"_s, u"1"_s, name.toLower(), {}, game + u':' + name.toLower(), std::nullopt, std::nullopt));
    e.qty = qty;
    e.finish = u"nonfoil"_s;
    // The entry goes in even without a price, so an unpriced row has a "usd" key that holds no
    // value.
    e.prices.insert(u"usd"_s, usd);
    return e;
}

// A banked row carries its pack itself, while a session row gets its pack from a lookup. Set,
// number and finish keep the struct's defaults.
RipBanked ripBankedRow(
    qint64 pack, const QString &name, std::optional<double> usd, qint64 qty = 1, const QString &game = u"mtg"_s)
{
    RipBanked b;
    b.p = pack;
    b.g = game;
    b.n = name;
    b.q = qty;
    b.u = usd;
    return b;
}

// Rows (given oldest first, held newest first as the session holds them) with their packs.
struct RipPile {
    QList<ScanEntry> rows;
    QHash<qint64, qint64> packs;

    void add(ScanEntry row, qint64 pack)
    {
        // Packs are keyed by seq, so rows in one pile need distinct values; a repeated seq would
        // give both rows the later pack. The seq is read here, before the row is moved from.
        packs.insert(row.seq, pack);
        rows.prepend(std::move(row));
    }
    rip::PackOf packOf() const
    {
        // The lambda owns a copy of the map. One taken before a later add() answers 0 for the new
        // row, so packOf() is called afresh for each calculation.
        return [packs = packs](const ScanEntry &row) { return packs.value(row.seq, 0); };
    }
};

QStringList ripRowNames(const RipRows &rows)
{
    QStringList out;
    for (const ScanEntry &r : rows)
        out.append(r.result.name());
    return out;
}

TEST(RipMoney, CentsAndCostInWholeCents)
{
    // 0.125 is exact in binary, so 12.5 cents is a true tie, and ties round away from zero on both
    // sides.
    EXPECT_EQ(rip::ripCents(0.125), 13);
    EXPECT_EQ(rip::ripCents(-0.125), -13);
    EXPECT_EQ(rip::ripCents(4.99), 499);

    struct Case {
        std::optional<double> basis;
        bool perPack;
        qint64 packs;
        std::optional<qint64> cents;
    };
    // Per pack, the basis in cents is multiplied by the packs: 499 x 3 = 1497. Otherwise the pack
    // count has no effect. A basis of 0.0 is a cost of 0, not a missing one.
    const Case cases[] = {
        {std::nullopt, true, 3, std::nullopt},
        {4.99, true, 2, 998},
        {4.99, true, 3, 1497},
        // Per pack with no cards yet: one pack's worth.
        {4.99, true, 0, 499},
        {4.99, false, 3, 499},
        {0.0, false, 0, 0},
    };
    for (const Case &c : cases) {
        // The streamed values appear only on a failure, where -1 stands for no basis.
        EXPECT_EQ(rip::ripCostCents(c.basis, c.perPack, c.packs), c.cents)
            << c.basis.value_or(-1) << " " << c.perPack << " " << c.packs;
    }
}

TEST(RipMoney, DeltaLines)
{
    struct Case {
        std::optional<double> cost;
        bool anyPriced;
        bool anyUnpriced;
        double value;
        std::optional<QString> line;
    };
    // Unpriced cards can only add value, so with them a loss is "at most" and a gain ends in "+".
    // That is why a cost of 10.0 against a known 10.0 reads "up $0.00+" here, and "even" only when
    // everything is priced.
    const Case cases[] = {
        {std::nullopt, true, false, 5.0, std::nullopt},
        {10.0, false, false, 0.0, u"down $10.00"_s},
        {0.0, false, false, 0.0, u"even"_s},
        // Only unpriced cards: nothing to compare.
        {5.0, false, true, 0.0, u"—"_s},
        {10.0, true, true, 4.0, u"down $6.00 at most"_s},
        {10.0, true, true, 10.0, u"up $0.00+"_s},
        {10.0, true, true, 12.5, u"up $2.50+"_s},
        {10.0, true, false, 12.5, u"up $2.50"_s},
        {10.0, true, false, 7.25, u"down $2.75"_s},
        // Compared in cents: a fraction of a cent is no difference.
        {10.0, true, false, 10.004, u"even"_s},
        {1234.56, true, false, 0.01, u"down $1234.55"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rip::ripDeltaLine(c.cost, c.anyPriced, c.anyUnpriced, c.value), c.line)
            << c.cost.value_or(-1) << " " << c.anyPriced << c.anyUnpriced << " " << c.value;
    }
}

TEST(RipMoney, BoxLineNeedsCardsAndAPrice)
{
    RipTotals none;
    SealedProduct box {u"mtg"_s, u"Play Booster Box"_s, u"DSK"_s, 2000, false};
    EXPECT_EQ(rip::ripBoxLine(box, none), std::nullopt);

    RipTotals some;
    some.cards = 3;
    some.value = 25.0;
    some.anyPriced = true;
    // The box price is in cents and the value in dollars: 2500 - 2000 leaves 500 cents, up $5.00.
    EXPECT_EQ(rip::ripBoxLine(box, some), u"up $5.00"_s);
    // The totals stay as they were, so the missing price alone takes the line away.
    box.priceCents.reset();
    EXPECT_EQ(rip::ripBoxLine(box, some), std::nullopt);
}

TEST(RipTotals, AnEmptySessionIsAllZeroWithPackOneOpen)
{
    const RipPile pile;
    const RipTotals t = rip::ripTotals(pile.rows, pile.packOf(), 0, {});
    EXPECT_EQ(t.cards, 0);
    EXPECT_EQ(t.value, 0.0);
    EXPECT_FALSE(t.anyPriced);
    EXPECT_FALSE(t.anyUnpriced);
    // The number names the open pack, which exists from the start, while the pack count takes in
    // only packs that hold cards.
    EXPECT_EQ(t.packNumber, 1);
    EXPECT_EQ(t.packs, 0);
    EXPECT_EQ(t.banked, 0);
    EXPECT_TRUE(rip::buildRipView(pile.rows, pile.packOf(), {}).empty());
}

TEST(RipTotals, SessionAndBankedRowsCountTogetherButOnlySessionRowsNumberThePack)
{
    RipPile pile;
    pile.add(ripRow(u"Bolt"_s, 2.0, 2), 0);
    pile.add(ripRow(u"Mystery"_s, std::nullopt), 1);
    pile.add(ripRow(u"Zero"_s, 0.0), 1);
    const std::vector<RipBanked> bank
        = {ripBankedRow(5, u"Filed"_s, 3.5, 2), ripBankedRow(1, u"Cheap"_s, std::nullopt)};

    const RipTotals t = rip::ripTotals(pile.rows, pile.packOf(), 2, bank);
    // Copies count, not rows: Bolt's 2, Mystery and Zero, then Filed's 2 and Cheap.
    EXPECT_EQ(t.cards, 2 + 1 + 1 + 2 + 1);
    // Bolt gives 2 x 2.0 and Filed 2 x 3.5; the other rows add nothing.
    EXPECT_DOUBLE_EQ(t.value, 4.0 + 7.0);
    EXPECT_TRUE(t.anyPriced);
    EXPECT_TRUE(t.anyUnpriced);
    EXPECT_EQ(t.banked, 3);
    // Packs 0, 1 and 5 hold rows; the pack number counts the session's 0 and 1, then the open 2.
    EXPECT_EQ(t.packs, 3);
    EXPECT_EQ(t.packNumber, 3);

    // A card in the open pack does not move its number on.
    pile.add(ripRow(u"Late"_s, 1.0), 2);
    // Packs 0 and 1 come before the open one, so it stays third whether or not it holds a card.
    EXPECT_EQ(rip::ripCurrentPackNumber(pile.rows, pile.packOf(), 2), 3);
}

TEST(RipView, PacksAreNumberedInIndexOrderWithTheirGamesRowsAndProducts)
{
    RipPile pile;
    pile.add(ripRow(u"Cheap"_s, 1.0), 0);
    pile.add(ripRow(u"Pika"_s, std::nullopt, 1, u"pokemon"_s), 2);
    pile.add(ripRow(u"Dear"_s, 9.0), 0);
    pile.add(ripRow(u"Tie A"_s, 2.0), 0);
    pile.add(ripRow(u"Blank"_s, std::nullopt), 0);
    // Two copies at 1.0 make this row worth 2.0, level with Tie A. It must land above Cheap, which
    // has the same unit price but a single copy, so the order goes by the worth of the whole row.
    pile.add(ripRow(u"Tie B"_s, 1.0, 2), 0);
    pile.add(ripRow(u"Bolt"_s, 4.0), 2);
    const std::vector<RipBanked> bank = {ripBankedRow(7, u"Filed"_s, 3.0, 1, u"lorcana"_s)};
    const RipProductStamp box {u"mtg"_s, u"Collector Booster"_s, u"DSK"_s};
    const auto productOf
        = [&](qint64 pack) -> std::optional<RipProductStamp> { return pack == 2 ? std::optional(box) : std::nullopt; };

    const RipView view = rip::buildRipView(pile.rows, pile.packOf(), bank, productOf);
    // Indices 0, 2 and 7 become numbers 1, 2 and 3: empty packs leave no gap. The assert stops the
    // test before the indexing below could run past the end.
    ASSERT_EQ(view.packs.size(), 3u);
    EXPECT_EQ(view.packs[0].number, 1);
    EXPECT_EQ(view.packs[0].index, 0);
    EXPECT_EQ(view.packs[1].number, 2);
    EXPECT_EQ(view.packs[1].index, 2);
    // A pack of banked rows only is in the view too.
    EXPECT_EQ(view.packs[2].number, 3);
    EXPECT_EQ(view.packs[2].index, 7);
    EXPECT_TRUE(view.packs[2].rows.isEmpty());
    ASSERT_EQ(view.packs[2].banked.size(), 1u);
    EXPECT_EQ(view.packs[2].game(), u"lorcana"_s);

    // Dearest first, equal values in scan order, unpriced last.
    EXPECT_EQ(
        ripRowNames(view.packs[0].rows), (QStringList {u"Dear"_s, u"Tie A"_s, u"Tie B"_s, u"Cheap"_s, u"Blank"_s}));
    // Games follow scan order, so pokemon leads here even though the priced Bolt leads the rows.
    EXPECT_EQ(view.packs[1].games, (QStringList {u"pokemon"_s, u"mtg"_s}));
    EXPECT_EQ(ripRowNames(view.packs[1].rows), (QStringList {u"Bolt"_s, u"Pika"_s}));
    // The view keeps the rows as they were when it was built, whatever the session does next.
    const RipPack kept = view.packs[1];
    // The newest row is first, so this changes Bolt, which the kept pack also holds; a view
    // sharing live rows would show 9 copies. The next line drops Cheap, the oldest.
    pile.rows.first().qty = 9;
    pile.rows.removeLast();
    EXPECT_EQ(ripRowNames(kept.rows), (QStringList {u"Bolt"_s, u"Pika"_s}));
    EXPECT_EQ(kept.rows.first().qty, 1);
    EXPECT_EQ(kept.rows.toList().size(), 2);
    EXPECT_EQ(view.packs[1].product, box);
    EXPECT_EQ(view.packs[0].product, std::nullopt);
    // 9 + 2 + 2 x 1 + 1 = 14, with Cheap still counted after it left the pile.
    EXPECT_DOUBLE_EQ(view.packs[0].value(), 14.0);
    EXPECT_TRUE(view.packs[0].anyPriced());
    EXPECT_TRUE(view.packs[0].anyUnpriced());
    EXPECT_FALSE(view.packs[2].anyUnpriced());
    // Only the pack with index 2 holds more than one game.
    EXPECT_EQ(view.mixedPacks(), 1);
    EXPECT_TRUE(view.anyMixed());

    ASSERT_EQ(view.games.size(), 3u);
    EXPECT_EQ(view.games[0].game, u"mtg"_s);
    EXPECT_EQ(view.games[0].packs, 2);
    // Six rows make 7 cards because Tie B has two copies; pack 0's 14.0 and Bolt's 4.0 make the
    // value 18.0.
    EXPECT_EQ(view.games[0].cards, 7);
    EXPECT_DOUBLE_EQ(view.games[0].value, 18.0);
    EXPECT_EQ(view.games[1].game, u"pokemon"_s);
    EXPECT_FALSE(view.games[1].anyPriced);
    EXPECT_TRUE(view.games[1].anyUnpriced);
    EXPECT_FALSE(view.games[1].best.has_value());
    EXPECT_EQ(view.games[2].game, u"lorcana"_s);
    EXPECT_EQ(view.games[2].packs, 1);
    // Banked rows are never a game's best pull.
    EXPECT_FALSE(view.games[2].best.has_value());

    // The games of the open pack, oldest row first.
    EXPECT_EQ(rip::openPackGames(pile.rows, pile.packOf(), 2), (QStringList {u"pokemon"_s, u"mtg"_s}));
    EXPECT_TRUE(rip::openPackGames(pile.rows, pile.packOf(), 1).isEmpty());
}

TEST(RipView, TheBestPullIsTheFirstOfTheDearestUnitPrice)
{
    RipPile pile;
    pile.add(ripRow(u"First"_s, 12.0), 0);
    // As a row this is worth 48.0, but each copy only ties First at 12.0. Quantity does not
    // decide, and the earlier scan keeps the place.
    pile.add(ripRow(u"Second"_s, 12.0, 4), 1);
    RipView view = rip::buildRipView(pile.rows, pile.packOf(), {});
    ASSERT_EQ(view.games.size(), 1u);
    EXPECT_EQ(view.games[0].best->result.name(), u"First"_s);
    EXPECT_EQ(view.games[0].bestUnitPrice(), 12.0);
    EXPECT_EQ(rip::bestPullLine(view.games[0]), u"Best pull: First $12.00"_s);

    pile.add(ripRow(u"Third"_s, 12.5, 3), 1);
    // A view is a snapshot, so the new row shows only after a rebuild. Third wins by 0.50 a copy,
    // and its quantity of 3 adds the "pulled" part that a single copy leaves out.
    view = rip::buildRipView(pile.rows, pile.packOf(), {});
    EXPECT_EQ(rip::bestPullLine(view.games[0]), u"Best pull: Third $12.50  ·  3 pulled"_s);

    // Fresh stats have no best pull, which gives no line rather than an empty one.
    EXPECT_EQ(rip::bestPullLine(RipGameStats {}), std::nullopt);
}

}  // namespace
}  // namespace tandrel
