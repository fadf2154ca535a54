// A game pack and its price sheet as downloaded, built into packed tables as the packs' worker does.
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_walk.h"

#include "app/binders/csv/lone_asks.h"
#include "app/packs/build/pack_build.h"

#include <array>

using namespace tandrel;

// Input: one byte choosing the game, then the pack file, "\n--\n", the sheet file (none when empty).
TANDREL_FUZZ_TARGET(pack_build)
{
    if (size < 1) {
        return 0;
    }
    static const std::array<QString, 5> games {QStringLiteral("pokemon"), QStringLiteral("onepiece"),
        QStringLiteral("lorcana"), QStringLiteral("yugioh"), QStringLiteral("onepiecejp")};
    const QString game = games[data[0] % games.size()];
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data + 1, size - 1), 2);
    const QString folder = fuzz::scratchFolder();
    const QString pack = folder + QStringLiteral("/index_en.json");
    const QString sheet = folder + QStringLiteral("/prices_en.json");
    if (!fuzz::writeFile(pack, parts[0]) || (!parts[1].isEmpty() && !fuzz::writeFile(sheet, parts[1]))) {
        return 0;
    }
    static LoneAsks asks;
    const BuildOutcome outcome = pack_build::buildGameSync(
        game, pack, parts[1].isEmpty() ? std::nullopt : std::optional<QString>(sheet), asks);
    if (outcome.built) {
        fuzz::walkView(outcome.built->cards);
        // What the build made must go to a cache file and come back.
        const QString cache = folder + QStringLiteral("/built.tdpk");
        if (pack_build::writeBuiltCache(cache, QStringLiteral("fuzz"), *outcome.built)) {
            if (const auto back = pack_build::openBuiltCache(cache, QStringLiteral("fuzz"))) {
                fuzz::walkView(back->cards);
            }
            fuzz::unmapFile(cache);
        }
    }
    return 0;
}
