// Which printed name of a pack a damaged title line shows: a Dice pass over the pack's names, an
// edit-distance rescue for reordered letters, and a name split over two lines. Also the scan engine's
// Pokemon and Gundam name indexes, rebuilt only for a newly loaded card map.
#pragma once

#include "app/model/layouts/clue_verify_names.h"
#include "app/packs/build/pack_clues.h"
#include "app/readers/gundam/gundam_name_index.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class JsonMap;

struct PackNameEntry {
    QString name;
    QString folded;
    clue_verify::Bigrams bigrams;
    QStringList keys;  // the card keys that print the name, in pack order
};

class PackNameIndex final {
public:
    // The printed names of a card map's rows (cell 1 through packPrintedName), in map order.
    static PackNameIndex build(const JsonMap &cards);
    // An index over the given names (artist names, for instance) and their card keys.
    explicit PackNameIndex(ClueMap<QStringList> byName = {});

    qsizetype length() const { return qsizetype(_entries.size()); }
    const ClueMap<QStringList> &byName() const { return _byName; }
    const std::vector<PackNameEntry> &entries() const { return _entries; }
    // The earliest entry with that fold; built on first use.
    const PackNameEntry *byFold(const QString &fold) const;

private:
    ClueMap<QStringList> _byName;
    std::vector<PackNameEntry> _entries;
    mutable std::optional<QHash<QString, qsizetype>> _byFold;
};

struct PackNameRead {
    std::optional<QString> name;
    double score = 0.0;
    double runnerUp = 0.0;
    bool exact = false;
    QString line;
    QString raw;
    QString nextRaw;

    friend bool operator==(const PackNameRead &, const PackNameRead &) = default;
};

namespace pack_name_index {

using Plate = std::function<QString(const QString &)>;

// The name the lines show, or a read without a name that still carries the best score seen.
PackNameRead resolvePackName(const QStringList &lines, const PackNameIndex &index, const Plate &plate = {});

}  // namespace pack_name_index

// The scan engine's name indexes. Each is rebuilt only when it is handed another card map object; the
// map is held weakly, so an index never keeps an unloaded pack alive and a new pack is never taken
// for the old one.
class NameIndexes final {
public:
    using Log = std::function<void(const QString &line)>;

    explicit NameIndexes(Log log = {});

    void ensurePokemon(const std::shared_ptr<const JsonMap> &cards);
    void ensureGundam(const std::shared_ptr<const JsonMap> &cards);

    const std::shared_ptr<const PackNameIndex> &pokemon() const { return _pokemon; }
    const std::shared_ptr<const GundamNameIndex> &gundam() const { return _gundam; }

    // Per locked title, the printed names that contain its words; emptied when the Pokemon index is
    // rebuilt, and emptied whole when an insertion finds more than 49999 titles.
    const QStringList *containing(const QString &title) const;
    void noteContaining(const QString &title, QStringList names);
    qsizetype containingSize() const { return _containing.size(); }

private:
    Log _log;
    std::shared_ptr<const PackNameIndex> _pokemon;
    std::weak_ptr<const JsonMap> _pokemonSource;
    QHash<QString, QStringList> _containing;
    std::shared_ptr<const GundamNameIndex> _gundam;
    std::weak_ptr<const JsonMap> _gundamSource;
};

}  // namespace tandrel
