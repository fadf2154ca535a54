// Keeping the loaded games in line with the data service's manifest, and installing the games a
// caller picks among those it offers.
#include "app/packs/install/game_packs.h"

#include "app/binders/store/binder_io.h"
#include "app/diag/diag.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/json_number.h"
#include "app/packs/magic/new_set_copy.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// The game's manifest entry when it is an object.
const Json *entryOf(const Json &games, const QString &game)
{
    if (!games.is_object()) {
        return nullptr;
    }
    // An entry of another kind, such as a string, counts as absent, so callers need only test for
    // null. The returned pointer reaches into games, which has to outlive it.
    const auto it = games.find(game.toStdString());
    return it != games.end() && it->is_object() ? &*it : nullptr;
}

// Takes an entry that entryOf has already found to be an object. For {"version": 8, "prices":
// {"version": 5}} it gives 5. An entry without "prices" gives nothing, which keeps its game out of
// the prices lane.
std::optional<qint64> sheetVersionOf(const Json &entry)
{
    const auto prices = entry.find("prices");
    return prices != entry.end() ? game_packs::manifestInteger(*prices, "version") : std::nullopt;
}

// Companion packs that only price the English rows are refreshed quietly: their game's news says it all.
bool announces(const QString &pack)
{
    // A pack for which no language is found is announced like any game. The quiet ones, such as
    // onepiecejp in the tests, are still refreshed but get neither an announcement nor news.
    const auto language = card_languages::languageOfPack(pack);
    return !language || language->ownKeys;
}

// Adds a bare "s", so it suits just the nouns that form their plural that way. Zero takes the
// plural.
QString plural(qint64 n, const QString &word)
{
    return n == 1 ? word : word + u"s"_s;
}

// The member pointer lets added cards and added printings share one wording. The number is that of
// the first game that gained, not a total: gains of 12 for Lorcana and 3 for another game read
// "Added 12 new Lorcana cards (and 1 more game)".
std::optional<QString> addedLine(const PackNewsList &news, qint64 PackNews::*field, const QString &noun)
{
    // Holds pointers into news, which outlives this list and is not changed here.
    QList<const std::pair<QString, PackNews> *> gained;
    for (const auto &item : news) {
        if (item.second.packUpdated && item.second.*field > 0) {
            gained.append(&item);
        }
    }
    if (gained.isEmpty()) {
        return std::nullopt;
    }
    const qint64 n = gained.first()->second.*field;
    QString line = u"Added "_s + QString::number(n) + u" new "_s + binder_io::gameLabel(gained.first()->first) + u" "_s
        + plural(n, noun);
    const qsizetype more = gained.size() - 1;
    if (more >= 1) {
        line += u" (and "_s + QString::number(more) + u" more "_s + plural(more, u"game"_s) + u")"_s;
    }
    return line;
}

}  // namespace

