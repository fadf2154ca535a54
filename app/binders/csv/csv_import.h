// Reading a collection CSV into one binder: the collection site's export and this program's own binder
// CSV, streamed line by line as strict UTF-8 into a staging binder that joins the target only after
// the last line; the group cells placed afterwards; the ledger of files imported at start.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/json/packed_map_view.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class Binder;
class BinderBatch;
class BinderStore;

// The outcome of one import. With `failure` set every count is 0 and nothing was imported.
struct ImportResult {
    // CSV rows that became binder rows (a row stacked onto an already staged row counts too).
    qint64 rows = 0;
    // Sum of the quantities of those rows.
    qint64 cards = 0;
    qint64 skipped = 0;
    // The first four refusal texts, in file order.
    QStringList refusals;
    std::optional<QString> failure;
    // Copies named in group cells that stayed loose.
    qint64 groupMisses = 0;
};

// Copies of a staged row to be put into a group once the rows have joined the target.
struct ImportGroupAsk {
    QString key;
    QString group;
    qint64 count = 1;
};
using ImportGroupAsks = std::vector<ImportGroupAsk>;

// Card id -> the Magic price-sheet map of that printing ({"usd", "usd_foil", "usd_etched"}), or none.
using ImportPriceLookup = std::function<std::optional<nlohmann::ordered_json>(const QString &cardId)>;
// (set code, collector number, language code) -> that Magic printing, or none.
using ImportMagicResolver
    = std::function<std::optional<CardResult>(const QString &set, const QString &number, const QString &language)>;
// (fraction 0..1, lines read so far).
using ImportProgress = std::function<void(double fraction, qint64 lines)>;

// What a row gives a pack lane to find its printing.
struct CsvLaneQuery {
    QString number;
    QString finish;
    QString language;
    QString name;
    std::optional<double> priceUsd;
    QString id;
    QString edition;
    QString mark;
};

// One language's lane of a pack game: the single printing the row names, or none (no match, or
// several printings stay possible). A row it answers takes its price from the card it gives.
using CsvLaneResolve = std::function<std::optional<CardResult>(const CsvLaneQuery &row)>;

// The installed card-data packs as the import sees them. The binder area sits below the pack store,
// so the caller hands these in; each may be absent, and then rows are built from their cells.
struct CsvImportPacks {
    // (target game, language code) -> that language's lane, or none when there is no lane.
    std::function<std::optional<CsvLaneResolve>(const QString &game, const QString &language)> laneFor;
    // (target game, edition, number, name) -> the game of an installed pack of another game that holds
    // that set and number (under that name when one is given), in the pack store's order; none otherwise.
    std::function<std::optional<QString>(
        const QString &targetGame, const QString &edition, const QString &number, const QString &name)>
        foreignPackGame;
};

// The lanes and the foreign-game walk over the installed packs (pack id -> its cards, in the pack
// store's order), through the pack lanes of the binder CSV.
CsvImportPacks csvImportPacksOver(QMap<QString, PackedCards> packs);

// The next block of the file's bytes; none at the end. A read error throws and passes to the caller.
using ImportChunks = std::function<QCoro::Task<std::optional<QByteArray>>()>;

// The blocks of a file read in place, 64 KiB at a time. Throws std::runtime_error when it cannot be
// opened or read ("<path>: <error>").
ImportChunks fileChunks(const QString &path);

// The row reader of one import: feed it the file's lines in order.
class CsvImportSession final {
public:
    CsvImportSession(Binder &staging, std::shared_ptr<ImportGroupAsks> asks, ImportPriceLookup priceFor,
        ImportMagicResolver mtgResolve, CsvImportPacks packs = {});
    ~CsvImportSession();
    CsvImportSession(const CsvImportSession &) = delete;
    CsvImportSession &operator=(const CsvImportSession &) = delete;

    void feed(const QString &line);
    // A line past the import's cap: counted as a line and refused, with its log line.
    void feedOverlong();
    // The counters, with no failure and no group misses.
    ImportResult result() const;
    // Lines fed so far, blank ones included.
    qint64 lines() const { return _index + 1; }

private:
    struct Row;
    QString at(const QStringList &cells, const QString &column, int fallback) const;
    void refuse(const QString &text);
    std::optional<CardResult> resolve(const Row &row, bool &viaLane);
    std::optional<QString> foreignGame(const Row &row);
    // The steps of one line: the header (its byte-order mark dropped from `line`), the count, the
    // printing's cells (each refused with its text), a card of the cells alone, the price a found card gives.
    bool readHeader(QString &line);
    std::optional<qint64> countOf(const QStringList &cells, const Row &row);
    bool readPrinting(const QStringList &cells, Row &row);
    CardResult cardOfCells(const QStringList &cells, const Row &row) const;
    std::optional<double> priceOfRow(const Row &row, const CardResult &card, bool viaLane) const;

