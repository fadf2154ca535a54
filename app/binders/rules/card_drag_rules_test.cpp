// The drag rules: rail rows, the targets' places and hit zones, the rail's row under the pointer,
// edge speeds and their ramp, a pile's gather timing, the thumbnail count, the rail's binder facts
// and the preview rows.
#include "app/binders/ops/binder_preview.h"
#include "app/binders/ops/binder_prices.h"
#include "app/binders/rules/card_drag_rules.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace card_drag;
using namespace std::chrono_literals;

std::shared_ptr<BinderEntry> row(
    const QString &cn, std::optional<double> price, qint64 qty = 1, std::optional<QString> img = std::nullopt)
{
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000;
    return std::make_shared<BinderEntry>(CardResult(u"Card "_s + cn, u"dmu"_s, u"Set"_s, cn, u"dmu-"_s + cn, {},
                                             u"binder"_s, img, std::nullopt, CardResult::defaultFinishes()),
        u"mtg"_s, price, init);
}

TEST(CardDragRules, RailRowsAreGroupsNewGroupBindersAndNewBinder)
{
    using Kind = CardRailRow::Kind;
    auto binder = std::make_shared<Binder>(u"b"_s, u"Bulk"_s, BinderRows {row(u"1"_s, 1)});
    EXPECT_FALSE(cardGroupRailOf(binder).has_value());
    binder->createGroup(u"Deck"_s);
    binder->createGroup(u"Trade"_s);
    const std::optional<CardGroupRail> rail = cardGroupRailOf(binder);
    ASSERT_TRUE(rail.has_value());
    EXPECT_EQ(rail->newGroupLabel, u"+ New group"_s);
    const std::vector<CardRailRow> rows = cardRailRows(rail, 3, true);
    const std::vector<CardRailRow> want {{Kind::group, 0}, {Kind::group, 1}, {Kind::newGroup, 0}, {Kind::binder, 0},
        {Kind::binder, 1}, {Kind::binder, 2}, {Kind::newBinder, 0}};
    EXPECT_EQ(rows, want);
    // 250 px below the rail's top with the rail scrolled by 130 is row 3, the first binder.
    const QRectF rails(6, 100, 300, 500);
    EXPECT_EQ(cardRailRowAt(rails, {50, 350}, 130, 7), 3);
    EXPECT_EQ(rows[3], (CardRailRow {Kind::binder, 0}));
    // Without groups the rail has no group rows at all; at 99 groups no new-group row.
    EXPECT_EQ(cardRailRows(std::nullopt, 2, true).size(), 3u);
    while (static_cast<int>(binder->groups().size()) < binders::kMaxGroups - 1)
        binder->createGroup();
    EXPECT_TRUE(cardGroupRailOf(binder)->newGroupLabel.has_value());
    binder->createGroup();
    EXPECT_FALSE(cardGroupRailOf(binder)->newGroupLabel.has_value());
    EXPECT_EQ(cardRailRows(cardGroupRailOf(binder), 0, false).size(), 99u);
}

