// The per-card price-file lanes as the shell starts them: start, the network question and the sync of
// wanted lanes, and what the card-file reader asks of them (the kept index, a lane on disk and its
// shards). The lanes' downloads come with the price files; until then these keep their calls: no kept
// index, no local lane, nothing written.
#pragma once

#include "app/market/card_files.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

// What a lane folder on disk holds.
struct CardLaneState {
    QString lane;
    qint64 shards = 0;
    qint64 bundle = 0;  // the bundle the folder was built from
    qint64 version = 0;  // the lane version it holds now
    qint64 day = 0;  // last price day covered

    bool operator==(const CardLaneState &) const = default;
};

// The lanes' calls as the card-file reader makes them (CardFiles::lanes): CardLanes' own unless a test
// stands in for them.
struct CardLaneCalls {
    std::function<QCoro::Task<std::optional<QByteArray>>()> load;
    std::function<QCoro::Task<bool>(QByteArray text, CardFileIndex index, bool synced)> writeIndex;
    std::function<std::optional<CardLaneState>(const QString &lane)> local;
    std::function<QCoro::Task<CardFileRef>(CardLaneState state, qint64 shard)> readShard;
    std::function<void(const QString &lane, const CardLaneState &state)> markStale;

    static CardLaneCalls ofCardLanes();
};

class CardLanes final {
public:
    // Also starts reading the kept card-file index (CardFiles::loadSaved).
    static void start();
    // The question asked before a large download: a function of its size in bytes; none is a refusal.
    static void askNetwork(std::function<QCoro::Task<std::optional<bool>>(qint64 bytes)> question);
    static void syncWanted();
    static bool started();
    static int syncs();
    static bool hasQuestion();

    // The kept index text, or none.
    static QCoro::Task<std::optional<QByteArray>> load();
    // True when `text` became the kept index; `synced` skips the test against the lane folders.
    static QCoro::Task<bool> writeIndex(QByteArray text, CardFileIndex index, bool synced = false);
    // The lane's state on disk, or none while it has none or is being rebuilt.
    static std::optional<CardLaneState> local(const QString &lane);
    // The records of shard `shard` of the lane `state` describes, or null.
    static QCoro::Task<CardFileRef> readShard(CardLaneState state, qint64 shard);
    // The reader found a shard of `state` unreadable.
    static void markStale(const QString &lane, const CardLaneState &state);
};

}  // namespace tandrel
