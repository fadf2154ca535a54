// The what-I-paid sheet: one line per binder row of a print, where the user types what a copy (or
// all the row's copies) cost them, or drops a price they set in favour of today's market. It only
// asks; the card page applies the edits (paid_edit::applyPaidEdits).
#pragma once

#include "app/market/cart/paid_edit.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QHBoxLayout;

namespace tandrel {

class KitModal;
class TdButton;

// The sheet's body. Typing updates the line's texts, chip and the Save button in place: the fields are
// never made again while the sheet is open, so focus and cursor stay where the user left them.
class PaidSheet final : public QWidget {
public:
    using Describe = std::function<QString(const BinderEntry &)>;
    PaidSheet(std::shared_ptr<std::vector<paid_edit::PaidLine>> lines, const Describe &describe, KitModal &sheet);

    const std::vector<paid_edit::PaidLine> &lines() const { return *_lines; }

private:
    struct Views {
        QLabel *label = nullptr;
        QLineEdit *field = nullptr;
        QLabel *error = nullptr;
        QHBoxLayout *chips = nullptr;
        QLabel *live = nullptr;
        QHBoxLayout *gain = nullptr;
        TdButton *market = nullptr;
    };
    QWidget *_block(size_t i, const Describe &describe);
    void _toggle(size_t i, bool total);
    void _flipMarket(size_t i);
    void _showLine(size_t i);
    void _showChips(size_t i);
    void _showSave();

    std::shared_ptr<std::vector<paid_edit::PaidLine>> _lines;
    std::vector<Views> _views;
    TdButton *_save = nullptr;
};

namespace paid_edit {

// Opens the sheet over the context's window with a line per row, headed by `describe` of the row:
// the changed lines' edits when saved (never empty), none when cancelled or dismissed.
QCoro::Task<std::optional<PaidEdits>> showPaidSheet(QWidget *context, PaidSheet::Describe describe, BinderRows rows);

}  // namespace paid_edit
}  // namespace tandrel