    Binder &_staging;
    std::unique_ptr<BinderBatch> _batch;
    std::shared_ptr<ImportGroupAsks> _asks;
    ImportPriceLookup _priceFor;
    ImportMagicResolver _mtgResolve;
    CsvImportPacks _packs;
    qint64 _index = -1;
    bool _header = false;
    QHash<QString, int> _columns;
    QHash<QString, std::optional<CsvLaneResolve>> _lanes;
    qint64 _rows = 0;
    qint64 _cards = 0;
    qint64 _skipped = 0;
    QStringList _refusals;
};

// Streams the file's bytes into `target`: decoded as strict UTF-8, cut into lines, staged, and joined
// to the target after the last line; the group cells are then applied. Progress and a turn of the event
// loop every 1000 lines. A file that stops being text imports nothing and answers `failure`; other
// errors pass to the caller with the target untouched. Writes no file: the caller saves the store.
QCoro::Task<ImportResult> importCsvStream(ImportChunks chunks, qint64 totalBytes, std::shared_ptr<Binder> target,
    ImportPriceLookup priceFor = {}, ImportMagicResolver mtgResolve = {}, ImportProgress onProgress = {},
    CsvImportPacks packs = {});

// The asks applied to the binder's rows and groups as they stand; the copies that did not fit.
qint64 applyImportGroups(Binder &binder, const ImportGroupAsks &asks);

namespace tandrel_export {
// "name:count|name:count", ":" "|" "%" in names written "%3A" "%7C" "%25"; bad entries skipped.
std::vector<std::pair<QString, qint64>> decodeGroupCell(const QString &cell);
}  // namespace tandrel_export

namespace binder_io {
// A line cut at commas outside quotes; doubled quotes inside quotes give one; cells untrimmed.
QStringList _splitCsv(const QString &line);
// The language code of a Language cell ("Chinese Traditional" -> "zht", blank -> "en", else itself).
QString _langCode(const QString &text);
}  // namespace binder_io

// The ledger of files imported at start: one line per imported file version, path + "|" + size + "|" +
// modification time in ms, only ever appended (one O_APPEND write, flushed to disk).
class DesktopImportLedger final {
public:
    explicit DesktopImportLedger(QString file)
        : _file(std::move(file))
    {
    }

    const QString &file() const { return _file; }
    // The non-blank lines as they stand; empty when the file is missing. Throws std::runtime_error when
    // it exists but cannot be read.
    QSet<QString> _read() const;
    // Appends the signature and "\n", creating the folder first. Throws std::runtime_error on failure.
    void append(const QString &signature) const;

    // Sees "append <file>" before the write; false fails it with "injected failure" (tests).
    using StepHook = std::function<bool(const QString &step)>;
    static void setAppendHook(StepHook hook);

    // path + "|" + size + "|" + modification ms of the file; none when its status cannot be read. A path
    // holding a control character (a line break would forge a ledger line) gives none too.
    static std::optional<QString> signatureOf(const QString &path);

    // The ledger's place in the data folder's "carddata" folder.
    static QString fileIn(const QString &carddata);

private:
    QString _file;
};

// Whether the path holds a control character (such a path is refused by the door).
bool pathHasControl(const QString &path);

// Appends to the ledger every file version a binder records (Binder::imports) that the ledger lacks:
// a kill that came after the binder's save and before its ledger line leaves exactly that. Run by the
// store's load, before anyone asks the ledger. False, logged, when the ledger could not be completed;
// the binders keep their records, so the next load tries again.
bool settleImportRecords(const std::vector<std::shared_ptr<Binder>> &binders, const DesktopImportLedger &ledger);

// The door's step for one file once its binder is known: import, save the store, and only when the
// import did not fail and the save ran to its end, append the signature to the ledger. The binder
// records the file's version (`signature`, else the file's own taken before reading) with the rows, so
// the save that writes the rows also says they are in. `saved` tells the caller whether the store was
// written; the import's errors other than a failed text pass on.
struct ImportAndRecord {
    ImportResult result;
    bool saved = false;
    bool recorded = false;
};
QCoro::Task<ImportAndRecord> importAndRecord(QString path, std::shared_ptr<Binder> binder, BinderStore &store,
    const DesktopImportLedger &ledger, std::optional<QString> signature, ImportPriceLookup priceFor = {},
    ImportMagicResolver mtgResolve = {}, CsvImportPacks packs = {}, ImportProgress onProgress = {});

}  // namespace tandrel
