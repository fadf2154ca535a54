// The break, hit tracker and live-sale watch routes of the overlay server. Every one sits behind the
// write guard; a body that is not a JSON object counts as an empty one.
#include "app/stream/server/widget_server.h"

#include "app/stream/breaks/break_catalog.h"
#include "app/stream/breaks/break_spots.h"
#include "app/stream/breaks/hit_tables.h"
#include "app/stream/breaks/published_hit_tables.h"
#include "app/stream/live/whatnot_watch.h"

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using Json = nlohmann::ordered_json;

// The JSON library expects its strings in UTF-8, which is what toStdString gives.
std::string routeUtf8(const QString &text)
{
    return text.toStdString();
}

// A JSON number cut toward zero (and into the range of qint64); none for anything else.
std::optional<qint64> bodyWhole(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number())
        return std::nullopt;
    // An unsigned number also counts as an integer, so it is singled out first. Past the largest
    // qint64 it stays at that limit: 9223372036854775808 gives 9223372036854775807 instead of
    // wrapping to a negative number.
    if (it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            const auto u = it->get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                ? std::numeric_limits<qint64>::max()
                : static_cast<qint64>(u);
        }
        return it->get<std::int64_t>();
    }
    // 2.9 gives 2 and -2.9 gives -2. The bounds below lie a little inside the range of qint64
    // (about 9.22e18), because casting a double beyond it is undefined.
    const double v = std::trunc(it->get<double>());
    if (v >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

// The same brought into int, for indexes and counts.
std::optional<int> bodyInt(const Json &body, const char *key)
{
    const std::optional<qint64> v = bodyWhole(body, key);
    if (!v)
        return std::nullopt;
    // Clamped, not cast: 4294967296 would wrap to 0 and pass for a valid index, whereas 2147483647
    // is far outside a real list.
    return static_cast<int>(std::clamp<qint64>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// None means missing or not a string; an empty string is still a value. Numbers are not turned
// into text.
std::optional<QString> bodyString(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// An exact, case-sensitive match. A missing key or another type is simply no match.
bool bodyIs(const Json &body, const char *key, const char *wanted)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() && it->get<std::string>() == wanted;
}

// On only when exactly true.
bool bodySwitchOn(const Json &body)
{
    // 1, "true" and a missing key all count as off.
    const auto it = body.find("on");
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Off only when exactly false.
bool bodyCaseOn(const Json &body)
{
    // The opposite default of bodySwitchOn: a missing key, null, 0 or "false" as a string all
    // leave it on.
    const auto it = body.find("case");
    return !(it != body.end() && it->is_boolean() && !it->get<bool>());
}

OverlayResponse routeSaid(int status, const QString &text)
{
    return OverlayResponse::text(status, text);
}

}  // namespace

// --- break ---

OverlayResponse WidgetServer::_breakRoute(const QString &op, const Json &body)
{
    // Both are read up front for the ops that use them. They stay optional, since some ops do
    // without a game and others must refuse.
    const std::optional<QString> game = bodyString(body, "game");
    const std::optional<QString> set = bodyString(body, "set");
    if (op == u"start") {
        const BreakFormat format = break_format::byId(body.contains("format") ? body["format"] : Json());
        QList<SpotDef> spots = break_spots::parseSpotsText(bodyString(body, "names").value_or(QString()));
        const int count = bodyInt(body, "count").value_or(0);
        // Either source of spots is enough: a list of names, or a count of at least 1. Only when
        // both are missing is there nothing to start.
        if (spots.isEmpty() && count < 1)
            return routeSaid(400, u"no spots"_s);
        // The card data only improves the spots, so a break starts without it too. Names are
        // normalized first because the picture lookup works on the normalized spots, and pictures
        // also need a set.
        if (catalog && game && !game->isEmpty()) {
            const QSet<QString> known = catalog->knownCharacters(*game);
            spots = break_spots::normalizeSpotCharacters(*game, spots, known);
            if (set && !set->isEmpty())
                spots = break_spots::fillPictures(*game, spots, catalog->cards(*game, *set), known);
        }
        // Takes the place of a break that is already running, then pushes the stage and reports
        // the new break.
        startBreak(StreamBreak::create(count, spots, format, bodyString(body, "title").value_or(QString())));
        return routeSaid(200, u"started"_s);
    }
    if (op == u"catalog") {
        if (!catalog)
            return routeSaid(404, u"no card data here"_s);
        const QList<std::pair<QString, QString>> games = catalog->games();
        // The game asked for, or else the active one. If it is not in the list the first listed
        // game is used, so `sets` belongs to the `game` in the answer. With no games at all the
        // choice stays as it was.
        QString chosen = game.value_or(catalog->activeGame());
        const bool listedGame
            = std::any_of(games.begin(), games.end(), [&](const auto &g) { return g.first == chosen; });
        if (!listedGame && !games.isEmpty())
            chosen = games.first().first;
        Json list = Json::array();
        for (const auto &[id, label] : games) {
            Json splits = Json::array();
            for (const BreakTable &table : catalog->breakTables().of(id))
                splits.push_back(routeUtf8(table.label()));
            list.push_back(Json {{"id", routeUtf8(id)}, {"label", routeUtf8(label)}, {"splits", splits}});
        }
        Json sets = Json::array();
        for (const QString &name : catalog->sets(chosen))
            sets.push_back(routeUtf8(name));
        return _json(Json {{"game", routeUtf8(chosen)}, {"games", list}, {"sets", sets}});
    }
    if (op == u"generate" || op == u"characters") {
        // Both must be strings in the body, but empty ones pass this check.
        if (!catalog || !game || !set)
            return routeSaid(400, u"game and set"_s);
        const QList<BreakSourceCard> cards = catalog->cards(*game, *set);
        const QSet<QString> known = catalog->knownCharacters(*game);
        if (op == u"generate") {
            // Only "kind" chooses the split by kind; a missing or unknown value means by
            // character.
            const BreakSplit split = bodyIs(body, "by", "kind") ? BreakSplit::kind : BreakSplit::character;
            const QList<SpotDef> spots = break_spots::generateSpots(cards, *game, known, split,
                bodyInt(body, "spots").value_or(0), bodyInt(body, "table").value_or(0), catalog->breakTables());
            return _json(Json {{"spots", spots.size()}, {"csv", routeUtf8(stream_break::spotsToCsv(spots))}});
        }
        Json list = Json::array();
        for (const CharacterInfo &character : break_spots::characterPool(cards, *game, known, catalog->breakTables())) {
            Json item = Json::object();
            item["name"] = routeUtf8(character.name);
            if (character.image)
                item["image"] = routeUtf8(*character.image);
            // The price key is always there, null when unknown, while the image key is left out
            // when there is no picture.
            item["price"] = character.price ? Json(routeUtf8(_usd(*character.price))) : Json(nullptr);
            list.push_back(std::move(item));
        }
        return _json(list);
    }
    if (op == u"spots" || op == u"csv") {
        if (!stage.streamBreak)
            return routeSaid(404, u"no break"_s);
        return _csv(op == u"spots" ? stage.streamBreak->spotsCsv() : stage.streamBreak->toCsv());
    }
    if (op == u"end") {
        // The watch goes first and its queue is emptied: accepting a suggestion checks only the
        // break that is running then, so one left over could put a buyer into the next break.
        // Ending with no break running is answered as a success too.
        if (_watch) {
            _watch->stop();
            _watch->clearQueue();
        }
        endBreak();
        return routeSaid(200, u"ended"_s);
    }
    // Any other route name ends up here. From now on the op is the one named in the body, not the
    // one in the path.
    return _breakDo(body);
}

// Carries out one change on the running break. Each branch sets `done` when it had the fields it
// needs and the break accepted the change; an unknown op sets nothing and is answered with 400.
OverlayResponse WidgetServer::_breakDo(const Json &body)
{
    if (!stage.streamBreak)
        return routeSaid(404, u"no break"_s);
    const std::optional<int> spot = bodyInt(body, "spot");
    const std::optional<int> i = bodyInt(body, "i");
    std::optional<int> to = bodyInt(body, "to");
    // A negative target counts as no target, the same as leaving the key out: "to": -1 reaches
    // moveCard as none.
    if (to && *to < 0)
        to.reset();
    const QString op = bodyString(body, "op").value_or(QString());
    bool done = false;
    // changeBreak runs this at once, so capturing locals by reference is fine. Afterwards it
    // pushes the stage and calls onBreak even if `done` stayed false; the change check keeps an
    // unchanged message from going out.
    changeBreak([&](StreamBreak &b) {
        if (op == u"buyer") {
            if (spot) {
                // A missing buyer is set as an empty name; only the spot is required.
                b.setBuyer(*spot, bodyString(body, "buyer").value_or(QString()));
                done = true;
            }
        } else if (op == u"current") {
            if (spot) {
                b.setCurrent(*spot);
                done = true;
            }
        } else if (op == u"next") {
            b.next();
            done = true;
        } else if (op == u"prev") {
            b.previous();
            done = true;
        } else if (op == u"counting") {
            b.counting = bodySwitchOn(body);
            done = true;
        } else if (op == u"pick") {
            // Without an index the break is not touched at all, since `i &&` is tested first.
            done = i && b.pick(*i);
        } else if (op == u"undo") {
            done = b.undoPick();
        } else if (op == u"unpool") {
            done = i && b.removeFromPool(*i);
        } else if (op == u"claim") {
            done = i && spot && b.claim(*i, *spot);
        } else if (op == u"drop") {
            done = i && b.dropUnclaimed(*i);
        } else if (op == u"pictures") {
            b.pictures = bodySwitchOn(body);
            done = true;
        } else if (op == u"cycle") {
            b.cycle = bodySwitchOn(body);
            done = true;
        } else if (op == u"move") {
            done = spot && i && b.moveCard(*spot, *i, to);
        }
    });
    return done ? routeSaid(200, u"done"_s) : routeSaid(400, u"not done"_s);
}

// --- hits ---

OverlayResponse WidgetServer::_hitsRoute(const QString &op, const Json &body)
{
    const QString game = bodyString(body, "game").value_or(QString());
    const QString set = bodyString(body, "set").value_or(QString());
    // Looked up only when called, so starting, ending or changing a tracker does not load cards.
    const auto cards = [&] { return hitCards ? hitCards(game, set) : QList<HitSourceCard> {}; };
    if (op == u"groups") {
        Json list = Json::array();
        for (const auto &[group, count] : hitGroupsOf(cards()))
            list.push_back(
                Json {{"group", routeUtf8(group)}, {"cards", count}, {"base", hit_tables::isBaseGroup(group)}});
        return _json(list);
    }
    if (op == u"table") {
        // Kept in a local because both the groups and the set code are taken from it, and one
        // lookup serves both.
        const QList<HitSourceCard> found = cards();
        const QList<std::pair<QString, int>> groups = hitGroupsOf(found);
        QSet<QString> present;
        for (const auto &entry : groups)
            present.insert(entry.first);
        // The tables are handed on as a raw pointer, so this shared pointer has to live until the
        // lookup is done.
        const std::shared_ptr<const PublishedHitTables> published = publishedHitTables ? publishedHitTables() : nullptr;
        const std::optional<HitTable> table
            = hitPresets.tableWithSource(game, set, hit_tables::setCodeOf(found), present, published.get());
        // Without a table the tiers are built from the set's own groups. The answer then has
        // `saved` false and the starter source.
        const QList<HitTier> tiers = table ? table->tiers : hit_tables::starterTiers(groups);
        return _json(Json {{"csv", routeUtf8(hit_tables::hitTableCsv(tiers))}, {"saved", table.has_value()},
            {"source", routeUtf8(table ? table->source : hit_tables::starterSource())}});
    }
    if (op == u"start") {
        const QList<HitTier> tiers = hit_tables::parseHitTableCsv(bodyString(body, "csv").value_or(QString()));
        if (tiers.isEmpty())
            return routeSaid(400, u"no tiers"_s);
        // Filled in completely before it replaces the stage's tracker, and only after the tiers
        // were accepted, so a refused start leaves a running tracker alone.
        HitTracker tracker;
        tracker.game = game;
        tracker.set = set;
        tracker.tiers = tiers;
        tracker.byCase = bodyCaseOn(body);
        // Starting brings the count into range: a missing count, 0 or -4 all become 1, and
        // anything above kMaxCount becomes kMaxCount.
        tracker.count = std::clamp(bodyInt(body, "count").value_or(1), 1, HitTracker::kMaxCount);
        tracker.counting = true;
        stage.hitTracker = std::move(tracker);
        // The tiers are remembered for this game and set, and onHitPresets gets the updated
        // presets. `tiers` is still whole here because the tracker took a copy.
        hitPresets.remember(game, set, tiers);
        if (onHitPresets)
            onHitPresets(hitPresets);
        _hitsChanged();
        return routeSaid(200, u"started"_s);
    }
    if (op == u"end") {
        stage.hitTracker.reset();
        _hitsChanged();
        return routeSaid(200, u"ended"_s);
    }
    if (op == u"csv") {
        if (!stage.hitTracker)
            return routeSaid(404, u"no tracker"_s);
        return _csv(stage.hitTracker->tableCsv());
    }
    // do
    if (!stage.hitTracker)
        return routeSaid(404, u"no tracker"_s);
    HitTracker &tracker = *stage.hitTracker;
    bool done = false;
    if (bodyIs(body, "op", "bump")) {
        const std::optional<int> i = bodyInt(body, "i");
        const std::optional<int> by = bodyInt(body, "by");
        // One step up or down at a time: a `by` of 2 or 0 is refused before the tracker sees it.
        done = i && by && (*by == 1 || *by == -1) && tracker.bump(*i, *by);
    } else if (bodyIs(body, "op", "counting")) {
        tracker.counting = bodySwitchOn(body);
        done = true;
    } else if (bodyIs(body, "op", "reset")) {
        tracker.reset();
        done = true;
    } else if (bodyIs(body, "op", "count")) {
        const std::optional<int> count = bodyInt(body, "count");
        // Unlike at the start, a count out of range is refused here and the old one stays.
        if (count && *count >= 1 && *count <= HitTracker::kMaxCount) {
            tracker.count = *count;
            done = true;
        }
    } else if (bodyIs(body, "op", "scope")) {
        tracker.byCase = bodyCaseOn(body);
        done = true;
    }
    // A refused change returns before _hitsChanged, so nothing is pushed and onHits is not called.
    if (!done)
        return routeSaid(400, u"not done"_s);
    _hitsChanged();
    return routeSaid(200, u"done"_s);
}

// --- watch ---

QCoro::Task<OverlayResponse> WidgetServer::_watchRoute(QString op, OverlayRequest request)
{
    // A coroutine: at each co_await other code runs before it goes on. Its parameters are taken by
    // value so that they last that long.
    if (!_watch)
        co_return routeSaid(404, u"no screen read here"_s);
    const Json body = _jsonBody(request).value_or(Json::object());
    // Guarded pointers, because the server or the watch may be deleted while a call is awaited;
    // they then turn null.
    QPointer<WidgetServer> self(this);
    QPointer<WhatnotWatch> watcher(_watch);
    const auto gone = [&] { return !self || !watcher; };
    if (op == u"windows") {
        Json list = Json::array();
        for (const WinWindow &window : watcher->windows())
            list.push_back(Json {{"hwnd", window.hwnd}, {"title", routeUtf8(window.title)}});
        co_return _json(list);
    }
    if (op == u"window") {
        const std::optional<qint64> hwnd = bodyWhole(body, "hwnd");
        const QList<WinWindow> windows = watcher->windows();
        // The handle must be among the windows listed right now. A missing `hwnd` matches none and
        // so ends in 404 as well. `windows` is a local, which keeps the chosen entry alive during
        // the await.
        const auto it
            = std::find_if(windows.begin(), windows.end(), [&](const WinWindow &w) { return hwnd && w.hwnd == *hwnd; });
        if (it == windows.end())
            co_return routeSaid(404, u"no such window"_s);
        co_await watcher->useWindow(*it);
        co_return routeSaid(200, u"using it"_s);
    }
    if (op == u"preview") {
        const std::optional<QByteArray> png = co_await watcher->preview();
        if (!png)
            co_return routeSaid(404, u"cannot see the window"_s);
        co_return _json(Json {{"png", png->toBase64().toStdString()}});
    }
    if (op == u"region") {
        const auto it = body.find("region");
        // [0, 0, 1, 1] passes; three numbers, or a string among four, do not. The shape is tested
        // before the size and the elements are read.
        const bool four = it != body.end() && it->is_array() && it->size() == 4
            && std::all_of(it->begin(), it->end(), [](const Json &v) { return v.is_number(); });
        if (!four)
            co_return routeSaid(400, u"region: [x, y, w, h]"_s);
        // Goes through the settings' own reader, so a region sent by a page is understood like a
        // stored one.
        const WhatnotWatchSettings read = WhatnotWatchSettings::fromJson(Json {{"region", *it}});
        co_await watcher->setRegion(read.region);
        co_return routeSaid(200, u"saved"_s);
    }
    if (op == u"test") {
        const WatchRead read = co_await watcher->readOnce();
        // Needed before anything below, which reads the stage of this server.
        if (gone())
            co_return routeSaid(500, u"Internal Server Error"_s);
        // No lines means the window could not be read. An empty list is a good read without text
        // and is answered with an empty array.
        if (!read.lines)
            co_return routeSaid(404, u"cannot see the window"_s);
        Json list = Json::array();
        for (const QString &line : *read.lines) {
            Json item {{"text", routeUtf8(line)}};
            // A trial only: with a break running, lines that read as a sale also show the buyer
            // and the spot, but the break is not changed. A sale without a recognized spot gets
            // null.
            if (stage.streamBreak) {
                if (const auto sale = whatnot_watch::parseSaleLine(line, *stage.streamBreak)) {
                    item["buyer"] = routeUtf8(sale->buyer);
                    item["spot"] = sale->spot ? Json(*sale->spot) : Json(nullptr);
                }
            }
            list.push_back(std::move(item));
        }
        co_return _json(list);
    }
    if (op == u"on") {
        if (bodySwitchOn(body)) {
            // Sale lines are matched against a break, so the watch needs one to start. Switching
            // off needs none.
            if (!stage.streamBreak)
                co_return routeSaid(400, u"start a break first"_s);
            watcher->start();
        } else {
            watcher->stop();
        }
        // Tells what the watch does now, not what was asked for.
        co_return routeSaid(200, watcher->running() ? u"on"_s : u"off"_s);
    }
    if (op == u"accept") {
        const std::optional<int> i = bodyInt(body, "i");
        const std::optional<int> spot = bodyInt(body, "spot");
        // All is checked before the suggestion is taken, so a bad spot does not use it up. With 10
        // spots, 0 to 9 are valid.
        if (!stage.streamBreak || !i || !spot || *spot < 0 || *spot >= stage.streamBreak->spots().size())
            co_return routeSaid(400, u"which suggestion, and which spot"_s);
        const std::optional<SaleSuggestion> sale = watcher->takeAt(*i);
        if (!sale)
            co_return routeSaid(404, u"no such suggestion"_s);
        changeBreak([&](StreamBreak &b) { b.setBuyer(*spot, sale->buyer); });
        co_return routeSaid(200, u"added"_s);
    }
    // skip
    if (!watcher->takeAt(bodyInt(body, "i").value_or(-1)))
        co_return routeSaid(404, u"no such suggestion"_s);
    // Taking the suggestion out was all there was to do; its buyer goes nowhere. A missing index
    // is passed on as -1.
    co_return routeSaid(200, u"skipped"_s);
}

}  // namespace tandrel
