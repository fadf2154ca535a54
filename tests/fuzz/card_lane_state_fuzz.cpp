// A lane's state.json as the lanes read it at start, and a shard file's bytes: a valid state writes
// back to the same state; nothing crashes.
#include "tests/fuzz/fuzz_target.h"

#include "app/market/lanes/card_lanes.h"

using namespace tandrel;

TANDREL_FUZZ_TARGET(card_lane_state)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString folder = fuzz::scratchFolder();
    if (!fuzz::writeFile(folder + QStringLiteral("/state.json"), bytes)) {
        return 0;
    }
    if (const std::optional<CardLaneState> state = readCardLaneState(folder)) {
        if (CardLaneState::fromJson(state->toJson()) != state) {
            fuzz::roundTripFailed("card_lane_state", state->lane);
        }
    }
    (void)card_lanes::_guard([&] { return card_lanes::_decodeShard(bytes); });
    return 0;
}
