// Cache keys and cache file names of built game packs, the build itself, and the store's cache-first
// order of getting a built pack.
#include "app/packs/build/pack_build.h"

#include "app/diag/diag.h"
#include "app/packs/install/game_packs.h"

#include "app/model/card/card_languages.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/model/json/pack_cache.h"
#include "app/model/profiles/game_profiles_pokemon.h"
#include "app/packs/build/clue_lanes.h"
#include "app/packs/build/price_sheets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <pthread.h>

#include <array>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel::pack_build {

// 32-bit FNV-1a over the UTF-8 bytes: XOR the byte in, then multiply, with unsigned wraparound as
// part of the algorithm. The cast to quint8 matters, since a signed char above 0x7F would
// sign-extend and flip the upper bits too. Padding gives a fixed eight hex digits.
QString fnv(const QString &text)
{
    quint32 hash = 0x811C9DC5u;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        hash ^= static_cast<quint8>(c);
        hash *= 16777619u;
    }
    return QString::number(hash, 16).rightJustified(8, u'0');
}

// Size and modification time stand in for the content, so no file has to be read to form a key:
// 1200 bytes changed at 1700000000000 ms gives "1200@1700000000000". No path and a path to a
// missing file both give "-".
QString fileStamp(const std::optional<QString> &file)
{
    if (!file) {
        return u"-"_s;
    }
    const QFileInfo info(*file);
    if (!info.exists()) {
        return u"-"_s;
    }
    return QString::number(info.size()) + u'@' + QString::number(info.lastModified().toMSecsSinceEpoch());
}

// Hashes just the entries of the packs listed for this game, so a change to an unrelated pack's
// entry leaves the game's cache key as it was. Tables and packs are visited in a fixed order
// because the hash is taken over the dumped text.
QString floorsStamp(const QString &game, const Json &snapshot)
{
    const QStringList packs = card_languages::idPacksOf(game);
    Json stamp = Json::object();
    for (const char *table : {"bundled", "device", "pruned"}) {
        const auto it = snapshot.is_object() ? snapshot.find(table) : snapshot.end();
        if (it == snapshot.end() || !it->is_object()) {
            // An absent table is recorded as null and a table without matching entries as {}, so
            // the two states give different stamps.
            stamp[table] = nullptr;
            continue;
        }
        Json part = Json::object();
        for (const QString &pack : packs) {
            const auto entry = it->find(pack.toStdString());
            if (entry != it->end() && !entry->is_null()) {
                part[pack.toStdString()] = *entry;
            }
        }
        stamp[table] = std::move(part);
    }
    return fnv(QString::fromStdString(stamp.dump()));
}

// Joins everything a built pack depends on: the game, both input files, the app build stamp file
// and the ask tables' stamp. A change in one of them yields a new key, and so a rebuild. An input
// newly read by `build` has to be added here, or old caches would still be accepted.
QString packCacheKey(
    const QString &game, const QString &packFile, const std::optional<QString> &sheetFile, const QString &floors)
{
    return QStringList {u"f1"_s, u"s2"_s, game, fileStamp(packFile), fileStamp(sheetFile),
        fileStamp(pack_cache::appBuildStampFile()), floors}
        .join(u'|');
}

// The file name carries a 32-bit hash of the key, so two keys could share a name. The full key is
// therefore also written to the header and passed along when the cache is opened.
QString cachePathFor(const QString &gamesFolder, const QString &game, const QString &key)
{
    return QDir(gamesFolder).filePath(u"mapped/"_s + game + u'.' + fnv(key) + u".tdpk"_s);
}

namespace {

// Throws if the value is not a string, so callers test `is_string` first.
QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::string utf8(const QString &value)
{
    return value.toStdString();
}

// Checks the error state again after reading, because `readAll` reports a failure partway merely
// by returning fewer bytes.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(utf8(path + u": "_s + file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(utf8(path + u": "_s + file.errorString()));
    }
    return bytes;
}

// Throws with the path in front of the reason. That text ends up as the build's error for a pack
// file, or as `sheetError` for a price sheet.
Json decodeObject(const QString &path)
{
    JsonRead read = decodeJsonShared(readWhole(path));
    if (!read) {
        throw std::runtime_error(utf8(path + u": "_s + read.error));
    }
    if (!read.value->is_object()) {
        throw std::runtime_error(utf8(path + u": not a JSON object"_s));
    }
    return std::move(*read.value);
}

