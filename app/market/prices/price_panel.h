// The card page's price panel worked out without painting: the headline of the Raw and Graded pages,
// the spread and PriceCharting line texts, the history block's values, the pager's height and page
// dots, and the history chart's geometry, nearest point and label placement.
#pragma once

#include "app/market/prices/comps.h"
#include "app/market/prices/price_proto.h"

#include <QList>
#include <QString>

#include <optional>

namespace tandrel::price_panel {

// "Near Mint", "Lightly Played" … for "nm" … "dmg"; the code itself for anything else.
QString conditionName(const QString &code);
// "NM", "LP", "MP", "HP", "DMG"; the code in capitals for anything else.
QString conditionShort(const QString &code);
// The conditions in the order the picker lists them.
const QStringList &conditionCodes();

struct Headline {
    QString label;
    QString price;
    QString source;

    bool operator==(const Headline &) const = default;
};

// The headline over the Raw page for the condition `cond`.
Headline rawHeadline(const ProtoCard &card, const QString &cond);
// The headline over the Graded page: `row` is the selected row of the company's rows (none: no rows).
Headline gradedHeadline(const ProtoCard &card, GradingCompany company, const std::optional<ProtoGradeRow> &row);
// The row whose key is `gradeKey`, else the first; none for no rows.
std::optional<ProtoGradeRow> selectedRow(const QList<ProtoGradeRow> &rows, const std::optional<QString> &gradeKey);

// One piece of the spread line. Words are small and faint; amounts large, in their tone.
struct SpreadPart {
    enum class Kind { word, high, listing, low, listed };
    Kind kind;
    QString text;

    bool operator==(const SpreadPart &) const = default;
};
struct SpreadLine {
    // The value case: its parts in order. Empty for a word case.
    QList<SpreadPart> parts;
    // The word case's text; empty in the value case.
    QString words;
    // The whole line as read.
    QString text() const;
};
// What the spread line shows for the comps (none: missing or failed) while they load or once they have.
SpreadLine spreadLine(const std::optional<SourceComps> &comps, bool loading);
// The PriceCharting amount: protoMoney of the cents, "Not available" without.
QString pcLineValue(const std::optional<qint64> &cents);

// --- the history block ---

struct HistoryView {
    QList<ProtoRange> offered;  // narrowest first, possibly empty
    ProtoRange shown = ProtoRange::year;  // the chosen range when offered, else the widest offered
    QList<ProtoPoint> points;  // what the chart draws
    std::optional<double> change;  // percent over `points`
    int direction = 0;  // +1, −1, 0
    std::optional<qint64> stoppedAt;  // the last point's time when it lies more than 3 days before as-of
    QString caption;  // "Near Mint history", with "  ·  stops <date>" when it stopped
};
// The block's values for the history, the as-of time (seconds) and the range the user picked.
HistoryView historyView(const QList<ProtoPoint> &history, qint64 asof, const std::optional<ProtoRange> &picked);
// The right end of the notice row shown for under two points: "Tracking since <date>" or "Coming soon".
QString historyNotice(const QList<ProtoPoint> &history);
// The line colour of a direction: green up, red down, the accent colour for no change (ARGB).
quint32 directionColour(int direction);
// The condition button shows the full name when it fits with its caret and padding, else the short name.
QString conditionButtonLabel(const QString &cond, double fullNameWidth, double available);
// "Condition Damaged. Tap to change the price shown."
QString conditionButtonAccessible(const QString &cond);

// --- the pager ---

// The Raw page's height: 83 px, 123 px when the record counts at least one sale.
int rawPageHeight(const ProtoCard &card);
inline constexpr int kGradedPageHeight = 200;
inline constexpr int kPageSlideMs = 260;
// The pager's position as a page fraction within 0..1.
double clampedFraction(double position);
// The height of the pages' area at pager position `v` (a page fraction, clamped here).
double pagerHeight(int rawHeight, double v);
// Dot i's width at pager position `v` (not clamped): 6 + 8 t with t = 1 − |v − i| in 0..1.
double dotWidth(double v, int i);
// Dot i's emphasis t at pager position `v`.
double dotEmphasis(double v, int i);
// The page `position` rounds to, within 0..1.
int roundedPage(double position);

// --- the history chart ---

inline constexpr int kChartHeight = 128;
inline constexpr int kChartEmptyHeight = 56;

// Where a history is drawn on an area W by H: the plot runs from x 0 to W − 8 and y 24 to H − 6.
struct ChartGeometry {
    qint64 t0 = 0;
    double span = 1;  // seconds, at least 1
    double lo = 0, hi = 1;  // the padded price band
    double width = 0, height = 0;

    double x(qint64 time) const;
    double y(double cents) const;
};
ChartGeometry chartGeometry(const QList<ProtoPoint> &points, double width, double height);
// The index of the point nearest in time to x on a plot `width` wide; the earlier on a tie; 0 for
// fewer than 2 points or a width of 0 or less.
int protoNearestIndex(const QList<ProtoPoint> &points, double x, double width);
// Where a label of `textWidth` goes on an area `areaWidth` wide, centred on x and kept 4 px inside
// the edges; a bubble is 12 px wider than its text.
double labelLeft(double x, double textWidth, double areaWidth, bool bubble);
// The line's opacity at a graded fraction (clamped): 1 − 0.7 g.
double chartFade(double gradedFraction);
// The graded note's opacity: the clamped fraction, or none at 0.02 and below.
std::optional<double> gradedNoteOpacity(double gradedFraction);
// "Price history from $5.00 on Jan 1, 2026 to $6.00 on Feb 1, 2026, 20.0 percent".
QString chartAccessibleLabel(const QList<ProtoPoint> &points);

}  // namespace tandrel::price_panel
