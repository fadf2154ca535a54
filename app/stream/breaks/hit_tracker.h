// The hit tracker of a case break: tiers of hit groups with their expected rates, the hits counted so
// far, the card-to-group rules, the expectation arithmetic, its board and stage forms and its file
// hit_tracker.json.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace tandrel {

// One card as the hit tracker sees it.
struct HitSourceCard {
    // The variant label: a rarity followed by further words, joined by " · ".
    QString label;
    QString name;
    // The card type (Gundam), else empty.
    QString type;
    QString set;
    // The card's key in the card data; empty for a scanned card.
    QString key;
};

struct HitTier {
    static constexpr int kMaxHits = 30;
    static constexpr qsizetype kNameLength = 30;

    QString name;
    std::optional<double> perCase;
    std::optional<double> perBox;
    QStringList groups;
    int found = 0;
    // The last counted hits' names, oldest first.
    QStringList hits;

    // "name", "perCase" and "perBox" when present, "groups", "found", "hits".
    nlohmann::ordered_json toJson() const;
    // None unless an object with a text "name"; every other member checked by itself.
    static std::optional<HitTier> fromJson(const nlohmann::ordered_json &value);

    // The same tier with nothing counted.
    HitTier fresh() const;

    bool operator==(const HitTier &other) const = default;
};

// A tier table offered before a tracker starts, with where its numbers come from.
struct HitTable {
    QList<HitTier> tiers;
    QString source;
    bool operator==(const HitTable &other) const = default;
};

// 6 boxes a case for riftbound, 12 for every other game.
int boxesPerCaseOf(const QString &game);

// A whole number when within 1e-9 of one, else one decimal from 1 up and two decimals below 1.
QString hitNumberText(double value);

// The card's hit group.
QString hitGroupOf(const HitSourceCard &card);
// The cards counted per hit group, rarest first, equal counts by group name.
QList<std::pair<QString, int>> hitGroupsOf(const QList<HitSourceCard> &cards);

class HitTracker {
public:
    static constexpr int kMaxTiers = 20;
    static constexpr int kMaxCount = 50;
    static constexpr int kMaxFound = 99999;

    QString game;
    // "" counts cards of any set.
    QString set;
    QList<HitTier> tiers;
    bool byCase = true;
    int count = 1;
    bool counting = true;
    std::optional<QString> last;

    // The first tier that lists the group.
    std::optional<int> tierFor(const QString &group) const;
    // Counts a scanned card into its tier; none when nothing was counted.
    std::optional<int> addCard(const HitSourceCard &card);
    // Hand correction; false for an index outside the tiers.
    bool bump(int index, int delta);
    void reset();
    // Expected hits of the tier for the scope and count; none without a rate above 0.
    std::optional<double> expected(const HitTier &tier) const;
    // "case"/"cases" or "box"/"boxes" for the count.
    QString unitWord() const;

    nlohmann::ordered_json toJson() const;
    static std::optional<HitTracker> fromJson(const nlohmann::ordered_json &value);
    // The tiers as the hit-table CSV.
    QString tableCsv() const;
    // The break board's form: "on", the file's keys, "unit" and per tier "expected" and "left".
    nlohmann::ordered_json controlJson() const;
    // The stage hit box's form.
    nlohmann::ordered_json stageJson() const;

    bool operator==(const HitTracker &other) const = default;
};

namespace hit_tracker {

// carddata/hit_tracker.json under the data folder.
QString hitTrackerFile(const QString &dataDir);
// The saved tracker; none when the file is missing, unreadable or holds no tracker.
std::optional<HitTracker> readHitTracker(const QString &dataDir);
// Hands the file to its writer: the tracker's whole text, or, without a tracker, the file's removal.
void writeHitTracker(const QString &dataDir, const HitTracker *tracker);

}  // namespace hit_tracker

}  // namespace tandrel
