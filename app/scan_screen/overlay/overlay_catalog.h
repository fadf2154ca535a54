// The break catalogue the overlay server works from: the installed game packs and the scanner's Magic
// rows as break card data, every game's break tables read live, the shipped Magic set years and the
// published hit tables of the card-data updates.
#pragma once

#include "app/stream/breaks/break_catalog.h"
#include "app/stream/breaks/pack_breaks.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tandrel {

class CardDataUpdates;
class GamePacks;
class PublishedHitTables;

namespace overlay_catalog {

// Getters read at every use: the page's store and updater may change (or come) after the start-up.
struct Sources {
    std::function<QString()> activeGame;
    // The scanner's Magic card rows; null before its index has loaded.
    std::function<std::shared_ptr<const JsonMap>()> magicRows;
    // Null: no game pack is installed here.
    std::function<GamePacks *()> gamePacks;
    // Null: no card-data updates (no Magic break tables, no published hit tables).
    std::function<const CardDataUpdates *()> cardUpdates;
};

// The installed pack games (those of the game table, Magic aside) with their labels, card maps and
// set years, and the scanner's Magic rows and active game.
BreakCardSource breakSource(const Sources &sources);
// Magic's tables from the updates' published break tables as they are at each ask (the list held
// when this is made is parsed at once on a worker; a newer one is parsed by the first ask that sees
// it); every other game's from its installed pack.
BreakTables breakTables(const Sources &sources);
// Set name -> year from the shipped set list "<assets>/sets.json", read off the UI thread; empty for
// a missing or unusable file (or no assets folder).
QCoro::Task<QHash<QString, int>> magicSetYears(QString assetsDir);
// The catalogue over all of the above.
std::shared_ptr<PackBreakCatalog> makeCatalog(const Sources &sources, QHash<QString, int> magicYears);
// The updates' published hit tables as they are at each ask; null without updates or without a
// usable document.
std::function<std::shared_ptr<const PublishedHitTables>()> publishedHitTables(const Sources &sources);

}  // namespace overlay_catalog

}  // namespace tandrel