namespace game_packs {

// Fractions are cut off, so 12.5 reads as 12. A string, or a number beyond qint64 such as
// 9223372036854775808, gives nothing, and callers treat that like a missing member.
std::optional<qint64> manifestInteger(const Json &object, const char *key)
{
    return json_number::memberIntegerOf<qint64>(object, key, json_number::Fraction::truncate);
}

// Gives a game at most one lane, in the order of the loaded list. Versions are compared for
// difference, not for size, so a manifest that goes back to a lower version also makes a game
// stale.
StaleLanes staleLanes(const Json &games, const QStringList &loaded, const QHash<QString, qint64> &packVersions,
    const QHash<QString, qint64> &sheetVersions)
{
    StaleLanes out;
    for (const QString &game : loaded) {
        const Json *entry = entryOf(games, game);
        if (entry == nullptr) {
            continue;
        }
        const std::optional<qint64> version = game_packs::manifestInteger(*entry, "version");
        // Without a readable pack version the game is passed over altogether, even if its price
        // sheet differs.
        if (!version) {
            continue;
        }
        // A pack that carries no version is never stale as a pack.
        const qint64 loadedVersion = packVersions.value(game, 0);
        if (loadedVersion != 0 && loadedVersion != *version) {
            out.append({game, StaleLane::pack});
            // A pack lane hands the sheet version to install as well, so a prices lane beside it
            // would do the work twice.
            continue;
        }
        const std::optional<qint64> sheet = sheetVersionOf(*entry);
        // A game with no sheet loaded counts as version 0, so a sheet at version 2 is fetched for
        // it.
        if (sheet && *sheet != sheetVersions.value(game, 0)) {
            out.append({game, StaleLane::prices});
        }
    }
    return out;
}

// Finds companion packs that the manifest offers but that are not loaded, for example onepiecejp
// when onepiece is loaded. The check against out keeps a companion from being listed twice when
// two loaded games share it.
QStringList missingCompanionLanes(const Json &games, const QStringList &loaded)
{
    QStringList out;
    for (const QString &game : loaded) {
        for (const QString &companion : card_languages::companionPacksOf(game)) {
            if (loaded.contains(companion) || out.contains(companion)) {
                continue;
            }
            const Json *entry = entryOf(games, companion);
            // A companion without a readable version is left out, since its lane would have no
            // version to install.
            if (entry != nullptr && game_packs::manifestInteger(*entry, "version")) {
                out.append(companion);
            }
        }
    }
    return out;
}

// Keeps the number and order of the lanes and changes just their kind, for display; the refresh
// itself goes on working from the unchanged lanes. With 10 cards held, a manifest count of 10
// turns a pack lane into prices, while 11 leaves it a pack.
StaleLanes announcedLanes(const StaleLanes &lanes, const Json &games, const QHash<QString, qint64> &keyCounts)
{
    StaleLanes out;
    for (const auto &[game, lane] : lanes) {
        if (lane == StaleLane::prices) {
            out.append({game, StaleLane::prices});
            continue;
        }
        // A new pack that brings no new cards is, to the user, only new prices.
        const Json *entry = entryOf(games, game);
        const std::optional<qint64> count
            = entry != nullptr ? game_packs::manifestInteger(*entry, "count") : std::nullopt;
        // A missing or unreadable count reads as new prices. A game without a key count is taken
        // to hold 0 cards, so a positive count then announces it as a pack.
        const bool more = count && *count > keyCounts.value(game, 0);
        out.append({game, more ? StaleLane::pack : StaleLane::prices});
    }
    return out;
}

// Names one or two games and merely counts them from three up. A refresh that brings nothing but
// prices gets no line.
std::optional<QString> refreshStartLine(const StaleLanes &lanes)
{
    QStringList packGames;
    for (const auto &[game, lane] : lanes) {
        if (lane == StaleLane::pack) {
            packGames.append(game);
        }
    }
    QString line;
    switch (packGames.size()) {
    case 0:
        return std::nullopt;
    case 1:
        line = u"New "_s + binder_io::gameLabel(packGames[0]) + u" cards — downloading now"_s;
        break;
    case 2:
        line = u"New cards for "_s + binder_io::gameLabel(packGames[0]) + u" and "_s
            + binder_io::gameLabel(packGames[1]) + u" — downloading now"_s;
        break;
    default:
        line = u"New cards for "_s + QString::number(packGames.size()) + u" games — downloading now"_s;
        break;
    }
    // Lanes are either pack or prices, so a surplus over the pack games means that at least one
    // prices lane is present.
    if (lanes.size() > packGames.size()) {
        line += u", with today's prices"_s;
    }
    return line;
}

// Picks one headline by rank: new sets first, then new cards, then new printings. A game with a
// new set wins even when an earlier game in the list gained more cards.
std::optional<QString> refreshDoneLine(const PackNewsList &news)
{
    if (news.isEmpty()) {
        return std::nullopt;
    }
    for (const auto &[game, item] : news) {
        if (!item.newSets.isEmpty()) {
            return new_set_copy::newSetLine(binder_io::gameLabel(game), item.newSets);
        }
    }
    if (auto line = addedLine(news, &PackNews::addedKeys, u"card"_s)) {
        return line;
    }
    // Reached when no updated pack gained a card, so a pack with 0 new keys and 3 new rows is
    // reported as 3 printings.
    return addedLine(news, &PackNews::addedRows, u"printing"_s);
}

// True as soon as one game's sheet version changed during the refresh, whether that came with a
// pack or with a prices lane.
bool newPricesLanded(const PackNewsList &news)
{
    return std::any_of(news.begin(), news.end(), [](const auto &item) { return item.second.newSheet; });
}

}  // namespace game_packs

