// The start-up import door: CSV files named in TANDREL_IMPORT go into binders named after them, once per
// file version, as kept in the ledger carddata/desktop_imports.txt.
#pragma once

#include "app/binders/csv/csv_import.h"

#include <QList>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Binder;
class BinderStore;

// The outcome of one file of the door.
struct DesktopImportOutcome {
    QString path;
    QString binderName;
    // "-" when skipped as already imported, "?" when unreadable, "a+b" for a file of several games.
    QString game;
    std::optional<ImportResult> result;
    std::optional<QString> error;

    QString describe() const;
};

namespace desktop_import {

// Whether the game's card-data pack is ready (installing it when the caller's check does so).
using PackCheck = std::function<QCoro::Task<bool>(QString game)>;

// The existing files listed in TANDREL_IMPORT (";"-separated, trimmed), in order. An error while
// checking a path other than its absence is logged and lists nothing, so the door imports nothing.
QStringList importFilesFor(const QProcessEnvironment &environment);

// The binder a file goes into: its last "/" segment less the extension (a leading "." is kept).
QString binderNameOf(const QString &path);

// The files one after another, each imported, saved and then recorded in the ledger; every outcome is
// logged with describe() and answered in order. `packs`: the installed packs as the import sees them.
QCoro::Task<QList<DesktopImportOutcome>> runDesktopImports(PackCheck packCheck, QStringList paths,
    DesktopImportLedger ledger, ImportPriceLookup priceFor, ImportMagicResolver mtgResolve, BinderStore &store,
    CsvImportPacks packs = {});

// The games of a file's "tandrel id" column, or why the file could not be read.
struct GameSniffAnswer {
    // In first-seen order; "mtg" alone when none is seen.
    QStringList games;
    std::optional<QString> error;
};

// Reads the file as strict UTF-8, line by line, yielding every 1000 lines.
QCoro::Task<GameSniffAnswer> sniffCsvGamesStream(QString path);

// The game a row id names, or none for an unknown prefix; "mtg" for an id without a prefix.
std::optional<QString> gameOfRowId(const QString &id);

// Cells of one line: commas outside quotes, doubled quotes inside quotes, cells untrimmed.
QStringList splitCsvLine(const QString &line);

}  // namespace desktop_import

// Cuts decoded text into lines at "\n", "\r\n" and "\r" as chunks arrive.
class CsvLineCutter {
public:
    // Adds text; answers the lines it completed.
    QStringList push(const QString &text);
    // The unfinished last line, when there is one.
    std::optional<QString> finish();

private:
    QString _pending;
    bool _afterCr = false;
};

}  // namespace tandrel
