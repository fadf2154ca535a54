// The per-card price-file lanes as the shell starts them: start, the network question and the sync of
// wanted lanes. The lanes' downloads come with the price files; until then these keep their calls.
#include "app/market/card_lanes.h"

#include "app/platform/completion.h"

namespace tandrel {

namespace {
bool gStarted = false;
int gSyncs = 0;
std::function<QCoro::Task<std::optional<bool>>(qint64)> gQuestion;
}  // namespace

void CardLanes::start()
{
    gStarted = true;
    []() -> Detached {
        QCoro::Task<void> loading = CardFiles::instance().loadSaved();
        co_await loading;
    }();
}
void CardLanes::askNetwork(std::function<QCoro::Task<std::optional<bool>>(qint64)> question) { gQuestion = std::move(question); }
void CardLanes::syncWanted() { ++gSyncs; }
bool CardLanes::started() { return gStarted; }
int CardLanes::syncs() { return gSyncs; }
bool CardLanes::hasQuestion() { return static_cast<bool>(gQuestion); }

QCoro::Task<std::optional<QByteArray>> CardLanes::load() { co_return std::nullopt; }

QCoro::Task<bool> CardLanes::writeIndex(QByteArray, CardFileIndex, bool) { co_return false; }

std::optional<CardLaneState> CardLanes::local(const QString &) { return std::nullopt; }

QCoro::Task<CardFileRef> CardLanes::readShard(CardLaneState, qint64) { co_return CardFileRef(); }

void CardLanes::markStale(const QString &, const CardLaneState &) {}

CardLaneCalls CardLaneCalls::ofCardLanes()
{
    return {&CardLanes::load, &CardLanes::writeIndex, &CardLanes::local, &CardLanes::readShard, &CardLanes::markStale};
}

}  // namespace tandrel
