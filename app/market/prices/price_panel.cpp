// The price panel's texts and geometry, free of widgets.
#include "app/market/prices/price_panel.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::price_panel {

namespace {

// Two spaces stand on each side of the dot; the tests compare whole labels, so this spacing is
// part of the expected text.
const QString kPanelDot = u"  ·  "_s;

}  // namespace

const QStringList &conditionCodes()
{
    static const QStringList codes {u"nm"_s, u"lp"_s, u"mp"_s, u"hp"_s, u"dmg"_s};
    return codes;
}

QString conditionName(const QString &code)
{
    if (code == u"nm"_s)
        return u"Near Mint"_s;
    if (code == u"lp"_s)
        return u"Lightly Played"_s;
    if (code == u"mp"_s)
        return u"Moderately Played"_s;
    if (code == u"hp"_s)
        return u"Heavily Played"_s;
    if (code == u"dmg"_s)
        return u"Damaged"_s;
    return code;
}

QString conditionShort(const QString &code)
{
    return code.toUpper();
}

Headline rawHeadline(const ProtoCard &card, const QString &cond)
{
    // Near mint is decided by the source, not by the amount: a card priced by PriceCharting gets a
    // dash here even though nmCents is set, because that amount belongs on the PriceCharting line.
    if (cond == u"nm"_s) {
        if (card.nmSource == u"tcgplayer"_s)
            return {u"Market"_s + kPanelDot + u"Near Mint"_s, price_proto::protoMoneyOrDash(card.nmCents),
                u"TCGplayer  ·  tonight's price"_s};
        if (card.nmSource == u"pricecharting"_s)
            return {u"Market"_s + kPanelDot + u"Near Mint"_s, u"—"_s, u"TCGplayer  ·  no price tonight"_s};
        return {u"Market"_s, u"—"_s, u"No Near Mint price on file"_s};
    }
    const QString name = conditionName(cond);
    // No grade is passed, so kindCents looks the condition up in conditionCents and does not fall
    // back to near mint for a valid condition without a price.
    const std::optional<qint64> cents = card.kindCents(cond);
    return {u"Market"_s + kPanelDot + name, price_proto::protoMoneyOrDash(cents),
        cents ? u"JustTCG  ·  tonight's price"_s : u"No "_s + name + u" price on file"_s};
}

Headline gradedHeadline(const ProtoCard &card, GradingCompany company, const std::optional<ProtoGradeRow> &row)
{
    // A row alone does not prove that there are slab prices: protoGradeRows lists the company's
    // ten tier even when it has no amount. Hence the second check on the card.
    if (!row || !card.hasGraded())
        return {u"Graded"_s + kPanelDot + GradingCompanyInfo::word(company), u"—"_s, u"No slab prices on file"_s};
    // A row shared between companies carries a bare label, so "9" becomes "Grade 9  ·  any
    // company"; a company's own row, such as "PSA 10", already reads in full.
    const QString label = row->anyCompany ? u"Grade "_s + row->label + u"  ·  any company"_s : row->label;
    return {label, price_proto::protoMoneyOrDash(row->cents),
        row->cents ? u"PriceCharting  ·  no history yet"_s : u"No "_s + row->label + u" sales on file"_s};
}

std::optional<ProtoGradeRow> selectedRow(const QList<ProtoGradeRow> &rows, const std::optional<QString> &gradeKey)
{
    if (rows.isEmpty())
        return std::nullopt;
    if (gradeKey) {
        for (const ProtoGradeRow &row : rows) {
            if (row.key == *gradeKey)
                return row;
        }
    }
    // Also reached when the key is not among these rows. In a list from protoGradeRows the first
    // row is the ten tier, priced or not.
    return rows.first();
}

QString SpreadLine::text() const
{
    if (parts.isEmpty())
        return words;
    QString out;
    for (const SpreadPart &part : parts)
        out += part.text;
    return out;
}

