// The application's side of the drop channel: files dropped on the window, one path of which is
// published to the screens that import collections. Also the one save-file dialog of the program,
// which every CSV export goes through.
#pragma once

#include "app/packs/magic/magic_pack.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {
class BinaryMessenger;
}

namespace tandrel::desktop_files {

// Answers "tandrel/drop" for the rest of the run: of a "dropped" list of paths the first CSV path is
// taken, else the first path; it is logged and published. Nothing without a messenger.
void installFileDrop(BinaryMessenger *messenger);
void uninstallFileDrop();
// The path taken from the last drop; none until the first. Each drop sets it to none and then to its
// path, so the same file dropped twice tells the listeners twice. Readers never clear it.
Notifier<std::optional<QString>> &droppedFile();
// The path ends with ".csv" or ".txt", in any case.
bool isCsvPath(const QString &path);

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

// The user's Downloads folder as the system reports it; empty when it reports none or it is not there.
QString downloadsFolder();

// Asks for a path under the suggested name and writes the text there as UTF-8, whole or not at all:
// the path, "save-cancelled" (nothing written), or none after a failure (logged).
QCoro::Task<std::optional<QString>> saveFileWithDialog(QString suggestedName, QString text);

// Installs `dialog` as the save dialog and this save as the one the binder CSV exports use.
void installSaveDialog(SaveDialog dialog);

}  // namespace tandrel::desktop_files
