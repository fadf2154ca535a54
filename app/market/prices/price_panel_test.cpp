/*
 * Checks the price panel's functions against exact texts, heights and coordinates, using
 * hand-built cards, comps and point lists and no widgets. The as-of time is a fixed day and
 * histories are laid out backwards from it, so the clock plays no part. Groups of similar cases
 * sit in local tables, and SCOPED_TRACE names the row that failed. The panel calls the real money,
 * range and comps helpers, so a change to their formats or limits shows up here too.
 */
#include "app/market/prices/price_panel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace price_panel;

constexpr qint64 kDay = 86400;

// Builds one point a day, ending exactly at `last`. The loop counts down so that the oldest point
// comes first, the order in which the range and chart functions read the list. With 21 days the
// first point lies 20 days back.
QList<ProtoPoint> daily(qint64 last, int days, qint64 cents = 500)
{
    QList<ProtoPoint> points;
    for (int i = days - 1; i >= 0; --i)
        points.append({last - i * kDay, cents});
    return points;
}

TEST(PricePanelHeadline, RawAndGradedCases)
{
    ProtoCard empty;
    // With no near mint source the label is the bare "Market", while the other conditions keep
    // their name even without a price.
    EXPECT_EQ(rawHeadline(empty, u"nm"_s), (Headline {u"Market"_s, u"—"_s, u"No Near Mint price on file"_s}));
    EXPECT_EQ(rawHeadline(empty, u"lp"_s),
        (Headline {u"Market  ·  Lightly Played"_s, u"—"_s, u"No Lightly Played price on file"_s}));
    EXPECT_EQ(gradedHeadline(empty, GradingCompany::psa, std::nullopt),
        (Headline {u"Graded  ·  PSA"_s, u"—"_s, u"No slab prices on file"_s}));

    ProtoCard tcg;
    tcg.nmCents = 1234;
    tcg.nmSource = u"tcgplayer"_s;
    // Lightly played is read from this map and near mint from nmCents, so the two checks below
    // cover separate fields of one card.
    tcg.conditionCents = {{u"lp"_s, 900}};
    EXPECT_EQ(rawHeadline(tcg, u"nm"_s),
        (Headline {u"Market  ·  Near Mint"_s, u"$12.34"_s, u"TCGplayer  ·  tonight's price"_s}));
    EXPECT_EQ(rawHeadline(tcg, u"lp"_s),
        (Headline {u"Market  ·  Lightly Played"_s, u"$9.00"_s, u"JustTCG  ·  tonight's price"_s}));

    // A PriceCharting near-mint price is never the headline: it stands on the PriceCharting line.
    ProtoCard pc;
    pc.nmCents = 1234;
    pc.nmSource = u"pricecharting"_s;
    EXPECT_EQ(
        rawHeadline(pc, u"nm"_s), (Headline {u"Market  ·  Near Mint"_s, u"—"_s, u"TCGplayer  ·  no price tonight"_s}));

    // Graded: a company-only row, an any-company row, and an unpriced ten tier.
    ProtoCard graded;
    // One graded price, even another company's, is enough to get past the "No slab prices" answer.
    // The headline then takes its amount from the row, not from this map.
    graded.gradedCents = {{u"bgs10"_s, 9000}};
    // The values are key, label, any-company flag, cents and sort weight. This row has no cents,
    // as protoGradeRows lists a ten tier without a price.
    const ProtoGradeRow ten {u"psa10"_s, u"PSA 10"_s, false, std::nullopt, 100};
    const ProtoGradeRow nine {u"g9"_s, u"9"_s, true, 4500, 9};
    EXPECT_EQ(gradedHeadline(graded, GradingCompany::psa, ten),
        (Headline {u"PSA 10"_s, u"—"_s, u"No PSA 10 sales on file"_s}));
    EXPECT_EQ(gradedHeadline(graded, GradingCompany::psa, nine),
        (Headline {u"Grade 9  ·  any company"_s, u"$45.00"_s, u"PriceCharting  ·  no history yet"_s}));

    const QList<ProtoGradeRow> rows {ten, nine};
    EXPECT_EQ(selectedRow(rows, std::nullopt), ten);
    EXPECT_EQ(selectedRow(rows, u"g9"_s), nine);
    EXPECT_EQ(selectedRow(rows, u"gone"_s), ten) << "a row gone falls back to the first";
    // With no rows there is nothing to fall back to, whatever the key.
    EXPECT_FALSE(selectedRow({}, u"g9"_s));
}

