// The name tables of the Magic index: pre-1998 titles, look-alike reprints and the legacy
// vocabularies, built as plain maps (in a worker) and packed into name indexes.
#pragma once

#include "app/index/magic_solver_policy.h"
#include "app/model/json/lazy_decoded.h"
#include "app/model/json/packed_map_view.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace tandrel {
struct PrintingsTables;
}

namespace tandrel::magic_name_indexes {

using magic_solver_policy::NameKeys;

// The 22 sets printed before 1998 (they print no copyright total) and the 8 look-alike reprint sets.
const QStringList &pre1998Sets();
const QStringList &lookAlikeSets();

struct TitleMaps {
    NameKeys title;
    NameKeys lookalike;
};

// The classic names printed only from 2004 as a packed set (each name -> 0): a mapped set is read
// in place, its names decoded only when walked, so opening it costs the same at any size.
class LateNames final {
public:
    LateNames();
    // Each name once, first occurrence kept.
    static LateNames fromNames(const QStringList &names);
    static LateNames fromPacked(PackedJsonMap map);

    bool contains(QStringView name) const { return _packed.containsKey(name); }
    qsizetype size() const { return _packed.length(); }
    // Every name in entry order, decoded on first use, once for the set and all its copies, from any
    // thread; throws PackedFormatError when a stored name is damaged.
    const QStringList &names() const;
    const PackedJsonMap &packed() const { return _packed; }

    // The same names, in any order.
    friend bool operator==(const LateNames &a, const LateNames &b);

private:
    LazyDecoded<QStringList> _names;
    PackedJsonMap _packed;
};

struct MagicNameTables {
    NameKeys classic;
    QStringList late;
    QString legacyLine;
    NameKeys modern;
    NameKeys title;
    QString titleLine;
    NameKeys lookalike;
};

// The same tables, packed, as the index cache hands them over ready-made; from the mapped cache
// also the rows, the printings tables and the pack version.
struct MagicIndexTables {
    PackedNameIndex title = PackedNameIndex::empty();
    PackedNameIndex lookalike = PackedNameIndex::empty();
    PackedNameIndex classic = PackedNameIndex::empty();
    PackedNameIndex modern = PackedNameIndex::empty();
    LateNames late;
    QString titleLine;
    QString legacyLine;
    PackedCards cards;
    std::shared_ptr<const PrintingsTables> printings;
    int version = 0;
};

TitleMaps titleMaps(const JsonMap &rows);
MagicNameTables magicNameTables(const JsonMap &rows, const ordered_json &sets);
MagicIndexTables packTables(const MagicNameTables &tables);
PackedNameIndex packNames(const NameKeys &names);

QString titleIndexLine(qsizetype titles, qsizetype lookalikes);
QString legacyNameIndexLine(const magic_solver_policy::LegacyNameVocab &vocab);
qsizetype printingsIn(const NameKeys &map);

}  // namespace tandrel::magic_name_indexes