SpreadLine spreadLine(const std::optional<SourceComps> &comps, bool loading)
{
    using Kind = SpreadPart::Kind;
    SpreadLine line;
    // The full case reads the comps and their three amounts unchecked, so it relies on spreadShape
    // answering full only when all of them are present.
    switch (comps::spreadShape(comps)) {
    case SpreadShape::full: {
        const qint64 low = *comps->lowCents, mid = *comps->midCents, high = *comps->highCents;
        // Three equal amounts fold into one: 500, 500, 500 gives "Listed $5.00" in two parts,
        // where 999, 1200, 1500 gives six parts, highest first.
        if (low == mid && mid == high) {
            line.parts = {{Kind::word, u"Listed "_s}, {Kind::listed, price_proto::protoMoney(mid)}};
        } else {
            line.parts = {{Kind::word, u"High "_s}, {Kind::high, price_proto::protoMoney(high)},
                {Kind::word, u"    Listing "_s}, {Kind::listing, price_proto::protoMoney(mid)},
                {Kind::word, u"    Low "_s}, {Kind::low, price_proto::protoMoney(low)}};
        }
        break;
    }
    case SpreadShape::loneAsk:
        line.words = u"No sales yet, one listing"_s;
        break;
    case SpreadShape::farAboveMarket:
        line.words = u"No listings near the market price"_s;
        break;
    case SpreadShape::none:
        // Loading matters in this case alone; comps that have another shape are shown even while a
        // load is running.
        line.words = loading ? u"…"_s : u"High / Listing / Low: Coming soon"_s;
        break;
    }
    return line;
}

QString pcLineValue(const std::optional<qint64> &cents)
{
    return cents ? price_proto::protoMoney(*cents) : u"Not available"_s;
}

HistoryView historyView(const QList<ProtoPoint> &history, qint64 asof, const std::optional<ProtoRange> &picked)
{
    HistoryView view;
    view.offered = price_proto::protoRangesFor(history, asof);
    // Nothing is offered when fewer than two points fall within the last year. The whole history
    // is then drawn, and `shown` keeps its default without affecting the points.
    if (view.offered.isEmpty()) {
        view.points = history;
    } else {
        // With 21 daily points only week and month are offered, so a pick of year shows month, the
        // last and widest. The branch above makes sure last() has an element.
        view.shown = picked && view.offered.contains(*picked) ? *picked : view.offered.last();
        view.points = price_proto::protoPointsIn(history, view.shown, asof);
    }
    // Change and direction are measured over the points drawn, so they follow the range shown.
    // Whether the history stopped is judged from the full list and does not depend on the range.
    view.change = price_proto::protoPctChange(view.points);
    view.direction = view.change ? price_proto::protoPctDirection(*view.change) : 0;
    view.stoppedAt = price_proto::protoHistoryStoppedAt(history, asof);
    view.caption = u"Near Mint history"_s;
    if (view.stoppedAt)
        view.caption += kPanelDot + u"stops "_s + price_proto::protoDate(*view.stoppedAt);
    return view;
}

QString historyNotice(const QList<ProtoPoint> &history)
{
    if (history.size() == 1)
        return u"Tracking since "_s + price_proto::protoDate(history.first().time);
    return u"Coming soon"_s;
}

quint32 directionColour(int direction)
{
    if (direction > 0)
        return 0xFF5BD39A;
    if (direction < 0)
        return 0xFFE0616B;
    return 0xFF9184D9;
}

QString conditionButtonLabel(const QString &cond, double fullNameWidth, double available)
{
    // The 31 is the room for caret and padding: a name 60 wide needs 91, so at 90.9 the short form
    // is used.
    return fullNameWidth + 31 > available ? conditionShort(cond) : conditionName(cond);
}

QString conditionButtonAccessible(const QString &cond)
{
    return u"Condition "_s + conditionName(cond) + u". Tap to change the price shown."_s;
}

int rawPageHeight(const ProtoCard &card)
{
    return card.pcSales && *card.pcSales >= 1 ? 123 : 83;
}

double clampedFraction(double position)
{
    // std::clamp would pass NaN through, since comparisons with it are false. Infinity also gives
    // 0 here, not the nearer end.
    if (!std::isfinite(position))
        return 0;
    return std::clamp(position, 0.0, 1.0);
}

double pagerHeight(int rawHeight, double v)
{
    // A straight blend between the two page heights: from 83 at position 0.5 it is 83 + 117 * 0.5
    // = 141.5.
    return rawHeight + (kGradedPageHeight - rawHeight) * clampedFraction(v);
}