TEST(PricePanelLines, SpreadCasesAndPriceChartingValue)
{
    // The arguments run market, low, mid, high. The result is wrapped in an optional so that it
    // fits the table beside the failed fetch.
    const auto comps
        = [](std::optional<qint64> mk, std::optional<qint64> l, std::optional<qint64> m, std::optional<qint64> h) {
              SourceComps c;
              c.marketCents = mk;
              c.lowCents = l;
              c.midCents = m;
              c.highCents = h;
              return std::optional<SourceComps>(c);
          };
    // `values` says whether amounts or a plain text are expected. The limit lies between two rows:
    // with a market of 100, a low of 1000 is turned away and 999 is still shown. Without a market
    // price, three equal amounts of 500 read as a single listing, but three zeros are shown as an
    // amount.
    const struct {
        const char *name;
        std::optional<SourceComps> comps;
        bool loading;
        QString text;
        bool values;
    } cases[] = {
        {"one price all round", comps(480, 500, 500, 500), false, u"Listed $5.00"_s, true},
        {"no market, one listing", comps(std::nullopt, 500, 500, 500), false, u"No sales yet, one listing"_s, false},
        {"no market, all zero", comps(std::nullopt, 0, 0, 0), false, u"Listed $0.00"_s, true},
        {"low ten times the market", comps(100, 1000, 1200, 1500), false, u"No listings near the market price"_s,
            false},
        {"just under ten times", comps(100, 999, 1200, 1500), false, u"High $15.00    Listing $12.00    Low $9.99"_s,
            true},
        {"a missing high while loading", comps(100, 999, 1200, std::nullopt), true, u"…"_s, false},
        {"a missing high once loaded", comps(100, 999, 1200, std::nullopt), false,
            u"High / Listing / Low: Coming soon"_s, false},
        {"a failed fetch", std::nullopt, false, u"High / Listing / Low: Coming soon"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SpreadLine line = spreadLine(c.comps, c.loading);
        EXPECT_EQ(line.text(), c.text);
        EXPECT_EQ(!line.parts.isEmpty(), c.values);
    }
    const SpreadLine full = spreadLine(comps(100, 999, 1200, 1500), false);
    // Asserted, because the lines below index into the parts. Words stand at even positions and
    // amounts at odd ones.
    ASSERT_EQ(full.parts.size(), 6);
    EXPECT_EQ(full.parts[1], (SpreadPart {SpreadPart::Kind::high, u"$15.00"_s}));
    EXPECT_EQ(full.parts[5], (SpreadPart {SpreadPart::Kind::low, u"$9.99"_s}));

    EXPECT_EQ(pcLineValue(1234), u"$12.34"_s);
    EXPECT_EQ(pcLineValue(std::nullopt), u"Not available"_s);
}

TEST(PricePanelHistory, BlockValues)
{
    const qint64 asof = 20000 * kDay;
    // No history, one point.
    EXPECT_EQ(historyNotice({}), u"Coming soon"_s);
    // The expected date is made with protoDate itself, so this checks the choice of text and not
    // the date's format.
    EXPECT_EQ(historyNotice({{19990 * kDay, 5}}), u"Tracking since "_s + price_proto::protoDate(19990 * kDay));

    // Two points, but both over a year back: no chips, the whole history, and where it stopped.
    const QList<ProtoPoint> old {{asof - 500 * kDay, 400}, {asof - 400 * kDay, 500}};
    // From 400 to 500 is a rise of 25 percent, hence direction 1; the last point is 400 days old,
    // well past the three days after which a history counts as stopped.
    HistoryView v = historyView(old, asof, std::nullopt);
    EXPECT_TRUE(v.offered.isEmpty());
    EXPECT_EQ(v.points, old);
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(v.caption, u"Near Mint history  ·  stops "_s + price_proto::protoDate(asof - 400 * kDay));

    // A change that rounds to zero is drawn in the accent colour.
    const QList<ProtoPoint> flat {{asof - 2 * kDay, 100000}, {asof - kDay, 100010}, {asof, 100001}};
    // From 100000 to 100001 is 0.001 percent, which rounds to 0.00 in print. The higher middle
    // point has no part in the change, which compares only the ends.
    v = historyView(flat, asof, std::nullopt);
    ASSERT_TRUE(v.change);
    EXPECT_EQ(price_proto::protoPctText(*v.change), u"0.0%"_s);
    EXPECT_EQ(v.direction, 0);
    EXPECT_EQ(directionColour(v.direction), 0xFF9184D9u);
    EXPECT_EQ(v.caption, u"Near Mint history"_s);

    // A chosen range no longer offered falls back to the widest offered one, and comes back with it.
    const QList<ProtoPoint> month = daily(asof, 21);
    // Month already holds all 21 points, so the offer ends there and year is not in it.
    v = historyView(month, asof, ProtoRange::year);
    ASSERT_EQ(v.offered, (QList<ProtoRange> {ProtoRange::week, ProtoRange::month}));
    EXPECT_EQ(v.shown, ProtoRange::month);
    EXPECT_EQ(v.points.size(), 21);
    v = historyView(month, asof, ProtoRange::week);
    EXPECT_EQ(v.shown, ProtoRange::week);
    // Eight points and not seven: the range starts exactly seven days before as-of, and a point on
    // that boundary counts.
    EXPECT_EQ(v.points.size(), 8);
    // Quarter holds 91 of the 365 points, far from 95 percent, so year is offered and the pick
    // stands.
    EXPECT_EQ(historyView(daily(asof, 365), asof, ProtoRange::year).shown, ProtoRange::year);

    // The condition button: the short name when the full one and its caret do not fit.
    EXPECT_EQ(conditionButtonLabel(u"dmg"_s, 60, 91), u"Damaged"_s);
    EXPECT_EQ(conditionButtonLabel(u"dmg"_s, 60, 90.9), u"DMG"_s);
    EXPECT_EQ(conditionButtonAccessible(u"dmg"_s), u"Condition Damaged. Tap to change the price shown."_s);
}

TEST(PricePanelPager, HeightsAndDots)
{
    ProtoCard card;
    EXPECT_EQ(rawPageHeight(card), 83);
    // A known count of zero gives the same height as an unknown count.
    card.pcSales = 0;
    EXPECT_EQ(rawPageHeight(card), 83);
    card.pcSales = 1;
    EXPECT_EQ(rawPageHeight(card), 123);

    EXPECT_DOUBLE_EQ(pagerHeight(83, 0), 83);
    EXPECT_DOUBLE_EQ(pagerHeight(83, 0.5), 141.5);
    EXPECT_DOUBLE_EQ(pagerHeight(123, 1), 200);
    EXPECT_DOUBLE_EQ(pagerHeight(83, -0.3), 83) << "an overscroll holds the height";
    EXPECT_DOUBLE_EQ(pagerHeight(83, 1.4), 200);
    EXPECT_DOUBLE_EQ(pagerHeight(83, std::numeric_limits<double>::quiet_NaN()), 83);

    // Halfway, each dot has emphasis 0.5 and width 6 + 4 = 10. Together they take 20, the same as
    // the 14 and 6 at rest.
    EXPECT_DOUBLE_EQ(dotWidth(0.5, 0), 10);
    EXPECT_DOUBLE_EQ(dotWidth(0.5, 1), 10);
    EXPECT_DOUBLE_EQ(dotWidth(0, 0), 14);
    EXPECT_DOUBLE_EQ(dotWidth(0, 1), 6);
    EXPECT_DOUBLE_EQ(dotWidth(-0.25, 0), 12) << "the dots follow the pager unclamped";

    EXPECT_EQ(roundedPage(0.49), 0);
    EXPECT_EQ(roundedPage(0.5), 1);
    EXPECT_EQ(roundedPage(3), 1);
}

TEST(PricePanelChart, GeometryNearestPointAndLabels)
{
    // Bands: equal prices pad by 5 % but at least a cent.
    const struct {
        qint64 cents;
        double lo, hi;
    } bands[] = {{500, 475, 525}, {10, 9, 11}, {0, -1, 1}};
    for (const auto &b : bands) {
        SCOPED_TRACE(b.cents);
        const ChartGeometry g = chartGeometry({{0, b.cents}, {kDay, b.cents}}, 300, 128);
        EXPECT_DOUBLE_EQ(g.lo, b.lo);
        EXPECT_DOUBLE_EQ(g.hi, b.hi);
        EXPECT_DOUBLE_EQ(g.y(double(b.cents)), 24 + 0.5 * (128 - 30)) << "the line runs through the middle";
    }
    const ChartGeometry spread = chartGeometry({{0, 100}, {kDay, 200}}, 300, 128);
    EXPECT_DOUBLE_EQ(spread.lo, 92);
    EXPECT_DOUBLE_EQ(spread.hi, 208);
    EXPECT_DOUBLE_EQ(spread.x(kDay), 292) << "the plot ends 8 px short of the right edge";

    // Two points at one time: a span of 1 and both at x = 0.
    const ChartGeometry same = chartGeometry({{kDay, 100}, {kDay, 200}}, 300, 128);
    EXPECT_DOUBLE_EQ(same.span, 1);
    EXPECT_DOUBLE_EQ(same.x(kDay), 0);

    const QList<ProtoPoint> three {{0, 1}, {10, 2}, {30, 3}};
    // At x 26 the time is 5.2 s, which is 5.2 from the first point and 4.8 from the second. One
    // pixel past each midpoint is enough to move the choice.
    const struct {
        double x;
        int index;
    } scrubs[] = {{-50, 0}, {0, 0}, {25, 0}, {26, 1}, {50, 1}, {100, 1}, {101, 2}, {150, 2}, {500, 2}};
    for (const auto &s : scrubs) {
        SCOPED_TRACE(s.x);
        // A plot 150 px wide over 30 s: 5 px a second. Halfway between two times (x 25, x 100) the
        // earlier point wins; left of the plot the first, right of it the last.
        EXPECT_EQ(protoNearestIndex(three, s.x, 150), s.index);
    }
    // A width of zero and a single point both return early, before the division by the width.
    EXPECT_EQ(protoNearestIndex(three, 40, 0), 0);
    EXPECT_EQ(protoNearestIndex({{0, 1}}, 40, 100), 0);

    // Labels: centred, held 4 px inside either edge; a bubble is 12 px wider.
    EXPECT_DOUBLE_EQ(labelLeft(150, 40, 300, false), 130);
    EXPECT_DOUBLE_EQ(labelLeft(295, 40, 300, false), 300 - 40 - 4) << "it ends 4 px before the edge";
    // The bubble makes the label 40 + 12 = 52 wide, so its limit moves left to 244.
    EXPECT_DOUBLE_EQ(labelLeft(295, 40, 300, true), 300 - 52 - 4);
    EXPECT_DOUBLE_EQ(labelLeft(2, 40, 300, false), 4);
    // The right limit would be 300 - 295 - 4 = 1, which is raised to 4.
    EXPECT_DOUBLE_EQ(labelLeft(150, 295, 300, false), 4) << "one wider than W - 8 starts at 4";

    // The fade toward the Graded page.
    EXPECT_DOUBLE_EQ(chartFade(0.5), 0.65);
    // The fraction is clamped to 1 first, so the line keeps an opacity of 0.3 however far the
    // pager is dragged.
    EXPECT_DOUBLE_EQ(chartFade(2), 0.3);
    EXPECT_EQ(gradedNoteOpacity(0.5), 0.5);
    EXPECT_FALSE(gradedNoteOpacity(0.02));
    EXPECT_FALSE(gradedNoteOpacity(0));
    EXPECT_EQ(gradedNoteOpacity(1.5), 1.0);

    EXPECT_EQ(chartAccessibleLabel({{0, 500}, {kDay, 600}}),
        u"Price history from $5.00 on Jan 1, 1970 to $6.00 on Jan 2, 1970, 20.0 percent"_s);
    // A first price of zero gives no percentage, so the sentence ends at the date.
    EXPECT_EQ(chartAccessibleLabel({{0, 0}, {kDay, 600}}),
        u"Price history from $0.00 on Jan 1, 1970 to $6.00 on Jan 2, 1970"_s);
}

}  // namespace
}  // namespace tandrel
