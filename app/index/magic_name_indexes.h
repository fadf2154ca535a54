// The name tables of the Magic index: pre-1998 titles, look-alike reprints and the legacy
// vocabularies, built as plain maps (in a worker) and packed into name indexes.
#pragma once

#include "app/identify/magic_solver_policy.h"
#include "app/model/packed_map_view.h"

#include <QSet>
#include <QString>

#include <memory>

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
    QSet<QString> late;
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