double dotEmphasis(double v, int i)
{
    // A position that is not finite lights the first dot, the same page clampedFraction falls back
    // to.
    if (!std::isfinite(v))
        return i == 0 ? 1 : 0;
    return std::clamp(1 - std::abs(v - i), 0.0, 1.0);
}

double dotWidth(double v, int i)
{
    return 6 + 8 * dotEmphasis(v, i);
}

int roundedPage(double position)
{
    return clampedFraction(position) >= 0.5 ? 1 : 0;
}

double ChartGeometry::x(qint64 time) const
{
    // Relies on span being at least 1, which chartGeometry ensures. Times outside the history are
    // not clamped and land outside the plot.
    return double(time - t0) / span * (width - 8);
}

double ChartGeometry::y(double cents) const
{
    // Screen y grows downward, so the fraction is turned over: hi lands at 24 and lo at height -
    // 6. It needs hi above lo.
    return 24 + (1 - (cents - lo) / (hi - lo)) * (height - 30);
}

ChartGeometry chartGeometry(const QList<ProtoPoint> &points, double width, double height)
{
    ChartGeometry g;
    g.width = width;
    g.height = height;
    // The default span and price band stay, so x() and y() still divide by 1 for an empty history.
    if (points.isEmpty())
        return g;
    // The first and last points set the time axis, so the list must be in time order; prices are
    // scanned in full.
    g.t0 = points.first().time;
    g.span = std::max<double>(double(points.last().time - g.t0), 1);
    double lo = double(points.first().cents), hi = lo;
    for (const ProtoPoint &p : points) {
        lo = std::min(lo, double(p.cents));
        hi = std::max(hi, double(p.cents));
    }
    // Prices 100 to 200 get 8 on each side, giving 92 to 208. A flat history has no spread to take
    // a share of, and without its own pad y() would divide by zero.
    const double pad = hi != lo ? (hi - lo) * 0.08 : std::max(hi * 0.05, 1.0);
    g.hi = hi + pad;
    g.lo = lo - pad;
    return g;
}

int protoNearestIndex(const QList<ProtoPoint> &points, double x, double width)
{
    // Written as a negation so that a NaN width is caught as well.
    if (points.size() < 2 || !(width > 0))
        return 0;
    const qint64 t0 = points.first().time;
    const double span = std::max<double>(double(points.last().time - t0), 1);
    const double at = std::isfinite(x) ? std::clamp(x, 0.0, width) : 0.0;
    // The pixel is turned back into a time on the axis chartGeometry uses; `width` must therefore
    // be the plot's width, without the 8 px margin.
    const double target = double(t0) + at / width * span;
    int best = 0;
    double bestGap = std::abs(double(points.first().time) - target);
    for (int i = 1; i < points.size(); ++i) {
        const double gap = std::abs(double(points[i].time) - target);
        // Strictly nearer only: on a tie the earlier point stays.
        if (gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

double labelLeft(double x, double textWidth, double areaWidth, bool bubble)
{
    const double w = textWidth + (bubble ? 12 : 0);
    // std::clamp requires its lower bound not to exceed the upper, so the right limit is held at 4
    // for text too wide to fit.
    const double most = std::max(areaWidth - w - 4, 4.0);
    return std::clamp(x - w / 2, 4.0, most);
}

double chartFade(double gradedFraction)
{
    return 1 - 0.7 * clampedFraction(gradedFraction);
}

std::optional<double> gradedNoteOpacity(double gradedFraction)
{
    // The negated test sends NaN to none too.
    if (!(gradedFraction > 0.02))
        return std::nullopt;
    return clampedFraction(gradedFraction);
}

QString chartAccessibleLabel(const QList<ProtoPoint> &points)
{
    if (points.isEmpty())
        return {};
    const ProtoPoint &first = points.first();
    const ProtoPoint &last = points.last();
    QString text = u"Price history from "_s + price_proto::protoMoney(first.cents) + u" on "_s
        + price_proto::protoDate(first.time) + u" to "_s + price_proto::protoMoney(last.cents) + u" on "_s
        + price_proto::protoDate(last.time);
    // Left out when protoPctChange has no answer, as for one point or a first price of zero.
    if (const std::optional<double> change = price_proto::protoPctChange(points))
        text += u", "_s + QString::number(*change, 'f', 1) + u" percent"_s;
    return text;
}

}  // namespace tandrel::price_panel
