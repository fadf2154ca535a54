// The rules of dragging cards: drop rail rows, target rectangles and hits, edge speeds, pile timing
// and the rail's binder facts.
#include "app/binders/rules/card_drag_rules.h"

#include "app/binders/ops/binder_preview.h"
#include "app/binders/ops/binder_prices.h"
#include "app/model/card/money_headline.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::card_drag {

// The rail holds its own copy of the group list, so a group made later shows only in a rail built
// after it.
std::optional<CardGroupRail> cardGroupRailOf(const std::shared_ptr<Binder> &binder)
{
    if (!binder || binder->groups().empty())
        return std::nullopt;
    CardGroupRail rail;
    rail.binder = binder;
    rail.groups = binder->groups();
    // At kMaxGroups the label stays empty, and cardRailRows then leaves out the new-group row.
    if (static_cast<int>(rail.groups.size()) < binders::kMaxGroups)
        rail.newGroupLabel = u"+ New group"_s;
    return rail;
}

// A row's place in the result is the number cardRailRowAt returns, while its index restarts at 0
// for each kind. With two groups and the new-group row, place 3 is binder 0.
std::vector<CardRailRow> cardRailRows(const std::optional<CardGroupRail> &groups, qsizetype binders, bool newBinderRow)
{
    using Kind = CardRailRow::Kind;
    std::vector<CardRailRow> rows;
    if (groups) {
        for (int i = 0; i < static_cast<int>(groups->groups.size()); ++i)
            rows.push_back({Kind::group, i});
        if (groups->newGroupLabel)
            rows.push_back({Kind::newGroup, 0});
    }
    for (int i = 0; i < static_cast<int>(binders); ++i)
        rows.push_back({Kind::binder, i});
    if (newBinderRow)
        rows.push_back({Kind::newBinder, 0});
    return rows;
}

double cardRailPanelWidth(double safeWidth)
{
    return std::clamp(0.58 * safeWidth, 132.0, 360.0);
}

CardDragTargets cardDragTargets(const QRectF &safe, std::optional<double> gridTop)
{
    CardDragTargets t;
    // 74 is half the width of 148, which centres the target; its lower edge is 64 px above the
    // safe bottom.
    t.trash = QRectF(safe.center().x() - 74, safe.bottom() - 64 - 56, 148, 56);
    t.tray = QRectF(safe.right() - 10 - 96, safe.top() + 58, 96, 48);
    const double width = cardRailPanelWidth(safe.width());
    // The fallback of 106 is the Tray target's 58 + 48, so with an unknown card area the rail
    // starts 10 px under that target.
    const double top = std::max(safe.top(), gridTop.value_or(safe.top() + 106)) + 10;
    // In a low area the trash can sit above the rail's top. At a safe height of 200 the limit is
    // 80 - 18 = 62 against a top of 116, and the max gives height 0 instead of a negative one.
    const double bottom = std::max(top, t.trash.top() - 18);
    // The 6 px taken off each side are what cardRailPanel adds back, so the drawn panel has the
    // full width.
    t.rail = QRectF(safe.left() + 6, top, width - 12, bottom - top);
    return t;
}

QRectF cardRailPanel(const QRectF &rows)
{
    return rows.adjusted(-6, -6, 6, 6);
}

namespace {

bool insideGrown(const QRectF &r, QPointF p, double by)
{
    const QRectF grown = r.adjusted(-by, -by, by, by);
    return p.x() >= grown.left() && p.x() <= grown.right() && p.y() >= grown.top() && p.y() <= grown.bottom();
}

}  // namespace

bool onCardTarget(const QRectF &target, QPointF pointer)
{
    return insideGrown(target, pointer, kTargetSlop);
}

bool fingerOnCardRail(const QRectF &rows, QPointF pointer)
{
    return insideGrown(rows, pointer, kRailSlop);
}

std::optional<int> cardRailRowAt(const QRectF &rows, QPointF pointer, double scroll, int count)
{
    // Up and down there is no slop, and the bottom edge is already outside. The 24 px of
    // fingerOnCardRail therefore only help sideways.
    if (!(pointer.y() >= rows.top() && pointer.y() < rows.bottom()))
        return std::nullopt;
    // 250 px below the top with a scroll of 130 is 380 / 120, row 3. The extent includes the gap
    // below a row, so the gap picks the row above it. floor keeps a slightly negative offset from
    // being cut to row 0.
    const int r = static_cast<int>(std::floor((pointer.y() - rows.top() + scroll) / kRailRowExtent));
    if (r < 0 || r >= count || !fingerOnCardRail(rows, pointer))
        return std::nullopt;
    return r;
}

