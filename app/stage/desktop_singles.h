// The purchase cost question of a binder: what its cards cost to buy, which its return is measured
// against.
#pragma once

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel::desktop_singles {

// The dialog's answer: the cost in dollars, none meaning the binder has no cost any more.
struct PurchaseCost {
    std::optional<double> cost;
    bool operator==(const PurchaseCost &) const = default;
};

// How one use of the cost dialog looks: its object names (`key` + "-dialog", "-title", "-text",
// "-cancel"; the field and the action keyed apart), its title, message and action.
struct CostDialogLook {
    QString key;
    QString fieldKey;
    QString title;
    QString message;
    QString action;
    QString actionKey;
    int maxWidth = 440;
};

// The cost dialog over a dimmed barrier in `context`'s window: the field "Bulk price" holding `cost`;
// the action or Enter answers the field read as money (an empty field: a cost of none); "Cancel", the
// barrier or Escape answer none. A text that is not money keeps the dialog open and says so.
QCoro::Task<std::optional<std::optional<double>>> askCost(
    QWidget *context, CostDialogLook look, std::optional<double> cost);

// The field's starting text: the cost with two decimals, empty for none.
QString costFieldText(const std::optional<double> &cost);

// "Purchase cost" over a dimmed barrier in `context`'s window, the field "Bulk price" holding the
// current cost; "Save" or Enter answers the field read as money (empty: no cost), "Cancel", the barrier
// or Escape answer none. A text that is not money keeps the dialog open and says so.
QCoro::Task<std::optional<PurchaseCost>> askPurchaseCost(QWidget *context, std::optional<double> cost);

}  // namespace tandrel::desktop_singles

Q_DECLARE_METATYPE(tandrel::desktop_singles::PurchaseCost)
