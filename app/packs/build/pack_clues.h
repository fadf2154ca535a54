// The clue lanes of a game pack: extra per-row facts (named clue columns, set years and totals, rarity
// words, artist aliases, home sets of code prefixes), parsed once from the pack and read by
// identification to check a candidate row against what the camera read.
#pragma once

#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/ocr_mask.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <compare>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

// Text-keyed map that keeps the order in which keys were first stored; a key stored again keeps its
// place and takes the new value.
template <typename V> class ClueMap {
public:
    void set(const QString &key, V value)
    {
        const auto it = _index.constFind(key);
        if (it != _index.cend()) {
            _entries[size_t(*it)].second = std::move(value);
            return;
        }
        _index.insert(key, qsizetype(_entries.size()));
        _entries.emplace_back(key, std::move(value));
    }
    const V *find(const QString &key) const
    {
        const auto it = _index.constFind(key);
        return it == _index.cend() ? nullptr : &_entries[size_t(*it)].second;
    }
    bool contains(const QString &key) const { return _index.contains(key); }
    qsizetype size() const { return qsizetype(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    const std::vector<std::pair<QString, V>> &entries() const { return _entries; }
    friend bool operator==(const ClueMap &a, const ClueMap &b) { return a._entries == b._entries; }

private:
    std::vector<std::pair<QString, V>> _entries;
    QHash<QString, qsizetype> _index;
};

// Immutable; copies share one body, so a value may be handed to any thread.
class PackClues final {
public:
    using Row = nlohmann::ordered_json;  // one pack row: an array of cells

    // The empty clue lanes: schema 1, nothing else.
    PackClues();

    // From the decoded game-pack object (its "schema", "clues", "years", "totals", "rarities",
    // "aliases", "game" and "cards"). Never fails: a missing or mistyped key gives its empty default.
    static PackClues parse(const nlohmann::ordered_json &pack);
    // {"schema", "columns", "years", "totals", "rarities" (array), "aliases", "homeGroups"}, in this
    // order; the form kept in the built pack cache.
    nlohmann::ordered_json toJson() const;
    // The inverse of toJson; anything but an object gives the empty clue lanes.
    static PackClues fromJson(const nlohmann::ordered_json &value);

    int schema() const;
    // Clue name -> row cell (its index in the pack's "clues" list plus 7).
    const ClueMap<int> &columns() const;
    // Set name -> release year.
    const ClueMap<int> &years() const;
    // Set name -> printed card total (above 0 only).
    const ClueMap<int> &totals() const;
    // Rarity words that may open a variant label, in pack order.
    const QStringList &rarities() const;
    // Artist cell text, exactly as in the rows -> further names the cell stands for.
    const ClueMap<QStringList> &aliases() const;
    // Code prefix -> the set most of its card keys belong to (dbzmasters, fusionworld, riftbound).
    const ClueMap<QString> &homeGroups() const;

    // The row's text in a named clue column; "" for an unknown column, a short row or a non-text cell.
    QString cell(const Row &row, const QString &column) const;
    // The label's first " · " part when it is one of the rarity words; "" otherwise.
    QString rarityOf(const Row &row) const;
    // Artist names of cell 6 split on " / " and ",", trimmed, blanks dropped, then the aliases listed
    // for the whole cell; no repeats. Empty when cell 6 is missing, not text or blank.
    QStringList artistsOf(const Row &row) const;
    // The Yu-Gi-Oh passcode of a row id "ygo:<digits>:...", left-padded to 8 digits; "" when there are
    // more than 8 digits or the id has another shape.
    static QString passcodeOf(const Row &row);
    // The release year listed for the row's set name (cell 2).
    std::optional<int> yearOf(const Row &row) const;
    std::optional<int> earliestYear() const;
    std::optional<int> latestYear() const;
    // A clue column holding exactly 24 lower-case hex digits, not all zero, as a mask; none otherwise.
    std::optional<ClueMask> maskOf(const Row &row, const QString &column) const;
    // The Gundam effect-text index of a card map: for each card key (in map order) whose rows carry a
    // "txt" mask, the key and the first row of its most frequent mask (the first seen on a tie).
    // The two lists are parallel. Walks the whole map on every call.
    std::pair<QStringList, std::vector<Row>> gdTextIndex(const JsonMap &cards) const;
    std::pair<QStringList, std::vector<Row>> gdTextIndex(const nlohmann::ordered_json &cards) const;
    // The same index of a shared card map. For the packed card map of a loaded pack it is kept per map
    // object ("gundam effect index") with these clue lanes, without keeping the map alive, and rebuilt
    // for other clue lanes; any other kind of map is walked on every call.
    using GdTextIndex = std::pair<QStringList, std::vector<Row>>;
    std::shared_ptr<const GdTextIndex> gdTextIndex(const std::shared_ptr<const JsonMap> &cards) const;
    // The home set of the key's prefix.
    std::optional<QString> homeGroupOf(const QString &cardKey) const;
    // The key up to its first "-" when that "-" is not at the start; else the whole key.
    static QString keyPrefixOf(const QString &cardKey);

    friend bool operator==(const PackClues &a, const PackClues &b);

    struct Body;

private:
    explicit PackClues(std::shared_ptr<const Body> body);
    std::shared_ptr<const Body> _b;
};

}  // namespace tandrel
