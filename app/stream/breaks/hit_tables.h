// Hit tables before a case break: the seller's remembered tables (hit_presets.json), the choice of the
// table to offer, the starter table of a set's rarer cards, and the CSV form the break board edits.
#pragma once

#include "app/stream/breaks/hit_tracker.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace tandrel {

class PublishedHitTables;

namespace hit_tables {

// The groups that never make a starter tier.
bool isBaseGroup(const QString &group);

// "Tier,Per case,Per box,Counts" and one line per tier, CR LF line ends.
QString hitTableCsv(const QList<HitTier> &tiers);
// The tiers of a hit-table CSV (at most 20 rows after the header); empty without a name column.
QList<HitTier> parseHitTableCsv(const QString &text);
// The set code most of the cards' keys start with (before "-", else before "/"); "" when none gives one.
QString setCodeOf(const QList<HitSourceCard> &cards);
// One rate-less tier per group that is not a base group, in order, at most 20.
QList<HitTier> starterTiers(const QList<std::pair<QString, int>> &groups);

// The note offered with the starter tiers.
QString starterSource();

}  // namespace hit_tables

// The seller's remembered tables, by "<game>|<set name>".
class HitPresets {
public:
    static QString key(const QString &game, const QString &set);

    QHash<QString, QList<HitTier>> tables;

    // Nothing for an empty set name; otherwise the tiers, nothing counted, replace what was there.
    void remember(const QString &game, const QString &set, const QList<HitTier> &tiers);
    // The remembered table, else the published or shipped one, cut to the tiers the set has cards of
    // (except for the products that keep every tier).
    std::optional<HitTable> tableWithSource(const QString &game, const QString &set, const QString &code,
        const QSet<QString> &present, const PublishedHitTables *published) const;

    nlohmann::ordered_json toJson() const;
    static HitPresets fromJson(const nlohmann::ordered_json &value);

    bool operator==(const HitPresets &other) const = default;
};

namespace hit_tables {

// carddata/hit_presets.json under the data folder.
QString hitPresetsFile(const QString &dataDir);
// The saved presets; empty when the file is missing or unreadable.
HitPresets readHitPresets(const QString &dataDir);
// Hands the presets' whole text to the file's writer.
void writeHitPresets(const QString &dataDir, const HitPresets &presets);

}  // namespace hit_tables

}  // namespace tandrel
