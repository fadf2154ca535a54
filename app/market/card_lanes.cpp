// The per-card price-file lanes as the shell starts them: start, the network question and the sync of
// wanted lanes. The lanes' downloads come with the price files; until then these keep their calls.
#include "app/market/card_lanes.h"

namespace tandrel {

namespace {
bool gStarted = false;
int gSyncs = 0;
std::function<QCoro::Task<std::optional<bool>>(qint64)> gQuestion;
}  // namespace

void CardLanes::start() { gStarted = true; }
void CardLanes::askNetwork(std::function<QCoro::Task<std::optional<bool>>(qint64)> question) { gQuestion = std::move(question); }
void CardLanes::syncWanted() { ++gSyncs; }
bool CardLanes::started() { return gStarted; }
int CardLanes::syncs() { return gSyncs; }
bool CardLanes::hasQuestion() { return static_cast<bool>(gQuestion); }

}  // namespace tandrel
