// The stage's movers ticker: the largest price moves of the cards in the user's binders, by game.
#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

namespace tandrel {

class MoversService;
struct MoverRow;

// One owned copy's price move, as the price alerts give it.
struct StageMoveRow {
    QString game;
    QString name;
    // One per printing and finish.
    QString priceKey;
    qint64 thenCents = 0;
    qint64 nowCents = 0;
};

// The price alerts as the stage reads them: the moves that clear the stage's own minimums and a
// listener told after each change. Every member is required.
struct StageMovers {
    // At most 100 moves whose change is at least `minCents` and `minFraction` of the price then, in the
    // price alerts' order; empty before they have computed.
    std::function<QList<StageMoveRow>(qint64 minCents, double minFraction)> movesAtLeast;
    std::function<int(std::function<void()> changed)> addListener;
    std::function<void(int handle)> removeListener;
};

namespace stage_movers {

// {"on": true, "sections": [{"game": label, "cards": [{"name", "price", "change", "up"}]}]}: each
// printing once (its first row), grouped by game in the order first met, the rows of a group and
// the groups (by their largest) by the size of the move, largest first; at most 4 games of 5 cards.
// A row whose price then is not above 0 has no move to show and is left out.
nlohmann::ordered_json moversTickerJson(const QList<StageMoveRow> &rows);

// The stage's rows of the price alerts' moves: each copy's game and card name with its move.
QList<StageMoveRow> rowsOf(const QList<MoverRow> &moves);
// The stage's view of `service`, which must outlive every use of it.
StageMovers over(MoversService &service);

// The program's price alerts for the stage, installed once at start by the program's wiring. Throws
// std::invalid_argument naming a member that is empty.
void install(StageMovers movers);
// What `install` was given; null before (a stage built without the program's wiring).
const StageMovers *installed();
// Tests: forget what was installed.
void _uninstall();

}  // namespace stage_movers
}  // namespace tandrel
