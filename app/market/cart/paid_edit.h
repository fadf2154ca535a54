// What the user paid for a print's copies: reading a typed amount, the rules of one line of the
// what-I-paid sheet (what it shows, whether it changed, whether it may be saved), writing the edits
// into the rows' Your Value, and the undo of that edit.
#pragma once

#include "app/binders/store/binders.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// The undo of one what-I-paid edit; works once, and only while every edited row is as the edit left it.
class PaidUndo final {
public:
    struct Row {
        std::shared_ptr<BinderEntry> row;
        qint64 qty = 0;
        YourValueRecord before;
    };
    std::vector<Row> rows;
    // Each row's Your Value right after the edit (and the re-valuation that followed it), in row order.
    std::vector<YourValueRecord> after;
    bool used = false;

    // True when every row got its Your Value of before the edit back. A row that left its binder, holds
    // another quantity or another Your Value (cents, own flag or time) refuses the whole undo.
    bool undo();
};

namespace paid_edit {

// Exactly one is set: the text was blank, the amount in cents, or the message to show.
struct PaidParse {
    bool empty = false;
    std::optional<qint64> cents;
    std::optional<QString> error;
};
// "$3.50" is 350 and "1,234.5" 123450; a "," only ever separates thousands (before exactly three
// digits), so "3,50" is refused rather than read as $350.00. Above $1,000,000.00 is "Too large.".
PaidParse parsePaidCents(const QString &text);

// The new paid total of a row for all its copies, or the drop of the price the user set.
struct PaidEdit {
    std::optional<qint64> cents;
    bool clear = false;
};
// Edited rows in line order.
using PaidEdits = std::vector<std::pair<std::shared_ptr<BinderEntry>, PaidEdit>>;

// One line of the sheet: a binder row and what its field holds now.
struct PaidLine {
    std::shared_ptr<BinderEntry> row;
    QString text;
    // The field's first text, kept to tell whether the user changed it.
    QString start;
    // The amount is for all the row's copies ("Total"), not for each.
    bool total = false;
    // The user dropped the price they set in favour of today's market.
    bool market = false;

    // A line whose field starts with `initialText` of the row.
    static PaidLine of(std::shared_ptr<BinderEntry> row);
    PaidParse parsed() const;
    bool bad() const;
    std::optional<qint64> newTotal() const;
    bool changed() const;
    bool ok() const;
};

// Your Value per copy in dollars with two decimals ("3.50"); empty without a value or copies.
QString initialText(const BinderEntry &row);
// "Price set by you", "Valued at the market price when added (<date>)" or "Not valued yet".
QString caption(const BinderEntry &row);
// "<n> copy"/"<n> copies", then "<$> total" and "today <$>" when known, joined by "  ·  ".
QString liveLine(qint64 qty, std::optional<qint64> newTotal, std::optional<qint64> todayCents);
// Save is on when a line changed, no line is bad and every changed line is ok.
bool canSave(const std::vector<PaidLine> &lines);
// The changed lines' edits, in line order.
PaidEdits editsOf(const std::vector<PaidLine> &lines);

// Writes the edits into the rows still in a binder with copies (a clear drops the set price, then
// the binder is valued again at `nowMs` so those rows take today's market value), and answers the undo.
PaidUndo applyPaidEdits(Binder &binder, const PaidEdits &edits, qint64 nowMs);

}  // namespace paid_edit
}  // namespace tandrel
