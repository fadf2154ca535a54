// A binder written out as the collection CSV, its save through the desktop save dialog, and the line
// that tells the user where the file went.
#pragma once

#include "app/model/card/model.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class Binder;
class BinderEntry;

namespace binder_io {

// The row's scanned entry, as binderScanEntries makes it.
ScanEntry scanEntryOf(BinderEntry &row);

// One scanned entry per row, in row order: the row's card, copies, game, finish, condition and grade,
// and its unit price under the finish's key, marked fetched and carried with the copy.
QList<ScanEntry> binderScanEntries(const Binder &binder);

// The collection CSV of the binder's rows, "Last Modified" stamped with `time`.
QString binderToCsv(const Binder &binder, const QDateTime &time);

// What the save answers: the saved path, "save-cancelled", or none when writing failed.
using SaveFile = std::function<QCoro::Task<std::optional<QString>>(QString fileName, QString text)>;
// The desktop save dialog, installed by the shell at start. Until then a save fails (logged).
extern SaveFile saveFile;

// Offers the text under the suggested file name through the desktop save dialog.
QCoro::Task<std::optional<QString>> saveCsvToDownloads(QString fileName, QString text);

// The line shown for a save's answer: cancelled, failed, or "Saved to " + the path.
QString exportDestinationMessage(const std::optional<QString> &saved);

}  // namespace binder_io
}  // namespace tandrel
