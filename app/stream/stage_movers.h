// The stage's movers ticker: the largest price moves of the cards in the user's binders, by game.
#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace tandrel {

// One owned copy's price move, as the price alerts give it.
struct StageMoveRow {
    QString game;
    QString name;
    // One per printing and finish.
    QString priceKey;
    qint64 thenCents = 0;
    qint64 nowCents = 0;
};

namespace stage_movers {

// {"on": true, "sections": [{"game": label, "cards": [{"name", "price", "change", "up"}]}]}: each
// printing once (its first row), grouped by game in the order first met, the rows of a group and
// the groups (by their largest) by the size of the move, largest first; at most 4 games of 5 cards.
// A row whose price then is not above 0 has no move to show and is left out.
nlohmann::ordered_json moversTickerJson(const QList<StageMoveRow> &rows);

}  // namespace stage_movers
}  // namespace tandrel
