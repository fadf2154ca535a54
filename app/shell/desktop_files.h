// The application's side of the drop channel: files dropped on the window. Taking them in (CSV
// import, binder files) comes with the import screens; until then a drop is logged. Also the one
// save-file dialog of the program, which every CSV export goes through.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {
class BinaryMessenger;
}

namespace tandrel::desktop_files {

void installFileDrop(BinaryMessenger *messenger);
void uninstallFileDrop();
// Told every dropped list (tests, the import screens later).
extern std::function<void(const QStringList &paths)> onDropped;

// What the save dialog is opened with: one file-type group (its label and extension), the folder it
// starts in (empty: the dialog's own choice) and the suggested file name.
struct SaveDialogAsk {
    QString groupLabel;
    QString extension;
    QString startFolder;
    QString suggestedName;
};
// The chosen path, or none when the user cancelled. Throws std::exception when the dialog fails.
using SaveDialog = std::function<QCoro::Task<std::optional<QString>>(SaveDialogAsk ask)>;
// The system save dialog; the start-up installs the real one (installSaveDialog). Tests put their own.
extern SaveDialog saveDialog;

// The user's Downloads folder as the system reports it; empty when it reports none.
QString downloadsFolder();

// Asks for a path under the suggested name and writes the text there as UTF-8, whole or not at all:
// the path, "save-cancelled" (nothing written), or none after a failure (logged).
QCoro::Task<std::optional<QString>> saveFileWithDialog(QString suggestedName, QString text);

// Installs `dialog` as the save dialog and this save as the one the binder CSV exports use.
void installSaveDialog(SaveDialog dialog);

}  // namespace tandrel::desktop_files