// Gives 0 for a game that is not loaded, so the gain of a first install is the whole pack.
qint64 GamePacks::_keyCountOf(const QString &game) const
{
    const auto it = packs.constFind(game);
    return it != packs.constEnd() ? it->length() : 0;
}

qint64 GamePacks::_rowCountOf(const QString &game) const
{
    const auto it = packSummaries.constFind(game);
    return it != packSummaries.constEnd() ? it->rows : 0;
}

// An empty result also stands for "nothing known yet". _refreshLane relies on that to avoid
// calling every set of a first install new.
QSet<QString> GamePacks::_setNamesOf(const QString &game) const
{
    const auto it = packSummaries.constFind(game);
    return it != packSummaries.constEnd() ? it->sets : QSet<QString>();
}

// Walks the loaded packs alone, so a companion that has not been installed yet gets no mark.
void GamePacks::_troubleAll(CheckTrouble trouble, const QSet<QString> &except)
{
    for (auto it = packs.keyBegin(); it != packs.keyEnd(); ++it) {
        if (!except.contains(*it)) {
            checks().trouble(*it, trouble);
        }
    }
}

// Brings the finish data of each loaded game in line with the manifest: an absent or null "finish"
// drops it, anything else is handed to _installFinish. games is taken by value because entry
// points into it while the coroutine is suspended, and client has to live until the task ends.
QCoro::Task<void> GamePacks::_syncFinish(QNetworkAccessManager *client, Json games)
{
    QPointer<GamePacks> self(this);
    // A copy of the keys, so the loop does not depend on packs staying unchanged across the
    // awaits.
    const QStringList loaded = packs.keys();
    for (const QString &game : loaded) {
        const Json *entry = entryOf(games, game);
        if (entry == nullptr) {
            continue;
        }
        const auto finish = entry->find("finish");
        if (finish == entry->end() || finish->is_null()) {
            _dropFinish(game);
            continue;
        }
        const Json lane = *finish;
        auto installing = _installFinish(game, lane, client);
        co_await std::move(installing);
        // The object may have been destroyed during the await. The caller resumes after this
        // return and has to test its own pointer before it touches a member.
        if (!self) {
            co_return;
        }
    }
}

