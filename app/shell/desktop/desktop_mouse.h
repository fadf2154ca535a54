// The scanner's mouse: the right-click menu of a session row and the wheel over the zoom stops.
#pragma once

#include <QPoint>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QWidget;

namespace tandrel {

// The row menu's choices, in menu order.
enum class RowAction { details, addCopy, removeCopy, remove };

namespace desktop_mouse {

// A popup menu at the global position over `context`'s window: "Details and finish...", "Add a
// copy", "Remove one copy" (only from a quantity of 2), "Remove the card". None when dismissed.
QCoro::Task<std::optional<RowAction>> showRowMenu(QWidget *context, QPoint globalPos, int quantity);

// The stop one step away from the stop nearest z (the lower on a tie): a positive delta one stop
// down, a negative one a stop up; none for no delta or off either end.
std::optional<double> zoomStopAfterScroll(const std::vector<double> &stops, double z, double delta);

}  // namespace desktop_mouse

}  // namespace tandrel
