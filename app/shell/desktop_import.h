// The start-up import door: CSV files named in TANDREL_IMPORT go into binders named after them, once per
// file version, as kept in the ledger carddata/desktop_imports.txt.
#pragma once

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

// What the binder CSV importer answered for one file, as far as the door reports it.
struct DesktopImportResult {
    qint64 rows = 0;
    qint64 cards = 0;
    qint64 skipped = 0;
    QStringList refusals;
    // Set when the file stopped being text: nothing was imported.
    std::optional<QString> failure;
};

// The outcome of one file of the door.
struct DesktopImportOutcome {
    QString path;
    QString binderName;
    // "-" when skipped as already imported, "?" when unreadable, "a+b" for a file of several games.
    QString game;
    std::optional<DesktopImportResult> result;
    std::optional<QString> error;

    QString describe() const;
};

// The ledger of imported file versions: one "path|size|mtime-ms" line per version, only appended.
class DesktopImportLedger {
public:
    explicit DesktopImportLedger(QString path) : _path(std::move(path)) {}
    const QString &path() const { return _path; }
    // The non-blank lines as they stand; empty when the file is absent.
    QSet<QString> _read() const;
    // Appends `line` and "\n" in one write, flushed to disk; the folder is made first.
    bool append(const QString &line, QString *error) const;

private:
    QString _path;
};

namespace desktop_import {

// Whether the game's card-data pack is ready (installing it when the caller's check does so).
using PackCheck = std::function<QCoro::Task<bool>(QString game)>;
// Imports the file at `path`, `length` bytes long, into `target`; throws when the file cannot be read.
using FileImport =
    std::function<QCoro::Task<DesktopImportResult>(QString path, qint64 length, std::shared_ptr<Binder> target)>;

// The existing files listed in TANDREL_IMPORT (";"-separated, trimmed), in order. An error while
// checking a path other than its absence is logged and lists nothing, so the door imports nothing.
QStringList importFilesFor(const QProcessEnvironment &environment);

// The binder a file goes into: its last "/" segment less the extension (a leading "." is kept).
QString binderNameOf(const QString &path);

// The files one after another; every outcome is logged with describe() and answered in order.
QCoro::Task<QList<DesktopImportOutcome>> runDesktopImports(PackCheck packCheck, QStringList paths,
    DesktopImportLedger ledger, FileImport importFile, BinderStore &store);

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
