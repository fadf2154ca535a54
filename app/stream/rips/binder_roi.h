// A binder's purchase cost and its return as the binder list shows them, worked in whole cents so a
// break-even never reads as a loss of a fraction of a cent.
#pragma once

#include <QString>

#include <optional>

namespace tandrel::binder_roi {

// "-" for a negative amount, then "$" and the size with two decimals.
QString money(qint64 cents);
// Dollars to whole cents, halves away from zero.
qint64 toCents(double usd);

// "Cost " + money(cost).
QString binderCostLine(double cost);

struct RoiLine {
    QString text;
    bool positive = false;
};

// None without a cost and without sales; "Sold <total>" (positive) without a cost; otherwise
// "ROI " + ("+" at break-even or better) + money(sold - cost) and, for a cost other than $0.00,
// "  (<whole percent>%)".
std::optional<RoiLine> binderRoiLine(std::optional<double> cost, qint64 soldCount, double soldTotal);

}  // namespace tandrel::binder_roi