// Fetches the manifest, settles the games that are current, announces the rest and then refreshes
// them one after another. Returns the games whose lane landed, in lane order. Trouble is recorded
// in the ledger and the log rather than thrown to the caller.
QCoro::Task<QStringList> GamePacks::refreshStale()
{
    QStringList refreshed;
    if (packs.isEmpty()) {
        co_return refreshed;
    }
    QPointer<GamePacks> self(this);
    // Emptied before the fetch, so a refresh that fails early leaves no news of the previous one.
    news.clear();
    QNetworkAccessManager client;
    // Games found to be current. The handler at the end needs them to tell finished games from
    // unfinished ones.
    QSet<QString> settled;

    auto fetching = _fetchManifest(&client, false);
    ManifestFetch fetched = co_await std::move(fetching);
    if (!self) {
        co_return refreshed;
    }
    if (!fetched.error.isEmpty()) {
        Diag::log(u"pack refresh check skipped: "_s + fetched.error);
        _troubleAll(CheckTrouble::offline, {});
        co_return refreshed;
    }
    if (!fetched.manifest) {
        Diag::log(u"pack refresh check skipped: "_s
            + (fetched.status == 200 ? u"the manifest is not a JSON object"_s
                                     : u"the manifest answered "_s + QString::number(fetched.status)));
        // An answer without a usable manifest is recorded like no answer at all; just the log line
        // tells the two apart.
        _troubleAll(CheckTrouble::offline, {});
        co_return refreshed;
    }
    const Json manifest = std::move(*fetched.manifest);
    const qint64 generation = game_packs::manifestInteger(manifest, "generated").value_or(0);
    const auto gamesIt = manifest.find("games");
    if (gamesIt == manifest.end() || !gamesIt->is_object()) {
        Diag::log(u"pack refresh: the manifest lists no games"_s);
        // The service did answer, so the loaded games count as checked at this generation although
        // there was nothing to compare.
        for (auto it = packs.keyBegin(); it != packs.keyEnd(); ++it) {
            checks().stamp(*it, generation);
        }
        co_return refreshed;
    }
    // Lives in the coroutine frame until the end, which keeps the entries passed to _refreshLane
    // by reference valid across its awaits.
    const Json games = *gamesIt;

    try {
        // Runs before any game is settled, so an exception from here marks all loaded games as
        // unfinished.
        auto syncing = _syncFinish(&client, games);
        co_await std::move(syncing);
        if (!self) {
            co_return refreshed;
        }

        const StaleLanes lanes = _lanesToRefresh(games, generation, settled);
        if (lanes.isEmpty()) {
            co_return refreshed;
        }

        StaleLanes told;
        QSet<QString> announced;
        QHash<QString, qint64> keyCounts;
        for (const auto &lane : lanes) {
            if (announces(lane.first)) {
                told.append(lane);
                announced.insert(lane.first);
                // Has to be read before the first install, because announcedLanes compares the
                // manifest's count with what the user holds now.
                keyCounts.insert(lane.first, _keyCountOf(lane.first));
            }
        }
        if (onRefreshStart) {
            // What the caller does with the announcement must not stop the refresh.
            try {
                // The list can be empty when the lanes are all quiet companions; refreshStartLine
                // then gives no line.
                onRefreshStart(game_packs::announcedLanes(told, games, keyCounts));
            } catch (const std::exception &e) {
                Diag::log(u"pack refresh: the start announcement failed: "_s + QString::fromUtf8(e.what()));
            } catch (...) {
                Diag::log(u"pack refresh: the start announcement failed"_s);
            }
            if (!self) {
                co_return refreshed;
            }
        }

        for (const auto &[game, lane] : lanes) {
            // The dereference relies on both lane builders having found an entry for the game in
            // this same games object.
            auto refreshing = _refreshLane(game, lane, *entryOf(games, game), announced, generation, refreshed);
            const bool alive = co_await std::move(refreshing);
            if (!alive) {
                co_return refreshed;
            }
        }
    } catch (const std::exception &e) {
        Diag::log(u"pack refresh check skipped: "_s + QString::fromUtf8(e.what()));
        if (self) {
            // Games already current or already landed keep their state. Those still waiting when
            // the exception came are marked, and so is the one that threw.
            QSet<QString> done = settled;
            for (const QString &game : refreshed) {
                done.insert(game);
            }
            // The manifest came back: what is left did not finish.
            _troubleAll(CheckTrouble::unfinished, done);
        }
    }
    co_return refreshed;
}

// Stamps the loaded games that have no lane right away, before any download, so a later failure
// elsewhere cannot undo their check. That includes games the manifest does not list or gives no
// version for.
StaleLanes GamePacks::_lanesToRefresh(const Json &games, qint64 generation, QSet<QString> &settled)
{
    const QStringList loaded = packs.keys();
    StaleLanes lanes = game_packs::staleLanes(games, loaded, packVersions, sheetVersions);
    // Companions go last and cannot repeat a stale game, since they are by definition not loaded.
    for (const QString &companion : game_packs::missingCompanionLanes(games, loaded)) {
        lanes.append({companion, StaleLane::pack});
    }
    QSet<QString> stale;
    for (const auto &lane : lanes) {
        stale.insert(lane.first);
    }
    for (const QString &game : loaded) {
        if (!stale.contains(game)) {
            checks().stamp(game, generation);
            settled.insert(game);
        }
    }
    return lanes;
}

