// Break tables: per game, which kind (type, colour, class...) each card belongs to and which cards are
// not character cards; parsed from the "breaks" list a game's card data carries.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel {

// Immutable once parsed.
class BreakTable final {
public:
    // Which card value the table's lists hold.
    enum class By { key, id, name };

    // A usable table, or none: `by` must be "key", "id" or "name"; `kinds` a non-empty list of texts;
    // the list member named after `by` ("keys", "ids", "names") exactly one list per kind. Optional
    // members of the wrong shape are ignored; entries in them that do not fit are skipped.
    static std::optional<BreakTable> fromJson(const nlohmann::ordered_json &value);

    const QString &label() const { return _label; }
    By by() const { return _by; }
    // "key", "id" or "name".
    QString byName() const;
    const QString &prefix() const { return _prefix; }
    const QStringList &kinds() const { return _kinds; }
    // Card value -> index of the first kind that lists it.
    const QHash<QString, int> &kindIndex() const { return _kindIndex; }
    // Bare id -> kind index (always a valid index).
    const QHash<QString, int> &overrides() const { return _overrides; }
    const QSet<int> &nocharKinds() const { return _nocharKinds; }
    const QSet<QString> &nochar() const { return _nochar; }

    // The id's first two ":"-parts, less `prefix` when it starts with it; none for an empty id.
    std::optional<QString> bare(const QString &id) const;
    // The card's kind; empty texts count as absent values. An override of the bare id wins for tables
    // by key or id.
    std::optional<int> indexOf(const QString &key, const QString &id, const QString &name) const;
    // Whether the card shows a character: judged by its kind when the table names no-character kinds,
    // else by its value against `nochar`; true when the table says nothing.
    bool isCharacter(const QString &id, const QString &key, const QString &name) const;

private:
    BreakTable() = default;

    QString _label = QStringLiteral("Type");
    By _by = By::key;
    QString _prefix;
    QStringList _kinds;
    QHash<QString, int> _kindIndex;
    QHash<QString, int> _overrides;
    QSet<int> _nocharKinds;
    QSet<QString> _nochar;
};

// The break tables of every game: the installed packs' tables by game id, and Magic's from the
// card-data updates, asked for at the moment of use.
struct BreakTables {
    QHash<QString, QList<BreakTable>> byGame;
    std::function<QList<BreakTable>()> magic;
    // The installed packs' tables as they are now (a game installed or refreshed later counts at once);
    // when set it answers for every game but Magic in place of `byGame`. UI thread only.
    std::function<QList<BreakTable>(const QString &game)> packs;

    // Magic's ("mtg") from the getter, the packs' (or the map's) for other games, empty for a game
    // without tables.
    QList<BreakTable> of(const QString &game) const;
};

// One card of a set as the break setup reads it.
struct BreakSourceCard {
    QString name;
    QString key;
    std::optional<QString> id;
    std::optional<QString> type;
    std::optional<QString> image;
    // Market price in US dollars.
    std::optional<double> usd;
};

namespace pack_breaks {

// One table per usable element of a JSON list, in order; empty for anything else.
QList<BreakTable> parseBreaks(const nlohmann::ordered_json &value);

}  // namespace pack_breaks

}  // namespace tandrel
