// The overlay server's break catalogue over the installed card data, the break tables and the
// published hit tables.
#include "app/scan_screen/overlay/overlay_catalog.h"

#include "app/binders/store/binder_io.h"
#include "app/model/json/json_file.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/updates.h"
#include "app/platform/core/completion.h"
#include "app/stream/breaks/published_hit_tables.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::overlay_catalog {

namespace {

GamePacks *packsOf(const Sources &sources)
{
    return sources.gamePacks ? sources.gamePacks() : nullptr;
}

const CardDataUpdates *updatesOf(const Sources &sources)
{
    return sources.cardUpdates ? sources.cardUpdates() : nullptr;
}

bool isPackGame(const QString &id)
{
    return id != u"mtg"_s && std::any_of(kGameProfiles.cbegin(), kGameProfiles.cend(), [&id](const GameProfile &p) {
        return p.id == id;
    });
}

}  // namespace

BreakCardSource breakSource(const Sources &sources)
{
    BreakCardSource source;
    source.cards = [sources](const QString &game) -> std::shared_ptr<const PackedCards> {
        GamePacks *packs = packsOf(sources);
        return packs && isPackGame(game) ? packs->cardMapOf(game) : nullptr;
    };
    // Companion packs (a game's other-language cards) are card data of their game, not games of
    // their own to break.
    source.games = [sources] {
        QList<std::pair<QString, QString>> games;
        GamePacks *packs = packsOf(sources);
        if (!packs)
            return games;
        for (const QString &game : packs->installed) {
            if (isPackGame(game) && packs->cardMapOf(game))
                games.append({game, binder_io::gameLabel(game)});
        }
        return games;
    };
    source.setYears = [sources](const QString &game) {
        QHash<QString, int> years;
        if (GamePacks *packs = packsOf(sources)) {
            for (const auto &[set, year] : packs->cluesOf(game).years().entries())
                years.insert(set, year);
        }
        return years;
    };
    source.magicRows = sources.magicRows;
    source.activeGame = sources.activeGame;
    return source;
}

namespace {

// Magic's parsed tables, kept while the updates hold the very same list (a new download is a new
// list), so a Magic scan during a break costs no parse. The kept copy holds its list alive, so a
// list shared with it is that very list.
struct MagicTables {
    QList<nlohmann::ordered_json> source;
    QList<BreakTable> tables;
    bool filled = false;

    // The usable tables in order, as the card data's list of tables reads (each item by itself: no
    // copy of the whole list is made).
    static QList<BreakTable> parse(const QList<nlohmann::ordered_json> &list)
    {
        QList<BreakTable> tables;
        for (const nlohmann::ordered_json &item : list) {
            if (std::optional<BreakTable> table = BreakTable::fromJson(item))
                tables.append(std::move(*table));
        }
        return tables;
    }

    const QList<BreakTable> &of(const QList<nlohmann::ordered_json> &now)
    {
        if (!filled || !source.isSharedWith(now)) {
            source = now;
            tables = parse(now);
            filled = true;
        }
        return tables;
    }
};

// The tables the updates hold now are parsed on a worker, so the first Magic scan of a break finds them
// ready; a scan that comes first parses them itself, and the worker's answer is then dropped.
void warmMagicTables(const std::shared_ptr<MagicTables> &cache, const CardDataUpdates *updates)
{
    if (!updates || updates->breaks().isEmpty())
        return;
    [](std::weak_ptr<MagicTables> weak, QList<nlohmann::ordered_json> list) -> Detached {
        // The list is shared, never written: a change of the updates' list detaches theirs.
        QFuture<QList<BreakTable>> future = QtConcurrent::run([list] { return MagicTables::parse(list); });
        // A named task: this compiler destroys temporaries of a co_await expression twice.
        auto finished = qCoro(future).waitForFinished();
        QList<BreakTable> parsed = co_await finished;
        const std::shared_ptr<MagicTables> cache = weak.lock();
        if (!cache || cache->filled)
            co_return;
        cache->source = std::move(list);
        cache->tables = std::move(parsed);
        cache->filled = true;
    }(cache, updates->breaks());
}

}  // namespace

BreakTables breakTables(const Sources &sources)
{
    BreakTables tables;
    auto magic = std::make_shared<MagicTables>();
    warmMagicTables(magic, updatesOf(sources));
    tables.magic = [sources, magic] {
        const CardDataUpdates *updates = updatesOf(sources);
        return updates ? magic->of(updates->breaks()) : QList<BreakTable> {};
    };
    tables.packs = [sources](const QString &game) {
        GamePacks *packs = packsOf(sources);
        return packs ? packs->breaks.value(game) : QList<BreakTable> {};
    };
    return tables;
}

QCoro::Task<QHash<QString, int>> magicSetYears(QString assetsDir)
{
    if (assetsDir.isEmpty())
        co_return QHash<QString, int> {};
    const JsonRead read = co_await readJsonFile(assetsDir + u"/sets.json"_s);
    if (!read)
        co_return QHash<QString, int> {};
    co_return break_catalog::mtgSetYearsFrom(*read.value);
}

std::shared_ptr<PackBreakCatalog> makeCatalog(const Sources &sources, QHash<QString, int> magicYears)
{
    return std::make_shared<PackBreakCatalog>(breakSource(sources), std::move(magicYears), breakTables(sources));
}

std::function<std::shared_ptr<const PublishedHitTables>()> publishedHitTables(const Sources &sources)
{
    return [sources]() -> std::shared_ptr<const PublishedHitTables> {
        const CardDataUpdates *updates = updatesOf(sources);
        if (!updates || !updates->hitTables())
            return nullptr;
        std::optional<PublishedHitTables> parsed = PublishedHitTables::parse(*updates->hitTables());
        return parsed ? std::make_shared<const PublishedHitTables>(std::move(*parsed)) : nullptr;
    };
}

}  // namespace tandrel::overlay_catalog
