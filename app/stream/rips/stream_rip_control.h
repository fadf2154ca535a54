// The scanner's rip controls, their logic: reading a money text typed into the rip and sale dialogs,
// and the names of the binders a stream rip and a buyer's cards are filed into.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tandrel::stream_rip_control {

// What the "Start a rip" dialog answers: the buyer trimmed (may be empty) and the cost, none when none
// was entered.
struct RipCostAnswer {
    QString buyer;
    std::optional<double> cost;
    bool operator==(const RipCostAnswer &) const = default;
};

// Blanks, "$" and "," removed; then a finite number of at least 0, else none (also for an empty text).
std::optional<double> parseRipCost(const QString &text);

// The dialogs refuse such a text rather than start without a cost: something besides blanks, "$" and
// "," that does not read as a cost.
bool ripCostRefused(const QString &text);

// The trimmed label ("rip" when blank) + "-" + year + "-" + month-day + "-" + hour and minute, the
// last four two digits each and the year as it is, in the time's own zone: "rip-2025-03-07-2105".
QString ripBinderName(const QString &label, const QDateTime &time);

}  // namespace tandrel::stream_rip_control
