// The dialog in which the user rebinds the scanner's keys: one row per action, click a row, press
// the new key; conflicts become swaps, fixed keys are refused with a note.
#pragma once

#include "app/shell/desktop/key_bindings.h"

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace tandrel::desktop_key_bindings {

// Told of every new bindings table once it is already in effect, so the keys work before the task
// (the streaming settings write the file here) has finished; a failure of it changes nothing shown.
using BindingsChanged = std::function<QCoro::Task<void>(KeyBindings)>;

// Opens the dialog over the window of `context`; completes when it closes ("Done", a tap beside it,
// or Escape while no key is being captured). Without a window it completes at once.
QCoro::Task<void> showKeyBindings(QWidget *context, BindingsChanged onChanged);

}  // namespace tandrel::desktop_key_bindings
