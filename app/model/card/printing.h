// The printing record in which every screen passes one printing of a card, Magic or pack game.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

struct Printing final {
    // For Magic the set part of the row key, in lower case.
    QString set;
    // "" when unknown.
    QString setName;
    // As keyed, leading zeros kept.
    QString cn;
    // "" when none.
    QString id;
    std::optional<QString> img;
    // US dollars; Magic printings carry none (their prices come from the price sheet).
    std::optional<double> price;
    QString name;
    // From "nonfoil", "foil", "etched", in that order.
    QStringList finishes;
    // "prerelease" or "promopack" for stamped Magic promos.
    std::optional<QString> stampKind;
    // Reprint mark; "" for Magic.
    QString mark;
};

}  // namespace tandrel
