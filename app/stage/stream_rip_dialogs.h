// The scanner's rip controls on screen: the row of rip buttons among the stream controls, the "Start a
// rip" dialog (buyer and cost) and the "Sold to" dialog (a buyer's name alone).
#pragma once

#include "app/stream/rips/stream_rip_control.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace tandrel {

// A stateless view: built again whenever the rip's state changes.
class StreamRipControl final : public QWidget {
public:
    // Not `ripping`: "Start rip" running `onStart`. `ripping`: "Next pack" (when `canNextPack`) and the
    // "Stop" button, drawn hot.
    StreamRipControl(bool ripping, bool canNextPack, std::function<void()> onStart, std::function<void()> onNextPack,
        std::function<void()> onStop, QWidget *parent = nullptr);
};

class KitModal;

namespace stream_rip_dialogs {

// A money field in a dialog: the label as a kicker, "$ " before a field (keyed `key`) that takes only
// digits, ".", ",", "$" and blanks, and under it the hidden line "That cost isn't a number" (keyed
// `key` + "-refused") that typing hides again.
struct CostField {
    QLineEdit *field;
    QLabel *refusal;
};
CostField addCostField(KitModal &modal, const QString &label, const QString &key);

// Modal over a dimmed barrier in `context`'s window; none when closed by the barrier, Escape or
// "Cancel". A cost text that holds something besides blanks, "$" and "," but is not a cost keeps the
// dialog open.
QCoro::Task<std::optional<stream_rip_control::RipCostAnswer>> askRipCost(QWidget *context);

// The buyer's name trimmed (possibly empty), none when closed.
QCoro::Task<std::optional<QString>> askSoldTo(QWidget *context);

}  // namespace stream_rip_dialogs

}  // namespace tandrel