double railEdgeSpeed(double y, double top, double extent)
{
    if (extent <= 0)
        return 0;
    // An extent of 600 gives 150, 200 gives 56 and 100 gives 40. The cap at 0.4 of the extent
    // keeps the two zones apart, with a still stretch between them.
    const double zone = std::min(std::clamp(0.25 * extent, 56.0, 180.0), 0.4 * extent);
    // At most half the zone, so zone - full stays above 0 for the divisions below. The zones of
    // 150, 56 and 40 give 50, 24 and 20.
    const double full = std::min(std::max(zone / 3, 24.0), 0.5 * zone);
    const double dTop = y - top;
    const double dBottom = top + extent - y;
    // The nearer edge decides, and the exact middle counts as bottom. Past an edge the distance is
    // negative and the clamp holds full speed.
    if (dTop >= dBottom)
        return kEdgeFullSpeed * std::clamp((zone - dBottom) / (zone - full), 0.0, 1.0);
    return -kEdgeFullSpeed * std::clamp((zone - dTop) / (zone - full), 0.0, 1.0);
}

double railTimeFactor(std::chrono::microseconds elapsed)
{
    return std::clamp(static_cast<double>(elapsed.count()) / 400000.0, 0.0, 1.0);
}

std::chrono::microseconds pileStagger(int tiles)
{
    if (tiles <= 1)
        return std::chrono::microseconds {0};
    // Up to 4 tiles get the full 20 ms. For 8 tiles it is 60000 / 7, cut to 8571 µs, so their
    // starts spread over 59997 µs.
    return std::min(std::chrono::microseconds {60000 / (tiles - 1)}, std::chrono::microseconds {20000});
}

std::chrono::microseconds pileGatherDuration(int tiles)
{
    // The max keeps a pile of 0 tiles at one flight.
    return pileStagger(tiles) * std::max(tiles - 1, 0) + kFlight;
}

double easeOutCubic(double t)
{
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u * u;
}

double easeOut(double t)
{
    const double u = 1 - std::clamp(t, 0.0, 1.0);
    return 1 - u * u;
}

double pileFlightAt(int i, int n, double x)
{
    const double d = static_cast<double>(pileGatherDuration(n).count());
    if (d < 1)
        return 1;
    const double stagger = static_cast<double>(pileStagger(n).count());
    // x is a share of the whole gather, not of one flight. With 3 tiles the gather is 260 ms, so
    // tile 1 stands still until x = 20 / 260 and tile 0 has landed at 220 / 260.
    const double t = std::clamp((x * d - stagger * i) / static_cast<double>(kFlight.count()), 0.0, 1.0);
    return easeOutCubic(t);
}

int railTopHitsFor(double valueWidth, double countWidth, double gameWidth, double width)
{
    const double room = width - 8 - 104;
    // A text may be up to a quarter wider than the room. A width of 200 leaves 88 px, so 110 still
    // keeps three thumbnails and 111 does not.
    for (const double w : {valueWidth, countWidth, gameWidth}) {
        if (room < 0.8 * w)
            return 2;
    }
    return 3;
}

QString railCountLine(qint64 copies)
{
    return QString::number(copies) + (copies == 1 ? u" card"_s : u" cards"_s);
}

namespace {

struct FactsEntry {
    std::weak_ptr<Binder> binder;
    qint64 edits = -1;
    qint64 prices = -1;
    RailBinderFacts facts;
};

// Keyed by the binder's ownership, never its address: a binder made where a dead one lived is
// another key, and the dead one's entry goes at the next look.
using FactsTable = std::map<std::weak_ptr<Binder>, FactsEntry, std::owner_less<std::weak_ptr<Binder>>>;

FactsTable &factsTable()
{
    static FactsTable table;
    return table;
}

qint64 &computed()
{
    static qint64 n = 0;
    return n;
}

}  // namespace

// The reference points into the table. Other entries coming and going do not move it, but a later
// call for the same binder can rewrite it, and it ends when a call finds the binder gone.
const RailBinderFacts &railBinderFacts(const std::shared_ptr<Binder> &binder)
{
    static const RailBinderFacts none;
    if (!binder)
        return none;
    FactsTable &table = factsTable();
    for (auto it = table.begin(); it != table.end();) {
        if (it->first.expired())
            it = table.erase(it);
        else
            ++it;
    }
    FactsEntry &entry = table[binder];
    // Both stamps must match: a price change can alter the value line and the top rows without an
    // edit of the binder.
    if (entry.edits == binder->edits() && entry.prices == BinderPrices::stamp())
        return entry.facts;
    ++computed();
    entry.binder = binder;
    entry.edits = binder->edits();
    entry.prices = BinderPrices::stamp();
    entry.facts.valueLine
        = money_headline::tdMoneyHeadline(binder->anyPriced(), binder->anyUnpriced(), binder->value());
    entry.facts.countLine = railCountLine(binder->cardCount());
    entry.facts.topRows = binder_preview::topPricedEntries(*binder, 3);
    return entry.facts;
}

qint64 railFactsComputed()
{
    return computed();
}

}  // namespace tandrel::card_drag
