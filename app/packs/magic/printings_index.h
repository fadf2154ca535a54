// The printings index: every Magic printing of a card name, the names under a set and number, set
// names and all card names, built from the Magic pack or adopted from the mapped index cache.
#pragma once

#include "app/model/card/printing.h"
#include "app/model/json/lazy_decoded.h"
#include "app/model/json/packed_map_view.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// Set code -> set name, as a packed map (code -> name text) in first-seen order, so that a mapped
// table is read in place. Its list and hash forms are decoded on first use, once for the table and
// all its copies, from any thread; a damaged entry throws PackedFormatError.
class SetNames final {
public:
    SetNames() = default;
    // The codes in first-seen order, each with its name.
    static SetNames fromLists(const QStringList &codes, const QHash<QString, QString> &names);
    static SetNames fromPacked(PackedJsonMap map);

    // The set's name; none when the code is absent or its name is not text.
    std::optional<QString> nameOf(QStringView code) const;
    // The codes whose name is text, in entry order.
    const QStringList &codes() const { return decoded().first; }
    // Those codes -> their names.
    const QHash<QString, QString> &names() const { return decoded().second; }
    const PackedJsonMap &packed() const { return _packed; }

private:
    using Decoded = std::pair<QStringList, QHash<QString, QString>>;
    const Decoded &decoded() const;

    PackedJsonMap _packed = PackedJsonMap::empty();
    LazyDecoded<Decoded> _decoded;
};

// The printings tables as packed maps, in the order the mapped cache stores them. Made by
// printingsTables (without cards) or opened from the cache (with the rows as cards).
struct PrintingsTables {
    PackedCards cards;
    PackedJsonMap display = PackedJsonMap::empty();  // norm -> display name (first row wins)
    PackedJsonMap keysByNorm = PackedJsonMap::empty();  // norm -> row keys in row order
    PackedJsonMap normsBySetCn = PackedJsonMap::empty();  // "<set>/<stripped number>" -> norms
    SetNames sets;  // set code -> name of its last row ("" when null), codes in first-seen order

    // Set codes in first-seen order; throws PackedFormatError when the mapped table is damaged.
    const QStringList &setCodes() const { return sets.codes(); }
    // Set code -> name; throws PackedFormatError when the mapped table is damaged.
    const QHash<QString, QString> &setNames() const { return sets.names(); }
};

namespace printings_index {

// The search fold of the name with every space removed: "Æther-Wright's Call" -> "aetherwrightscall".
QString printingsNorm(const QString &name);
// The number without leading zeros; "0" when nothing remains ("007" -> "7", "0a" -> "a").
QString printingsStripZeros(const QString &cn);
// Exactly one "/" in the key.
bool printingsValidKey(const QString &key);
// Row cells 0, 1, 2 and 4 are null, absent or text, and cell 5 is absent, null or a number.
bool printingsRowFiles(const ordered_json &row);
// An array of at least 5 cells under a valid key whose cells file.
bool printingsIndexable(const QString &key, const ordered_json &row);
// The printing of a Magic row, or none when the key has no "/" or the row does not file.
std::optional<Printing> printingOf(const QString &key, const ordered_json &row);
// Builds the four tables from the rows in their order (cards left empty). Never throws for bad rows:
// rows that are not indexable are skipped.
PrintingsTables printingsTables(const JsonMap &rows);

}  // namespace printings_index

// The process-wide printings index over the Magic rows. Lives on the UI thread.
class PrintingsIndex final {
public:
    PrintingsIndex() = delete;
    using Rows = std::vector<JsonMap::Entry>;
    using Tables = std::shared_ptr<const PrintingsTables>;

    // Completes once an index exists for the current Magic pack revision; a missing or unreadable
    // pack gives an empty index. One build runs at a time; it yields to the event loop every few milliseconds.
    static QCoro::Task<void> ensure();
    // Adopts tables made elsewhere (the mapped index cache). During a build the tables are kept and
    // adopted when the build ends, so a build that finds no pack cannot discard them.
    static void adoptPacked(Tables tables);
    // Merges delta rows (key -> row) into whichever form is in use and records them for later forms.
    static void mergeDelta(const Rows &rows);
    // Adds the delta rows the engine's base does not hold to `rows` (all of them when `baseHas` is
    // empty), then merges every delta row here.
    static void adoptDeltaRows(
        const Rows &deltaRows, JsonMap &rows, const std::function<bool(const QString &)> &baseHas = {});

    // Every printing of a card name; empty when none or without an index.
    static QList<Printing> forName(const QString &name);
    // Display names printed under the set code and number, each once.
    static QStringList namesOfSetCn(const QString &set, const QString &cn);
    // Every display name, in table order.
    static QStringList allNames();
    // The set's name, or the code in upper case when it has none.
    static QString setName(const QString &code);

    // +1 whenever what the index answers changes; screens key their caches on it.
    static qint64 generation();
    // Whether a build is running now.
    static bool building();
    // Rows held as delta rows.
    static qsizetype deltaCount();
    // The norms of the kept forName answers, least recently used first.
    static QStringList recentNorms();
    // Forgets every form, the delta and the counters (tests only).
    static void resetForTest();
};

}  // namespace tandrel