// The refusal test of a build: only a text row id with a numeric price can be a lone ask.
price_sheets::RefusedFn refusalFor(const QString &game, const LoneAsks &asks, LoneAsks::CompsSource comps)
{
    // Holds `asks` by reference, so the returned function must not outlive it; `game` and the
    // comps source are its own copies. A price that yields no integer counts as not refused.
    return [game, &asks, comps = std::move(comps)](const Json &rowId, const Json &price) {
        if (!rowId.is_string()) {
            return false;
        }
        const std::optional<qint64> cents = json_number::integerOf<qint64>(price, json_number::Fraction::truncate);
        return cents && asks.refused(game, text(rowId), *cents, u"en"_s, comps);
    };
}

Json textArray(const QStringList &texts)
{
    Json out = Json::array();
    for (const QString &t : texts) {
        out.push_back(utf8(t));
    }
    return out;
}

// Sorted because QSet iteration order is not stable; the same set then gives the same header text
// on each write.
Json textArray(const QSet<QString> &texts)
{
    QStringList sorted(texts.begin(), texts.end());
    sorted.sort();
    return textArray(sorted);
}

// Lenient reader for cached headers: a value that is not an array gives an empty list, and items
// that are not strings are dropped.
QStringList textsOf(const Json &value)
{
    QStringList out;
    if (value.is_array()) {
        for (const Json &item : value) {
            if (item.is_string()) {
                out.append(text(item));
            }
        }
    }
    return out;
}

qint64 integerOr0(const Json &object, const char *key)
{
    return json_number::memberIntegerOf<qint64>(object, key, json_number::Fraction::truncate).value_or(0);
}

// Collects what does not go into the four packed maps. `openBuiltCache` reads these names back, so
// a renamed or added member must change in both places.
Json headerOf(const QString &key, const BuiltGamePack &built)
{
    Json header = Json::object();
    header["key"] = utf8(key);
    header["rest"] = built.rest;
    header["clues"] = built.clues.toJson();
    header["disabled"] = textArray(built.disabledLanes);
    header["laneLog"] = textArray(built.laneLog);
    // Null means the codes were never set, while [] means they were set and empty.
    // `openBuiltCache` keeps the difference by filling the optional from an array alone.
    header["pokemonCodes"] = built.pokemonCodes ? textArray(*built.pokemonCodes) : Json(nullptr);
    header["refused"] = built.refused;
    header["setNames"] = textArray(built.setNames);
    header["rowCount"] = built.rowCount;
    if (built.sheet) {
        const BuiltSheet &sheet = *built.sheet;
        Json asks = Json::object();
        for (const auto &[row, cents] : sheet.asks) {
            asks[utf8(row)] = cents;
        }
        Json s = Json::object();
        s["version"] = sheet.version;
        s["asof"] = sheet.asof;
        s["asks"] = std::move(asks);
        s["estimated"] = sheet.estimated ? textArray(*sheet.estimated) : Json(nullptr);
        s["pcPriced"] = textArray(sheet.pcPriced);
        s["hits"] = sheet.hits;
        header["sheet"] = std::move(s);
    } else {
        header["sheet"] = nullptr;
    }
    header["sheetError"] = built.sheetError ? Json(utf8(*built.sheetError)) : Json(nullptr);
    return header;
}

