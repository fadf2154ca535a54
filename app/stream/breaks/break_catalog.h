// The break catalogue over the installed card data: games, sets with their years and the cards of a
// set for break setup; the break card (kinds and characters) and the hit source card of each committed
// scan. The card data comes from above through BreakCardSource; per-map lookups are built once per card
// map object and rebuilt when a game's map is replaced.
#pragma once

#include "app/model/json/packed_map_view.h"
#include "app/stream/breaks/break_spots.h"
#include "app/stream/breaks/hit_tracker.h"
#include "app/stream/breaks/pack_breaks.h"
#include "app/stream/breaks/stream_break.h"
#include "app/stream/server/scan_event.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tandrel {

// What the catalogue reads of the installed card data; every member must be set.
struct BreakCardSource {
    // The installed card map of a game (card key -> list of rows); null when not installed.
    std::function<std::shared_ptr<const PackedCards>(const QString &game)> cards;
    // Every installed game other than Magic, with its display label.
    std::function<QList<std::pair<QString, QString>>()> games;
    // A game's set years (set name -> year).
    std::function<QHash<QString, int>(const QString &game)> setYears;
    // The scanner's Magic card rows (card key -> one row); null or empty without Magic.
    std::function<std::shared_ptr<const JsonMap>()> magicRows;
    // The scanner's active game.
    std::function<QString()> activeGame;
};

namespace break_catalog {
// Magic set years from the set list asset: every "meta" value [name, year, ...]; the first of a name wins.
QHash<QString, int> mtgSetYearsFrom(const nlohmann::ordered_json &doc);
}  // namespace break_catalog

class PackBreakCatalog {
public:
    // Starts building the lookups of every installed game on a worker.
    PackBreakCatalog(BreakCardSource source, QHash<QString, int> magicYears, BreakTables tables);

    const BreakTables &breakTables() const { return _tables; }
    // The scanner's active game; empty when the source gives none.
    QString activeGame() const { return _source.activeGame ? _source.activeGame() : QString(); }

    // ("mtg", "Magic") first when there are Magic rows, then the installed games by id.
    QList<std::pair<QString, QString>> games() const;
    // Newest year first, then by name.
    QStringList sets(const QString &game) const;
    QList<BreakSourceCard> cards(const QString &game, const QString &set) const;
    // Character keys; always empty for Magic.
    QSet<QString> knownCharacters(const QString &game);
    // The scan as the running break keeps it, with its kinds and characters.
    BreakCard cardFor(const ScanEvent &event);

    // The scan's hit source card: none without a card key, without card data, or for an id no row has.
    std::optional<HitSourceCard> hitCardFor(const ScanEvent &event);
    // Every card of the set, with its key, in card-map order.
    QList<HitSourceCard> hitCards(const QString &game, const QString &set) const;

    // A game's lookups are being built on the worker (the previous ones serve meanwhile).
    bool building() const { return !_state->building.isEmpty(); }

    // The lookups of one card map (and, for dbzmasters, of the fusionworld map it borrows from).
    struct GameIndex {
        std::weak_ptr<const PackedCards> map;
        std::weak_ptr<const PackedCards> borrowed;
        QSet<QString> known;
        struct PackRow {
            QString key;
            std::optional<QString> id;
        };
        // Set name + "|" + card name -> the first row's key and id.
        QHash<QString, PackRow> rows;
        // Card id -> the last row of that id.
        QHash<QString, nlohmann::ordered_json> hitRows;
    };

private:
    struct State {
        QHash<QString, std::shared_ptr<const GameIndex>> entries;
        QHash<QString, std::weak_ptr<const PackedCards>> building;
    };

    // The game's lookups when they match its current map; else a build starts (unless one runs for
    // that map) and the previous lookups, or none, serve.
    std::shared_ptr<const GameIndex> _index(const QString &game);

    BreakCardSource _source;
    QHash<QString, int> _magicYears;
    BreakTables _tables;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace tandrel
