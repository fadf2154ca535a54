// The system's save-file dialog behind the program's save: one file-type group, the start folder and
// the suggested name.
#pragma once

#include "app/shell/desktop/desktop_files.h"

class QFileDialog;
class QWidget;

namespace tandrel::save_dialog {

// A save dialog set up for the ask, not shown yet.
QFileDialog *makeSaveDialog(const desktop_files::SaveDialogAsk &ask, QWidget *parent = nullptr);

// Shows the dialog over the active window and answers the chosen path, or none when cancelled.
QCoro::Task<std::optional<QString>> systemSaveDialog(desktop_files::SaveDialogAsk ask);

}  // namespace tandrel::save_dialog
