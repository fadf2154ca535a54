// Every printing of a pack game's card, made from the rows of the loaded game pack, and the stable
// tile keys the card detail screen selects printings by.
#pragma once

#include "app/index/search_core.h"
#include "app/packs/magic/printings_index.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel {

class JsonMap;

namespace pack_printings {

// The printings of the document's rows, in key order and row order within a key. Only rows whose
// name folds to the document's fold count; of rows sharing a printing identity the first wins (rows
// without an id are never taken for duplicates). Damaged entries are skipped.
QList<Printing> packPrintingsOf(const QString &game, const JsonMap &cards, const SearchDoc &doc);

}  // namespace pack_printings

// Per game, the table from folded card name to search document for the pack now loaded in
// GamePacks. Lives on the UI thread.
class PackPrintings final {
public:
    PackPrintings() = delete;

    // Completes once the table for the game's loaded pack exists; at once when the game has no pack
    // or the table is current. One build per game at a time; it yields every few milliseconds.
    static QCoro::Task<void> ensure(QString game);
    // Every printing of the name in the game's loaded pack; empty until built or after a reload.
    static QList<Printing> forName(const QString &game, const QString &name);
    // The game has a loaded pack and a table made from that very pack.
    static bool isBuilt(const QString &game);
    // Whether a build for the game runs now.
    static bool building(const QString &game);
    // Forgets every table (tests only; a running build still stores its table when it ends).
    static void resetForTest();
};

// A printing as the card detail screen remembers its selection.
struct TileRow {
    QString cn;
    QString id;
    QString mark;
    QString set;
};

// Stable tile keys for one shown printing list: a printing keeps its tile when the list is rebuilt,
// and a base ("<set lower>/<cn>") with a single identity is keyed by the base alone.
class PrintingTiles final {
public:
    PrintingTiles(QString game, const QList<Printing> &printings);

    const QString &game() const { return _game; }
    QString keyOf(const QString &cn, const QString &id, const QString &mark, const QString &set) const;
    QString keyOf(const TileRow &row) const { return keyOf(row.cn, row.id, row.mark, row.set); }
    // The one tile key of this set that the rows under `key` in `oldTiles` now map to; none when they
    // map to none or to more than one.
    std::optional<QString> carried(const QString &key, const PrintingTiles &oldTiles, const QList<TileRow> &rows) const;

private:
    QString _game;
    QHash<QPair<QString, QString>, QString> _tiles;  // (base, identity) -> tile key
    QHash<QString, QString> _byIdentity;  // identities seen under exactly one base
    QHash<QString, QString> _single;  // bases with exactly one identity -> it
    QSet<QString> _bases;
};

}  // namespace tandrel