TEST(CardDragRules, TargetsSitAtTheirPlacesAndAreHitAroundThem)
{
    const QRectF safe(100, 50, 1000, 700);
    const CardDragTargets t = cardDragTargets(safe, 250.0);
    EXPECT_EQ(t.trash, QRectF(600 - 74, 750 - 120, 148, 56));
    EXPECT_EQ(t.tray, QRectF(1100 - 106, 108, 96, 48));
    EXPECT_EQ(t.rail, QRectF(106, 260, 360 - 12, 630 - 18 - 260));
    EXPECT_EQ(cardRailPanel(t.rail), QRectF(100, 254, 360, t.rail.height() + 12));
    // An unknown card area puts the rail under the Tray target.
    EXPECT_EQ(cardDragTargets(safe, std::nullopt).rail.top(), 50 + 106 + 10);
    // A card area above the safe top leaves the rail at the top.
    EXPECT_EQ(cardDragTargets(safe, 0.0).rail.top(), 60);
    struct Width {
        double safe;
        double panel;
    };
    for (const Width w : {Width {100, 132}, Width {400, 232}, Width {1000, 360}})
        EXPECT_DOUBLE_EQ(cardRailPanelWidth(w.safe), w.panel) << w.safe;
    // Too little room: the rail has no height rather than a negative one.
    EXPECT_EQ(cardDragTargets(QRectF(0, 0, 300, 200), std::nullopt).rail.height(), 0);

    struct Hit {
        QPointF at;
        bool trash;
    };
    for (const Hit h : {Hit {{526 - 12, 630}, true}, Hit {{526 - 12.5, 630}, false}, Hit {{674 + 12, 686 + 12}, true},
             Hit {{600, 686 + 13}, false}})
        EXPECT_EQ(onCardTarget(t.trash, h.at), h.trash) << h.at.x() << "," << h.at.y();
    // 20 px right of the rows still picks the row at its height; 30 px picks nothing.
    EXPECT_EQ(cardRailRowAt(t.rail, {t.rail.right() + 20, 270}, 0, 3), 0);
    EXPECT_EQ(cardRailRowAt(t.rail, {t.rail.right() + 30, 270}, 0, 3), std::nullopt);
    EXPECT_EQ(cardRailRowAt(t.rail, {200, t.rail.top() - 1}, 0, 3), std::nullopt);
    EXPECT_EQ(cardRailRowAt(t.rail, {200, t.rail.top() + 3 * 120}, 0, 3), std::nullopt);
}

TEST(CardDragRules, EdgeSpeedRisesToFullNearAnEdgeAndRampsOver400Ms)
{
    struct Zone {
        double extent;
        double zone;
        double full;
    };
    for (const Zone z : {Zone {600, 150, 50}, Zone {200, 56, 24}, Zone {100, 40, 20}}) {
        const double top = 100;
        const double bottom = top + z.extent;
        EXPECT_DOUBLE_EQ(railEdgeSpeed(bottom - z.zone, top, z.extent), 0) << z.extent;
        EXPECT_DOUBLE_EQ(railEdgeSpeed(bottom - z.full, top, z.extent), 480) << z.extent;
        EXPECT_DOUBLE_EQ(railEdgeSpeed(bottom - (z.zone + z.full) / 2, top, z.extent), 240) << z.extent;
        EXPECT_DOUBLE_EQ(railEdgeSpeed(top + z.full, top, z.extent), -480) << z.extent;
        EXPECT_DOUBLE_EQ(railEdgeSpeed(bottom + 30, top, z.extent), 480) << z.extent;
        EXPECT_DOUBLE_EQ(railEdgeSpeed(top + z.extent / 2 - 1, top, z.extent), 0) << z.extent;
    }
    EXPECT_DOUBLE_EQ(railEdgeSpeed(10, 0, 0), 0);
    // 10 px from the bottom of a 600 px rail: 240 px/s after 200 ms, 480 from 400 ms.
    EXPECT_DOUBLE_EQ(railEdgeSpeed(590, 0, 600) * railTimeFactor(200ms), 240);
    EXPECT_DOUBLE_EQ(railEdgeSpeed(590, 0, 600) * railTimeFactor(400ms), 480);
    EXPECT_DOUBLE_EQ(railTimeFactor(900ms), 1);
    EXPECT_DOUBLE_EQ(railTimeFactor(-5ms), 0);
}

TEST(CardDragRules, APileGathersInStaggeredFlights)
{
    struct Gather {
        int tiles;
        std::chrono::microseconds total;
    };
    for (const Gather g : {Gather {0, 220ms}, Gather {1, 220ms}, Gather {2, 240ms}, Gather {3, 260ms},
             Gather {4, 280ms}, Gather {7, 280ms}, Gather {8, 220ms + 59997us}})
        EXPECT_EQ(pileGatherDuration(g.tiles), g.total) << g.tiles;
    // Each tile starts one stagger after the one before and flies 220 ms.
    EXPECT_DOUBLE_EQ(pileFlightAt(0, 3, 0), 0);
    EXPECT_DOUBLE_EQ(pileFlightAt(1, 3, 20.0 / 260), 0);
    EXPECT_GT(pileFlightAt(1, 3, 21.0 / 260), 0);
    EXPECT_DOUBLE_EQ(pileFlightAt(0, 3, 220.0 / 260), 1);
    EXPECT_LT(pileFlightAt(2, 3, 220.0 / 260), 1);
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(pileFlightAt(i, 7, 1), 1) << i;
    EXPECT_DOUBLE_EQ(pileFlightAt(0, 1, 0.5), easeOutCubic(0.5));
}

