// Change of print, the rules that need no page: the card the changed copies become, the lines the
// Change print sheet shows under a candidate, the price handed to the store's rewrite, and the
// texts of its refusals and of its undo.
#pragma once

#include "app/binders/ops/binder_ops.h"
#include "app/binders/ops/binder_reprint.h"
#include "app/binders/store/binders.h"
#include "app/model/card/printing.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel::print_change {

// "<set name, or code in capitals> #<number>".
QString printLabel(const Printing &printing);
// The chosen printing as the card of a changed copy (language of `copy`, no tells).
CardResult cardOfPrinting(const Printing &printing, const BinderEntry &copy);
// Under a candidate: what happens to the finish (Magic only), the row the copies would join in
// `binder`, and what becomes of their Your Value. `rows` are the copies to change, `binder` may be null.
QStringList changeLines(const Printing &candidate, const BinderRows &rows, Binder *binder);

// The Magic price-sheet row of a printing id; empty or answering none: no sheet.
using PriceRow = std::function<std::optional<nlohmann::ordered_json>(const QString &id)>;
// One copy's price of `target` for the rewrite: the printing's own price, else its Magic sheet price
// for the finish the picked rows land in; none when they land in different finishes (each row then
// takes its live price) or nothing is known.
std::optional<double> reprintPrice(
    const Printing &printing, const PickMap &picks, const CardResult &target, const PriceRow &priceRow);

// "Changed <count> to <name>, <label>".
QString changedLine(qint64 count, const QString &name, const QString &label);
QString refusalLine(BinderReprintRefusal refusal, const QString &binderName);
// The undo's answer: "Back to <old label>.", "Already undone." or why it cannot.
QString undoLine(BinderMoveUndoOutcome outcome, const QString &oldLabel, const QString &binderName);

}  // namespace tandrel::print_change
