// Selling singles on a stream: the singles' totals, the binder name of a save and the money texts of
// the singles band.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tandrel {

// What the singles band sums over the singles rows.
struct SinglesTotals {
    std::optional<double> cost;
    double market = 0;
    double sold = 0;
    qint64 cards = 0;
    qint64 soldCount = 0;

    // (sold - cost) / cost as a fraction; none without a cost or with a cost of 0.
    std::optional<double> roiPct() const;

    struct Row {
        std::optional<double> price;
        qint64 qty = 1;
        std::optional<double> sold;
    };
    // Market is each row's price times its quantity (no price counts 0); sold counts each row's sold
    // price once, whatever its quantity.
    static SinglesTotals of(const QList<Row> &rows, std::optional<double> cost);
};

namespace desktop_singles {

// "-" when negative, then "$" and the size with two decimals ("$12.50", "-$3.00", "$0.00").
QString money(double usd);
// "Singles-2026-12-14-0905": the year unpadded, the rest two digits each, in `time`'s own zone.
QString singlesBinderName(const QDateTime &time);
// The band's "Return" value: "—" without a cost; else "+" at break-even or better, the money of the
// difference and, with a percent, "  (25%)". `positive` is false only for a loss.
struct ReturnLine {
    QString text;
    bool positive = true;
};
ReturnLine returnLine(const SinglesTotals &totals);
// "Market (1 card)" / "Market (3 cards)".
QString marketLabel(qint64 cards);

}  // namespace desktop_singles

}  // namespace tandrel