// Takes the cards out of the pack, prices them or refuses lone asks, derives clues and lane drift,
// then indexes and packs the rows. A bad pack file throws; a bad sheet does not stop the build.
// Clue parsing and drift come after pricing, so they see the rows as they will be stored.
BuiltGamePack build(
    const QString &game, const QString &packPath, const std::optional<QString> &sheetPath, const LoneAsks &asks)
{
    Json pack = decodeObject(packPath);
    Json cards = Json::object();
    // Moved out rather than copied: a pack's rows are most of its memory.
    for (auto &[name, value] : pack.items()) {
        if (name == "cards") {
            if (value.is_object()) {
                cards = std::move(value);
                // Leaves an empty object in the slot, so the member keeps its place and the priced
                // cards can be put back later.
                value = Json::object();
            }
            break;
        }
    }

    BuiltGamePack built;
    bool sheetApplied = false;
    if (sheetPath) {
        // A sheet that fails to read or parse is recorded in `sheetError`, and the build goes on
        // down the path without a sheet.
        try {
            const Json sheetJson = decodeObject(*sheetPath);
            PriceSheet parsed = price_sheets::parsePriceSheet(sheetJson);
            BuiltSheet sheet;
            sheet.comps = PackedJsonMap::fromMap(parsed.comps);
            // The comps now live in packed form, so the decoded tree is dropped to free its memory
            // before the prices are applied.
            parsed.comps = Json::object();
            if (const auto it = sheetJson.find("prices"); it != sheetJson.end() && it->is_object()) {
                sheet.prices = PackedJsonMap::fromMap(*it);
            }
            const PackedJsonMap ownComps = sheet.comps;
            // Has comps for this game alone; a question about another game gets no table.
            const auto lookup = [game, ownComps](const QString &p) -> std::optional<PackedJsonMap> {
                return p == game ? std::optional<PackedJsonMap>(ownComps) : std::nullopt;
            };
            sheet.hits = price_sheets::applyPricesTo(cards, parsed.prices, refusalFor(game, asks, lookup));
            sheet.asks = LoneAsks::asksIn(sheet.comps);
            sheet.pcPriced = price_sheets::pricedFlags(&cards, parsed.pcPriced);
            sheet.asof = parsed.asof;
            sheet.version = parsed.version;
            sheet.estimated = parsed.estimated;
            // Assigned as a whole at the end, so an exception further up leaves `built.sheet`
            // unset and no half-filled sheet is cached.
            built.sheet = std::move(sheet);
            sheetApplied = true;
        } catch (const std::exception &e) {
            built.sheetError = QString::fromUtf8(e.what());
        }
    }
    if (!sheetApplied) {
        const auto none = [](const QString &) -> std::optional<PackedJsonMap> { return std::nullopt; };
        // Without a sheet there are no comps to hand over, so the refusal test runs with a source
        // that has none. `refused` is set on this path, whereas the sheet path reports `hits`.
        built.refused = price_sheets::refuseAsksIn(cards, refusalFor(game, asks, none));
    }

    // The clue lanes read the whole pack, its cards included.
    for (auto &[name, value] : pack.items()) {
        if (name == "cards") {
            // Lends the cards to the pack for `PackClues::parse`; the next loop takes them back. A
            // "cards" member that was not an object is replaced by {} here.
            value = std::move(cards);
            break;
        }
    }
    built.clues = PackClues::parse(pack);
    Json rest = Json::object();
    // Splits the pack again: the cards return to `cards`, and the other members move into `rest`
    // in their original order. A pack without a "cards" member leaves `cards` as the empty object
    // it started as.
    for (auto &[name, value] : pack.items()) {
        if (name == "cards") {
            cards = value.is_object() ? std::move(value) : Json::object();
        } else {
            rest[name] = std::move(value);
        }
    }
    // Drops the emptied shell, whose members were moved out above, before the index and the packed
    // maps are built.
    pack = Json();
    built.rest = std::move(rest);

    // The loop above gave the cards back whenever it lent them to the pack.
    // NOLINTNEXTLINE(bugprone-use-after-move)
    clue_lanes::LaneDrift lanes = clue_lanes::laneDrift(game, cards, built.clues);
    built.disabledLanes = QSet<QString>(lanes.disabled.begin(), lanes.disabled.end());
    built.laneLog = std::move(lanes.lines);

    QStringList keys;
    keys.reserve(qsizetype(cards.size()));
    std::vector<std::pair<QString, Json>> ids;
    // Maps a row id to its position in `ids`, giving quick lookup while the vector keeps the ids
    // in order of first appearance.
    QHash<QString, size_t> idSlot;
    QSet<QString> seenSets;
    for (const auto &[k, rows] : cards.items()) {
        const QString key = QString::fromStdString(k);
        // Taken before the array test, so a card key whose value is not an array still reaches the
        // set code derivation.
        keys.append(key);
        if (!rows.is_array()) {
            continue;
        }
        // Counts the array's items as they are, including ones the loop below skips for not being
        // rows.
        built.rowCount += qint64(rows.size());
        for (const Json &row : rows) {
            if (!row.is_array()) {
                continue;
            }
            if (row.size() > 2 && row[2].is_string()) {
                const QString set = text(row[2]);
                if (!seenSets.contains(set)) {
                    seenSets.insert(set);
                    built.setNames.append(set);
                }
            }
            if (row.size() > 5 && row[5].is_string() && !row[5].get_ref<const std::string &>().empty()) {
                const QString id = text(row[5]);
                auto slot = idSlot.constFind(id);
                if (slot == idSlot.constEnd()) {
                    slot = idSlot.insert(id, ids.size());
                    ids.emplace_back(id, Json::array());
                }
                Json &list = ids[*slot].second;
                // Comparing with the last entry is enough to avoid repeats, because the rows of
                // one card key are visited together. An id found twice under "1" and once under
                // "2" gets ["1","2"].
                if (list.empty() || list.back().get_ref<const std::string &>() != k) {
                    list.push_back(k);
                }
            }
        }
    }
    if (game == u"pokemon"_s) {
        built.pokemonCodes = game_profiles::pokemonSetCodesFrom(keys);
    }
    built.cards = PackedCards(PackedJsonMap::fromMap(cards), PackedJsonMap::fromEntries(ids));
    return built;
}

}  // namespace

