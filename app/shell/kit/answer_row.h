// The foot of a modal that asks for one answer: "Cancel" and the action.
#pragma once

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace tandrel {

class KitModal;
class TdButton;

namespace kit {

// Adds the row to `modal`'s body: "Cancel" (ghost, keyed `cancelKey`) closes the modal with none,
// the action (primary, labelled `actionLabel`, keyed `actionKey`) runs `act`. Returns the action's button.
TdButton *addAnswerRow(KitModal *modal, const QString &cancelKey, const QString &actionLabel, const QString &actionKey,
    std::function<void()> act);

// Asks for one line in `field`: Return in it or the action (the row of addAnswerRow) runs `act`, which
// finishes `modal` with the text it accepts; the field has the focus. The text, or none when cancelled.
QCoro::Task<std::optional<QString>> askLine(KitModal *modal, QLineEdit *field, const QString &cancelKey,
    const QString &actionLabel, const QString &actionKey, std::function<void()> act);

// The foot of a sheet that closes with its answer: "Cancel" (secondary, keyed `cancelKey`) closes
// `sheet` with none and the action (primary, keyed `actionKey`, tinted `tint` when given) with true;
// the two share the row's width. Added to `column`; returns the action's button.
TdButton *addSheetFoot(QVBoxLayout *column, KitModal &sheet, const QString &cancelKey, const QString &actionLabel,
    const QString &actionKey, std::optional<QColor> tint = std::nullopt);

}  // namespace kit

}  // namespace tandrel
