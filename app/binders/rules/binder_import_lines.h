// The texts of a CSV import into a binder page (the progress line, the result toast) and the exports
// folder's CSV files the page offers to import.
#pragma once

#include "app/binders/csv/csv_import.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel::binder_import_lines {

// The empty texts of the two roads: a picked or dropped file, and the exports folder.
inline constexpr auto kNothingInFile = u"Nothing importable in that file";
inline constexpr auto kNoCsvInExports = u"No CSV found in exports";
// The most files the exports sheet lists.
inline constexpr int kExportsListed = 20;

// The number's digits with "," between groups of three from the right: 999, 1,000, 20,000. A negative
// number keeps its sign in front of the grouped digits.
QString thousands(qint64 n);

// The progress dialog's line: "Saving…" while there is no fraction, else "<n> row(s) read" with the
// count grouped by thousands.
QString progressLine(std::optional<double> fraction, qint64 lines);

// The one result line: "Couldn't import: <failure>"; else, when rows were added or skipped,
// "Imported <cards> card(s)", then "  ·  <n> skipped" (and "  ·  <first refusal>…" when one was kept),
// then "  ·  <n> group card(s) did not fit and was/were left loose"; else `emptyText`.
QString importToastText(const ImportResult &result, const QString &emptyText);

// The files (not folders, not recursively) of `folder` whose path, lower-cased, ends in ".csv", newest
// modification first (equal times by path); empty when the folder is missing or unreadable.
QStringList exportsCsvFiles(const QString &folder);

// The part of a path after its last "/" or "\".
QString fileNameOf(const QString &path);

}  // namespace tandrel::binder_import_lines
