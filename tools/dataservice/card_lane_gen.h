// Made-up per-card price files for the stand-in data service: the card-file index and the card files
// of a lane, written under a folder the service serves ("data/cards/…").
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace tandrel::test {

struct CardLaneGen {
    QString lane = QStringLiteral("mtg");
    int shards = 64;
    int cards = 1000;  // records of the lane, spread over its shards by the reader's hash
    int days = 400;  // days of history before the index's "asof" day
    std::int64_t version = 9;
    std::int64_t bundle = 3;  // the "bundle" version the index names
    std::uint32_t seed = 1;
};

// The record key of card i of the lane: "<uuid>:normal" for Magic, "<prefix>:<n>" for the pack lanes.
QString cardLaneKey(const CardLaneGen &gen, int i);

// One made-up card record: "pc" with graded prices for `tiers`, "c" and a sparse "h" of about one
// change a fortnight through `lastDay`.
nlohmann::ordered_json cardLaneRecord(const CardLaneGen &gen, int i, int tiers, std::int64_t lastDay);

// The index naming `lanes`, dated `asof` (seconds), with the tiers, labels and link template the
// records are written for.
nlohmann::ordered_json cardLaneIndex(const QList<CardLaneGen> &lanes, std::int64_t asof);

// Writes root/data/cards/index.json and every lane's card files root/data/cards/<lane>/<shards>-<n>.json;
// false when a file cannot be written.
bool writeCardLanes(const QString &root, const QList<CardLaneGen> &lanes, std::int64_t asof);

// The bundle of the lane at version `gen.bundle` as the data service sends it: the head line ("day"
// `day`) and one line per shard holding its records, LF-ended NDJSON, gzipped when asked.
QByteArray cardLaneBundle(const CardLaneGen &gen, std::int64_t day, bool gzipped = true);

// A delta from `prev` to `version` ("day" `day`): every `every`-th card gets a price point on `day`
// (a change with "x" `day`), and card 1 goes; one line per shard it touches.
QByteArray cardLaneDelta(const CardLaneGen &gen, std::int64_t prev, std::int64_t version, std::int64_t day,
    int every = 10, bool gzipped = true);

}  // namespace tandrel::test