// Returns false just when the object was destroyed while waiting; a lane that failed returns true,
// so the caller goes on to the next game. The reference parameters belong to the caller's frame,
// which stays alive because it awaits this task.
QCoro::Task<bool> GamePacks::_refreshLane(QString game, StaleLane lane, const Json &entry,
    const QSet<QString> &announced, qint64 generation, QStringList &refreshed)
{
    QPointer<GamePacks> self(this);
    const std::optional<qint64> sheetBefore
        = sheetVersions.contains(game) ? std::optional<qint64>(sheetVersions.value(game)) : std::nullopt;
    // Compares against the sheet held before the install: 5 before and 5 after is no new sheet,
    // nothing before and 5 after is one. It reads members, so it may be called only after the
    // check of self.
    const auto newSheet
        = [&] { return sheetVersions.contains(game) && (!sheetBefore || sheetVersions.value(game) != *sheetBefore); };
    bool landed = false;
    if (lane == StaleLane::pack) {
        const qint64 version = game_packs::manifestInteger(entry, "version").value_or(0);
        const std::optional<qint64> sheet = sheetVersionOf(entry);
        Diag::log(u"game pack "_s + game + u" stale (v"_s + QString::number(packVersions.value(game, 0)) + u" -> v"_s
            + QString::number(version) + u")"_s);
        // Taken before install replaces the pack, as the gains below are differences from these
        // values.
        const QSet<QString> setsBefore = _setNamesOf(game);
        const qint64 keysBefore = _keyCountOf(game);
        const qint64 rowsBefore = _rowCountOf(game);
        auto installing = install(game, version, sheet);
        landed = co_await std::move(installing);
        if (!self) {
            co_return false;
        }
        if (landed && announced.contains(game)) {
            PackNews item;
            if (!setsBefore.isEmpty()) {
                for (const QString &set : _setNamesOf(game)) {
                    if (!setsBefore.contains(set)) {
                        item.newSets.append(set);
                    }
                }
                // A QSet has no fixed order, and the first name may end up in the headline, so the
                // names are sorted.
                std::sort(item.newSets.begin(), item.newSets.end());
            }
            const qint64 keyGain = _keyCountOf(game) - keysBefore;
            const qint64 rowGain = _rowCountOf(game) - rowsBefore;
            // A pack that shrank from 10 keys to 8 reports 0 added cards, while the log line keeps
            // the raw difference of -2.
            item.addedKeys = std::max<qint64>(0, keyGain);
            item.addedRows = std::max<qint64>(0, rowGain);
            item.packUpdated = true;
            item.newSheet = newSheet();
            news.append({game, item});
            Diag::log(u"game pack "_s + game + u" news: +"_s + QString::number(keyGain) + u" keys, +"_s
                + QString::number(rowGain) + u" rows, new sets ["_s + item.newSets.join(u", "_s) + u"], new sheet "_s
                + (item.newSheet ? u"true"_s : u"false"_s));
        }
        // The pack is usable, so the game counts as refreshed, but it is marked unfinished instead
        // of stamped. At the next check staleLanes takes its sheet as version 0 and chooses the
        // prices lane if the manifest has another sheet version.
        if (landed && !sheetVersions.contains(game)) {
            refreshed.append(game);
            checks().trouble(game, CheckTrouble::unfinished);
            Diag::log(u"game "_s + game
                + u": pack landed without its price sheet -- the pack prices stand; the next launch"
                  u" fetches the sheet"_s);
            co_return true;
        }
    } else {
        const qint64 version = sheetVersionOf(entry).value_or(0);
        Diag::log(u"game prices "_s + game + u" stale -> v"_s + QString::number(version));
        auto pricing = installPrices(game, version);
        landed = co_await std::move(pricing);
        if (!self) {
            co_return false;
        }
        if (landed && announced.contains(game)) {
            // packUpdated is left unset, which keeps a game that just got prices out of the "Added
            // ..." lines.
            PackNews item;
            item.newSheet = newSheet();
            news.append({game, item});
        }
    }
    if (landed) {
        refreshed.append(game);
        // Stamped after landing and not before, so a failed lane never records this generation as
        // checked.
        checks().stamp(game, generation);
    } else {
        checks().trouble(game, CheckTrouble::unfinished);
        Diag::log(u"game "_s + game + u" not settled — its lane did not land, so the next launch checks again"_s);
    }
    co_return true;
}