TEST(CardDragRules, LongTextsInANarrowRowLeaveRoomForTwoThumbnails)
{
    // A body of 200: 88 px of room, so a text wider than 110 px takes the third thumbnail's place.
    EXPECT_EQ(railTopHitsFor(60, 40, 50, 200), 3);
    EXPECT_EQ(railTopHitsFor(110, 40, 50, 200), 3);
    EXPECT_EQ(railTopHitsFor(111, 40, 50, 200), 2);
    EXPECT_EQ(railTopHitsFor(60, 40, 120, 200), 2);
}

TEST(CardDragRules, BinderFactsAreKeptUntilTheBinderOrThePricesChange)
{
    BinderPrices::resetForTest();
    auto binder = std::make_shared<Binder>(
        u"t"_s, u"Trade"_s, BinderRows {row(u"1"_s, 2.5, 4), row(u"2"_s, std::nullopt, 8), row(u"3"_s, 40)});
    const qint64 before = railFactsComputed();
    const RailBinderFacts &facts = railBinderFacts(binder);
    EXPECT_EQ(facts.valueLine, u"$50.00+"_s);
    EXPECT_EQ(facts.countLine, u"13 cards"_s);
    ASSERT_EQ(facts.topRows.size(), 3u);
    EXPECT_EQ(facts.topRows[0]->card().cn(), u"3"_s);
    railBinderFacts(binder);
    EXPECT_EQ(railFactsComputed(), before + 1);
    BinderPrices::bump();
    railBinderFacts(binder);
    EXPECT_EQ(railFactsComputed(), before + 2);
    binder->entries()[1]->setQty(0);
    EXPECT_EQ(railBinderFacts(binder).countLine, u"5 cards"_s);
    EXPECT_EQ(railFactsComputed(), before + 3);
    auto one = std::make_shared<Binder>(u"o"_s, u"One"_s, BinderRows {row(u"1"_s, std::nullopt)});
    EXPECT_EQ(railBinderFacts(one).countLine, u"1 card"_s);
    EXPECT_EQ(railBinderFacts(one).valueLine, u"—"_s);
    auto empty = std::make_shared<Binder>(u"e"_s, u"Empty"_s, BinderRows {});
    EXPECT_TRUE(railBinderFacts(empty).topRows.empty());
    EXPECT_EQ(railBinderFacts(empty).countLine, u"0 cards"_s);
    BinderPrices::resetForTest();
}

TEST(CardDragRules, PreviewRowsAreTheDearestWithOnePerPicture)
{
    BinderPrices::resetForTest();
    const QString a = u"https://img.example/a.jpg"_s;
    auto binder = std::make_shared<Binder>(u"p"_s, u"P"_s,
        BinderRows {row(u"1"_s, 5, 1, a), row(u"2"_s, 9, 0), row(u"3"_s, 7, 1, a), row(u"4"_s, 5),
            row(u"5"_s, std::nullopt), row(u"6"_s, 5, 2)});
    QStringList numbers;
    for (const auto &r : binder_preview::topPricedEntries(*binder, 3))
        numbers << r->card().cn();
    // "2" has no copies; "1" shows the picture "3" already took; equal prices keep the file's order.
    EXPECT_EQ(numbers, (QStringList {u"3"_s, u"4"_s, u"6"_s}));
    numbers.clear();
    for (const auto &r : binder_preview::topPricedEntries(*binder))
        numbers << r->card().cn();
    EXPECT_EQ(numbers, (QStringList {u"3"_s, u"4"_s, u"6"_s, u"5"_s}));
    EXPECT_TRUE(binder_preview::topPricedEntries(*binder, 0).empty());
}

}  // namespace
}  // namespace tandrel