// Linux limits a thread name to 15 bytes plus the terminator and rejects longer ones, hence the
// cut: "pack-cache-lorcana" shows as "pack-cache-lorc". The QThread object name keeps the full
// text.
void nameWorker(const QString &name)
{
    if (QThread *thread = QThread::currentThread()) {
        thread->setObjectName(name);
    }
    pthread_setname_np(pthread_self(), name.left(15).toUtf8().constData());
}

// Turns exceptions into text, so a worker can return the failure as a value. The outcome holds
// either a pack or an error.
BuildOutcome buildGameSync(
    const QString &game, const QString &packPath, const std::optional<QString> &sheetPath, const LoneAsks &asks)
{
    try {
        return {build(game, packPath, sheetPath, asks), {}};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

// The order of the maps is the file's layout: cards, ids, comps, prices. `openBuiltCache` picks
// them by the same index. Missing ids or a missing sheet are written as empty maps so that the
// count stays four.
bool writeBuiltCache(const QString &path, const QString &key, const BuiltGamePack &built, QString *error)
{
    try {
        const PackedJsonMap ids = built.cards.ids() ? *built.cards.ids() : PackedJsonMap::empty();
        const std::array<PackedJsonMap, 4> maps {built.cards.cards(), ids,
            built.sheet ? built.sheet->comps : PackedJsonMap::empty(),
            built.sheet ? built.sheet->prices : PackedJsonMap::empty()};
        return pack_cache::writePackCache(path, maps, headerOf(key, built), error);
    } catch (const std::exception &e) {
        if (error) {
            *error = QString::fromUtf8(e.what());
        }
        return false;
    }
}

// Rebuilds the pack from the header and the four maps. Returns nothing if the cache does not open
// or the header makes a reader throw; the caller then builds afresh.
std::optional<BuiltGamePack> openBuiltCache(const QString &path, const QString &key)
{
    try {
        auto cache = pack_cache::openPackCache(path, key, 4);
        if (!cache) {
            return std::nullopt;
        }
        const Json &header = cache->header;
        BuiltGamePack built;
        built.cards = PackedCards(cache->maps[0], cache->maps[1]);
        if (const auto it = header.find("rest"); it != header.end() && it->is_object()) {
            built.rest = *it;
        }
        // Gives a null value for a missing member, so the shape tests below treat "absent" and
        // "null" alike.
        const auto member = [&header](const char *name) {
            const auto it = header.find(name);
            return it == header.end() ? Json() : *it;
        };
        built.clues = PackClues::fromJson(member("clues"));
        for (const QString &lane : textsOf(member("disabled"))) {
            built.disabledLanes.insert(lane);
        }
        built.setNames = textsOf(member("setNames"));
        built.laneLog = textsOf(member("laneLog"));
        if (const Json codes = member("pokemonCodes"); codes.is_array()) {
            built.pokemonCodes = textsOf(codes);
        }
        built.refused = integerOr0(header, "refused");
        built.rowCount = integerOr0(header, "rowCount");
        // A null "sheet" means the pack was built without one. The comps and prices maps are then
        // empty placeholders and are not attached.
        if (const Json s = member("sheet"); s.is_object()) {
            BuiltSheet sheet;
            if (const auto asks = s.find("asks"); asks != s.end() && asks->is_object()) {
                for (const auto &[row, cents] : asks->items()) {
                    if (cents.is_number()) {
                        sheet.asks.emplace_back(QString::fromStdString(row), integerOr0(*asks, row.c_str()));
                    }
                }
            }
            sheet.version = integerOr0(s, "version");
            sheet.asof = integerOr0(s, "asof");
            sheet.hits = integerOr0(s, "hits");
            if (const auto it = s.find("estimated"); it != s.end() && it->is_array()) {
                const QStringList marks = textsOf(*it);
                sheet.estimated = QSet<QString>(marks.begin(), marks.end());
            }
            if (const auto it = s.find("pcPriced"); it != s.end()) {
                const QStringList marks = textsOf(*it);
                sheet.pcPriced = QSet<QString>(marks.begin(), marks.end());
            }
            sheet.comps = cache->maps[2];
            sheet.prices = cache->maps[3];
            built.sheet = std::move(sheet);
        }
        if (const Json e = member("sheetError"); e.is_string()) {
            built.sheetError = text(e);
        }
        return built;
    } catch (const std::exception &) {
        // A header of an unexpected shape is a damaged cache: the owner rebuilds.
        return std::nullopt;
    }
}

}  // namespace tandrel::pack_build

namespace tandrel {

namespace {

// What the cache worker hands back: the build's own error, or the write's, or neither.
struct CacheWork {
    // Meaningful when `built` is false.
    QString buildError;
    bool built = false;
    // Unset after a successful write. When set, the build itself worked but its tables stayed
    // behind in the worker, so the caller has to build again.
    std::optional<QString> writeError;
};

}  // namespace

// Tries the cache first. On a miss, a worker builds and writes the file, which is then opened
// here; if writing or opening fails, `buildGame` makes the pack in memory. The arguments are taken
// by value because a coroutine can outlive its caller's variables.
QCoro::Task<BuildOutcome> GamePacks::_builtFor(QString game, QString packFile, std::optional<QString> sheetFile)
{
    // Used both for the key and for the worker's tables, so the cached pack matches the asks its
    // key describes, even if the shared instance changes during the build.
    const Json snapshot = LoneAsks::instance().snapshot();
    const QString key = pack_build::packCacheKey(game, packFile, sheetFile, pack_build::floorsStamp(game, snapshot));
    const QString path = pack_build::cachePathFor(_dir(), game, key);
    QElapsedTimer watch;
    watch.start();
    if (auto cached = pack_build::openBuiltCache(path, key)) {
        mappedInUse.insert(path);
        Diag::log(u"game pack "_s + game + u": mapped cache ("_s + QString::number(watch.elapsed()) + u" ms)"_s);
        co_return BuildOutcome {std::move(cached), {}};
    }
    // The worker gets copies only and hands back text; the tables it builds reach this thread
    // through the file it wrote.
    QFuture<CacheWork> work = QtConcurrent::run([game, packFile, sheetFile, snapshot, path, key]() {
        pack_build::nameWorker(u"pack-cache-"_s + game);
        // The worker's own tables, as they stood when the build was asked for.
        LoneAsks asks;
        asks.restore(snapshot);
        BuildOutcome outcome = pack_build::buildGameSync(game, packFile, sheetFile, asks);
        CacheWork out;
        if (!outcome.built) {
            out.buildError = outcome.error;
            return out;
        }
        out.built = true;
        QString error;
        if (!pack_build::writeBuiltCache(path, key, *outcome.built, &error)) {
            out.writeError = error.isEmpty() ? u"the cache could not be written"_s : error;
        }
        return out;
    });
    // The store can be destroyed while the build runs. After the wait, `self` must be tested
    // before a member such as `mappedInUse` is touched.
    QPointer<GamePacks> self(this);
    CacheWork result = co_await work;
    if (!self) {
        co_return BuildOutcome {std::nullopt, u"the game packs store closed"_s};
    }
    // A failed build ends here without the in-memory fallback, which would read the same files
    // again.
    if (!result.built) {
        co_return BuildOutcome {std::nullopt, result.buildError};
    }
    QString reason;
    if (!result.writeError) {
        if (auto cached = pack_build::openBuiltCache(path, key)) {
            mappedInUse.insert(path);
            Diag::log(u"game pack "_s + game + u": built, cached and mapped ("_s + QString::number(watch.elapsed())
                + u" ms)"_s);
            co_return BuildOutcome {std::move(cached), {}};
        }
        reason = u"the written file did not map"_s;
    } else {
        reason = *result.writeError;
    }
    Diag::log(u"game pack "_s + game + u": mapped cache unavailable ("_s + reason + u") -- built in memory"_s);
    // Repeats the whole build, since the worker returned just text. `buildGame` takes its own
    // snapshot, so asks changed in the meantime are picked up.
    auto again = buildGame(game, packFile, sheetFile);
    BuildOutcome inMemory = co_await std::move(again);
    co_return inMemory;
}

// Builds on a worker thread without touching the cache. The lambda captures copies and not `this`,
// so the work does not depend on the store staying alive, and the worker's own `LoneAsks` is
// filled from the snapshot instead of sharing the instance across threads.
QCoro::Task<BuildOutcome> GamePacks::buildGame(QString game, QString packPath, std::optional<QString> sheetPath)
{
    const Json snapshot = LoneAsks::instance().snapshot();
    QFuture<BuildOutcome> work = QtConcurrent::run([game, packPath, sheetPath, snapshot]() {
        pack_build::nameWorker(u"pack-"_s + game);
        LoneAsks asks;
        asks.restore(snapshot);
        return pack_build::buildGameSync(game, packPath, sheetPath, asks);
    });
    BuildOutcome outcome = co_await work;
    co_return outcome;
}

}  // namespace tandrel