// Offers the manifest's games to choose and installs what it returns, one at a time. Returns the
// games that were installed; one failure does not stop the others.
QCoro::Task<QStringList> GamePacks::installMissing(
    std::function<QStringList(const QStringList &)> choose, std::function<void(const QStringList &)> onStart)
{
    QStringList installedNow;
    QPointer<GamePacks> self(this);
    Json games;
    {
        // The block ends the client's life once the manifest is read, before the installs, which
        // do not use it.
        QNetworkAccessManager client;
        auto fetching = _fetchManifest(&client, true);
        ManifestFetch fetched = co_await std::move(fetching);
        if (!self) {
            co_return installedNow;
        }
        QString error = fetched.error;
        if (error.isEmpty() && !fetched.manifest) {
            error = fetched.status == 200 ? u"the manifest is not a JSON object"_s
                                          : u"the manifest answered "_s + QString::number(fetched.status);
        }
        if (error.isEmpty()) {
            const auto it = fetched.manifest->find("games");
            if (it != fetched.manifest->end() && it->is_object()) {
                games = *it;
            } else if (it != fetched.manifest->end() && !it->is_null()) {
                // A wrong type is logged as an error. A missing or null "games" leaves the
                // variable null and ends the call below without a log line.
                error = u"the manifest's \"games\" is not an object"_s;
            }
        }
        if (!error.isEmpty()) {
            Diag::log(u"pack auto-install skipped: "_s + error);
            co_return installedNow;
        }
    }
    if (!games.is_object() || games.empty()) {
        co_return installedNow;
    }
    QStringList offered;
    // Offers the names in the manifest's own order, which ordered_json keeps. Loaded games and
    // entries that are not objects are included, so filtering is up to choose.
    for (auto it = games.begin(); it != games.end(); ++it) {
        offered.append(QString::fromStdString(it.key()));
    }
    const QStringList chosen = choose ? choose(offered) : QStringList();
    if (chosen.isEmpty()) {
        co_return installedNow;
    }
    Diag::log(u"pack auto-install: "_s + chosen.join(u", "_s));
    if (onStart) {
        try {
            onStart(chosen);
        } catch (...) {
            Diag::log(u"pack auto-install: the start notice failed"_s);
        }
        if (!self) {
            co_return installedNow;
        }
    }
    for (const QString &game : chosen) {
        // A chosen name that the manifest lacks still goes to install, without versions. In the
        // tests install turns such a name down and the loop carries on.
        const Json *entry = entryOf(games, game);
        const std::optional<qint64> version
            = entry != nullptr ? game_packs::manifestInteger(*entry, "version") : std::nullopt;
        const std::optional<qint64> sheet = entry != nullptr ? sheetVersionOf(*entry) : std::nullopt;
        auto installing = install(game, version, sheet);
        const bool ok = co_await std::move(installing);
        if (!self) {
            co_return installedNow;
        }
        if (ok) {
            installedNow.append(game);
        }
    }
    co_return installedNow;
}

}  // namespace tandrel
