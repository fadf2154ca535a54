// The process-wide wiring the program does once at start, above every area it joins: the lower areas'
// price hooks are given the game packs store here, never installed by the store itself.
#pragma once

#include "app/market/lanes/card_lanes.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace tandrel {
class GamePacks;
}

namespace tandrel::app_services {

// Gives the card lookup the copy prices of the pack games from `packs`, and the lone-ask tables of
// the user-interface thread `packs`' comps sheets as their default source. Call once at start, on
// the user-interface thread, with the process-wide store.
void wirePackHooks(GamePacks &packs);

// Gives Master Sets' sources what they read of the areas above them: `packs`' card maps, clue lanes
// and row prices, the Magic pack and printings index, the onboarding picks, the binder store's list
// and the finish-family and key-family rules. Call once at start, on the user-interface thread.
void wireCollectorSources(GamePacks &packs);

// Gives the card-file lanes their download step (the pack download with a client of its own per file)
// and has each install of a game sync its lane.
void wireCardLanes();
QCoro::Task<CardLaneFetched> fetchCardLaneFile(QUrl address, QString target);

// Gives the card-data update poll the followed shares' question and the share news, over the
// process-wide followed-shares store.
void wireShareNews();

}  // namespace tandrel::app_services
