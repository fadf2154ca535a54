// A downloaded lane bundle and a delta after it, as the lanes read them line by line: the bundle goes
// in as a lane folder, the delta is applied to it. Neither may crash whatever the bytes.
#include "tests/fuzz/fuzz_target.h"

#include "app/market/lanes/card_lanes.h"

#include <QFile>

using namespace tandrel;

TANDREL_FUZZ_TARGET(card_lane_file)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 2);
    const QString folder = fuzz::scratchFolder();
    const QString bundle = folder + QStringLiteral("/pokemon.bundle.tmp");
    const QString delta = folder + QStringLiteral("/pokemon.delta.tmp");
    if (!fuzz::writeFile(bundle, parts.value(0)) || !fuzz::writeFile(delta, parts.value(1))) {
        return 0;
    }
    const QString lane = folder + QStringLiteral("/pokemon");
    const nlohmann::ordered_json in
        = card_lanes::_guard([&] { return ingestCardLaneBundle(bundle, lane, QStringLiteral("pokemon"), 1); });
    if (in.value("ok", false)) {
        (void)card_lanes::_guard([&] { return applyCardLaneDelta(delta, lane, QStringLiteral("pokemon"), 1, 2); });
        if (const std::optional<CardLaneState> state = readCardLaneState(lane)) {
            for (qint64 i = 0; i < state->shards && i < 64; ++i) {
                QFile file(cardLaneShardPath(lane, state->shards, i));
                if (file.open(QIODevice::ReadOnly)) {
                    (void)card_lanes::_guard([&] { return card_lanes::_decodeShard(file.readAll()); });
                }
            }
        }
    }
    return 0;
}
