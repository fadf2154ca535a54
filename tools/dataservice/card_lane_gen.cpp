// Made-up per-card price files for the stand-in data service.
#include "tools/dataservice/card_lane_gen.h"

#include "app/platform/files/gzip.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tandrel::test {

namespace {

using Json = nlohmann::ordered_json;

// Tier names and labels pair up by position, and the graded prices of a record follow the same
// order. Insert a tier at the same place in both arrays.
const char *const kTiers[] = {"psa10", "bgs10", "cgc10", "sgc10", "bgs10b", "cgc10p", "g9_5", "g9", "g8", "g7"};
const char *const kLabels[] = {"PSA 10", "BGS 10", "CGC 10", "SGC 10", "BGS Black Label", "CGC Pristine 10",
    "Grade 9.5", "Grade 9", "Grade 8", "Grade 7"};

// The reader's file naming, kept here too: the service must not depend on the program's code.
std::uint32_t fnv1a(const QByteArray &bytes)
{
    std::uint32_t h = 2166136261u;
    for (const char c : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would flip the upper 24 bits and change the hash.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// Cuts the key down to the part that is hashed, so that variants of one card share a shard:
// "<uuid>:normal" hashes as "<uuid>". A key without the separator is hashed whole, as are the
// "<lane>:7" keys made below, since their lane looks for '|'.
QString baseOf(const CardLaneGen &gen, const QString &key)
{
    const qsizetype cut = key.indexOf(gen.lane == QStringLiteral("mtg") ? u':' : u'|');
    return cut < 0 ? key : key.left(cut);
}

}  // namespace

// Depends on nothing but the lane, the seed and i, which is what makes the card files, the bundle
// and the deltas name the same cards.
QString cardLaneKey(const CardLaneGen &gen, int i)
{
    if (gen.lane == QStringLiteral("mtg")) {
        // A new generator for each card, so a key does not change with the number of cards or the
        // order they are asked for.
        std::mt19937 rng(gen.seed * 2654435761u + static_cast<std::uint32_t>(i));
        const auto hex = [&rng](int n) {
            QString s;
            for (int k = 0; k < n; ++k) {
                s += QChar(u"0123456789abcdef"[rng() % 16]);
            }
            return s;
        };
        return hex(8) + u'-' + hex(4) + u'-' + hex(4) + u'-' + hex(4) + u'-' + hex(12) + QStringLiteral(":normal");
    }
    return gen.lane + u':' + QString::number(i);
}

// The same arguments give the same record. All values come from one stream of draws, so an extra
// draw in the middle changes everything after it.
Json cardLaneRecord(const CardLaneGen &gen, int i, int tiers, std::int64_t lastDay)
{
    std::mt19937 rng(gen.seed * 40503u + static_cast<std::uint32_t>(i) * 7919u);
    std::int64_t cents = 25 + static_cast<std::int64_t>(rng() % 20000);
    Json graded = Json::array();
    for (int t = 0; t < tiers; ++t) {
        // About one tier in four has price 0. The others fall from six times the base price: 1000
        // cents give 6000 at tier 0 and 1500 at tier 9. From tier 12 on the factor is no longer
        // positive, so `tiers` should stay at 12 or below.
        graded.push_back(rng() % 4 == 0 ? 0 : cents * (12 - t) / 2);
    }
    Json pc
        = Json::array({static_cast<std::int64_t>(100000 + i), cents, static_cast<std::int64_t>(rng() % 3000), graded});
    // Four shares of the base price, in the order of the index's "conditions" (LP, MP, HP, DMG).
    // Whole-number division rounds down: 25 cents give 20, 16, 12 and 7.
    Json c = Json::array({cents * 80 / 100, cents * 65 / 100, cents * 50 / 100, cents * 30 / 100});
    Json h = Json::array();
    std::int64_t day = lastDay - gen.days;
    // A flat list of day, price, day, price. Steps are 7 to 20 days, so 400 days give 21 to 58
    // points, and the last one may fall short of lastDay.
    while (day <= lastDay) {
        h.push_back(day);
        h.push_back(cents);
        day += 7 + static_cast<std::int64_t>(rng() % 14);
        // Moves the price by -20 to +20 cents and holds it at 1 or more, so the history has no
        // zero or negative price.
        cents = std::max<std::int64_t>(1, cents + static_cast<std::int64_t>(rng() % 41) - 20);
    }
    return Json {{"pc", std::move(pc)}, {"c", std::move(c)}, {"h", std::move(h)}};
}

Json cardLaneIndex(const QList<CardLaneGen> &lanes, std::int64_t asof)
{
    Json laneEntries = Json::object();
    // The entries are keyed by lane name, so a second generator for the same lane would replace
    // the first.
    for (const CardLaneGen &gen : lanes) {
        laneEntries[gen.lane.toStdString()] = Json {{"shards", gen.shards}, {"version", gen.version},
            {"bundle",
                {{"version", gen.bundle}, {"path", "data/cards/" + gen.lane.toStdString() + "/bundle.ndjson.gz"},
                    {"bytes", 0}}},
            {"deltas", Json::array()}, {"day", asof / 86400}};
    }
    Json labels = Json::object();
    Json tiers = Json::array();
    // The array carries the order of the tiers, while the labels are looked up by tier name.
    for (size_t t = 0; t < std::size(kTiers); ++t) {
        tiers.push_back(kTiers[t]);
        labels[kTiers[t]] = kLabels[t];
    }
    return Json {{"version", 1}, {"asof", asof}, {"keep_days", 400}, {"format", 1}, {"lanes", std::move(laneEntries)},
        {"tiers", std::move(tiers)}, {"labels", std::move(labels)},
        {"link", "https://www.pricecharting.com/offers?product={id}"},
        {"conditions", Json::array({"LP", "MP", "HP", "DMG"})}};
}

// Writes the index before the card files and stops at the first failure, so a false result can
// leave an index that names files not yet written.
bool writeCardLanes(const QString &root, const QList<CardLaneGen> &lanes, std::int64_t asof)
{
    const auto write = [](const QString &path, const Json &doc) {
        QFile file(path);
        const std::string text = doc.dump();
        // The byte count is compared with the full length, so a short write counts as a failure
        // too.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    };
    const QString cards = root + QStringLiteral("/data/cards");
    if (!QDir().mkpath(cards) || !write(cards + QStringLiteral("/index.json"), cardLaneIndex(lanes, asof))) {
        return false;
    }
    const std::int64_t lastDay = asof / 86400;
    for (const CardLaneGen &gen : lanes) {
        if (!QDir().mkpath(cards + u'/' + gen.lane)) {
            return false;
        }
        // Each shard starts with an empty "r", so one that receives no card still gets a valid
        // file.
        std::vector<Json> files(static_cast<size_t>(gen.shards), Json {{"r", Json::object()}});
        for (int i = 0; i < gen.cards; ++i) {
            const QString key = cardLaneKey(gen, i);
            // Picks a shard from 0 to shards - 1, so `shards` must be above zero. The base is
            // hashed, not the whole key, to match the naming the reader uses.
            const auto n = fnv1a(baseOf(gen, key).toUtf8()) % static_cast<std::uint32_t>(gen.shards);
            // Straight onto the member list: the keys are distinct and a lookup per insert costs n².
            auto &records = static_cast<Json::object_t::Container &>(files[n]["r"].get_ref<Json::object_t &>());
            records.push_back(
                {key.toStdString(), cardLaneRecord(gen, i, static_cast<int>(std::size(kTiers)), lastDay)});
        }
        for (int n = 0; n < gen.shards; ++n) {
            const QString path = cards + u'/' + gen.lane + u'/' + QString::number(gen.shards) + u'-'
                + QString::number(n) + QStringLiteral(".json");
            if (!write(path, files[static_cast<size_t>(n)])) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Ends each document with a line feed, the last one too. If compression fails the result is empty,
// which callers can tell from real output because there is at least a head line.
QByteArray finish(const std::vector<Json> &lines, bool gzipped)
{
    QByteArray text;
    for (const Json &line : lines) {
        text += QByteArray::fromStdString(line.dump()) + '\n';
    }
    return gzipped ? gzip::compress(text).value_or(QByteArray()) : text;
}

// The same rule as in writeCardLanes; the two must change together, or a card would sit in one
// shard of the files and in another of the bundle.
std::uint32_t shardOf(const CardLaneGen &gen, const QString &key)
{
    return fnv1a(baseOf(gen, key).toUtf8()) % static_cast<std::uint32_t>(gen.shards);
}

}  // namespace

// Sends a line for each shard even when it is empty, so 64 shards give 65 lines with the head. The
// version in the head is gen.bundle, not gen.version.
QByteArray cardLaneBundle(const CardLaneGen &gen, std::int64_t day, bool gzipped)
{
    std::vector<Json> lines;
    lines.push_back(Json {{"lane", gen.lane.toStdString()}, {"format", 1}, {"kind", "bundle"}, {"shards", gen.shards},
        {"version", gen.bundle}, {"day", day}});
    std::vector<Json> shards(static_cast<size_t>(gen.shards), Json::object());
    for (int i = 0; i < gen.cards; ++i) {
        const QString key = cardLaneKey(gen, i);
        auto &records = static_cast<Json::object_t::Container &>(shards[shardOf(gen, key)].get_ref<Json::object_t &>());
        records.push_back({key.toStdString(), cardLaneRecord(gen, i, static_cast<int>(std::size(kTiers)), day)});
    }
    for (int n = 0; n < gen.shards; ++n) {
        lines.push_back(Json {{"i", n}, {"r", std::move(shards[static_cast<size_t>(n)])}});
    }
    return finish(lines, gzipped);
}

// Starts from the keys of cardLaneKey, so its changes fit the bundle made from the same generator.
// With 1000 cards and the default step it changes 100 cards (0, 10, up to 990) and removes one.
QByteArray cardLaneDelta(
    const CardLaneGen &gen, std::int64_t prev, std::int64_t version, std::int64_t day, int every, bool gzipped)
{
    std::vector<Json> lines;
    lines.push_back(Json {{"lane", gen.lane.toStdString()}, {"format", 1}, {"kind", "delta"}, {"shards", gen.shards},
        {"version", version}, {"prev", prev}, {"day", day}});
    std::vector<Json> shards(static_cast<size_t>(gen.shards), Json::object());
    for (int i = 0; i < gen.cards; ++i) {
        const QString key = cardLaneKey(gen, i);
        Json &changes = shards[shardOf(gen, key)];
        // Tested first so that card 1 goes even when `every` is 1 and would also change it. With
        // `every` at 0 or below the removal is the only change, and the test below avoids a
        // division by zero.
        if (i == 1) {
            changes[key.toStdString()] = Json {{"gone", true}};
        } else if (every > 0 && i % every == 0) {
            // The price includes the version, so successive deltas differ: card 10 at version 9
            // gets 119.
            changes[key.toStdString()] = Json {{"x", day}, {"h", Json::array({day, 100 + i + version})}};
        }
    }
    for (int n = 0; n < gen.shards; ++n) {
        // Unlike the bundle, a delta leaves out shards without a change; the "i" on each line
        // tells which shard it is for.
        if (!shards[static_cast<size_t>(n)].empty()) {
            lines.push_back(Json {{"i", n}, {"r", std::move(shards[static_cast<size_t>(n)])}});
        }
    }
    return finish(lines, gzipped);
}

}  // namespace tandrel::test
