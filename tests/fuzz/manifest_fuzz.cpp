// The data service's game-pack manifest as the refresh reads it: stale lanes, companions and news.
#include "tests/fuzz/fuzz_target.h"

#include "app/model/json/json_file.h"
#include "app/packs/install/game_packs.h"

using namespace tandrel;

// Decodes the input as a manifest and compares it with a fixed set of loaded games and versions.
// The stale lanes found are narrowed to the announced ones, which give the start line and one news
// item each; the news then feeds the closing line and the price check.
TANDREL_FUZZ_TARGET(manifest)
{
    const JsonRead read = decodeJsonShared(fuzz::bytesOf(data, size));
    if (!read) {
        return 0;
    }
    const nlohmann::ordered_json &doc = *read.value;
    // Takes both shapes: {"games": {...}} yields the inner value, anything else is passed on
    // whole, even when it is no object.
    const auto games = doc.is_object() && doc.contains("games") ? doc["games"] : doc;
    const QStringList loaded {
        QStringLiteral("pokemon"), QStringLiteral("onepiece"), QStringLiteral("lorcana"), QStringLiteral("onepiecejp")};
    // The games differ on purpose in what is known: pokemon has both versions, onepiece only a
    // pack version, lorcana and onepiecejp neither.
    const QHash<QString, qint64> packVersions {{QStringLiteral("pokemon"), 2}, {QStringLiteral("onepiece"), 2}};
    const QHash<QString, qint64> sheetVersions {{QStringLiteral("pokemon"), 4}};
    const QHash<QString, qint64> keyCounts {{QStringLiteral("pokemon"), 2}, {QStringLiteral("lorcana"), 0}};
    const StaleLanes stale = game_packs::staleLanes(games, loaded, packVersions, sheetVersions);
    (void)game_packs::missingCompanionLanes(games, loaded);
    const StaleLanes announced = game_packs::announcedLanes(stale, games, keyCounts);
    (void)game_packs::refreshStartLine(announced);
    PackNewsList news;
    for (const auto &[game, lane] : announced) {
        PackNews item;
        item.packUpdated = lane == StaleLane::pack;
        item.newSheet = lane == StaleLane::prices;
        // Indexing a const JSON object by a missing key is undefined, so presence is checked
        // first.
        if (games.is_object() && games.contains(game.toStdString())) {
            item.addedKeys = game_packs::manifestInteger(games[game.toStdString()], "count").value_or(0);
        }
        news.append({game, item});
    }
    (void)game_packs::refreshDoneLine(news);
    (void)game_packs::newPricesLanded(news);
    return 0;
}
