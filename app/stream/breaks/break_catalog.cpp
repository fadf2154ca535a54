// The break catalogue's lookups over the installed card data.
#include "app/stream/breaks/break_catalog.h"

#include "app/model/json/json_number.h"
#include "app/platform/core/completion.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// A row that is not an array, is too short or holds something other than a string in the cell all
// read as none, so callers need no type checks of their own. An empty string still counts as a
// value here.
std::optional<QString> textCell(const Json &row, size_t index)
{
    if (!row.is_array() || row.size() <= index || !row[index].is_string())
        return std::nullopt;
    return QString::fromStdString(row[index].get<std::string>());
}

// Turns an empty cell into none, so a card with "" as its image is reported as having no image.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

// Cell 7 is read as a type for these two games only; other games get none even when their rows are
// that long.
std::optional<QString> typeOf(const QString &game, const Json &row)
{
    if (game != u"riftbound"_s && game != u"gundam"_s)
        return std::nullopt;
    return textCell(row, 7);
}

// Walks every row of a card map.
void forEachRow(const JsonMap &map, const std::function<void(const QString &key, const Json &row)> &visit)
{
    map.forEach([&visit](const QString &key, const Json &rows) {
        // A key whose value is not a list, and a list item that is not itself an array (such as a
        // stray "junk" string), is passed over without ending the walk.
        if (!rows.is_array())
            return;
        for (const Json &row : rows) {
            if (row.is_array())
                visit(key, row);
        }
    });
}

// Missing cells become empty strings rather than failing. The key is whatever the caller passes:
// hitCards gives the map key, hitCardFor an empty string.
HitSourceCard hitCardOf(const QString &game, const Json &row, const QString &key)
{
    HitSourceCard card;
    card.label = textCell(row, 0).value_or(QString());
    card.name = textCell(row, 1).value_or(QString());
    card.set = textCell(row, 2).value_or(QString());
    if (game == u"gundam"_s)
        card.type = textCell(row, 7).value_or(QString());
    card.key = key;
    return card;
}

using GameIndex = PackBreakCatalog::GameIndex;

// Needs only name, key, id and type, so image and price stay none; rows without a name are left
// out.
QSet<QString> knownOf(const QString &game, const PackedCards &map, const BreakTables &tables)
{
    QList<BreakSourceCard> all;
    forEachRow(map, [&](const QString &key, const Json &row) {
        if (const auto name = textCell(row, 1))
            all.append(BreakSourceCard {*name, key, textCell(row, 5), typeOf(game, row), std::nullopt, std::nullopt});
    });
    return break_spots::characterNamesOf(game, all, tables);
}

// Runs on the worker: reads only the maps it holds and its own copy of the tables.
std::shared_ptr<const GameIndex> buildIndex(const QString &game, std::shared_ptr<const PackedCards> map,
    std::shared_ptr<const PackedCards> fusion, const BreakTables &tables)
{
    auto index = std::make_shared<GameIndex>();
    // Held weakly, so the lookups do not keep a replaced card map in memory; _index compares this
    // pointer with the current map.
    index->map = map;
    // The names are gathered under the fusionworld id, which is why _index also puts that game's
    // tables into the worker's copy. Without a fusionworld map the game falls back to its own
    // rows.
    if (game == u"dbzmasters"_s && fusion) {
        index->borrowed = fusion;
        index->known = knownOf(u"fusionworld"_s, *fusion, tables);
    } else {
        index->known = knownOf(game, *map, tables);
    }
    forEachRow(*map, [&index](const QString &key, const Json &row) {
        const auto set = textCell(row, 2);
        const auto name = textCell(row, 1);
        if (row.size() >= 3 && set && name) {
            const QString pair = *set + u'|' + *name;
            // The first row of a set and name pair stays, so later printings of the same card do
            // not change the key and id that cardFor finds.
            if (!index->rows.contains(pair))
                index->rows.insert(pair, GameIndex::PackRow {key, textCell(row, 5)});
        }
        // The row is copied, so hitCardFor can read it after the map is gone. Inserting again
        // overwrites, which leaves the last row of a repeated id.
        if (row.size() >= 6 && row[5].is_string())
            index->hitRows.insert(QString::fromStdString(row[5].get<std::string>()), row);
    });
    return index;
}

}  // namespace

namespace break_catalog {

QHash<QString, int> mtgSetYearsFrom(const Json &doc)
{
    QHash<QString, int> years;
    const auto meta = doc.is_object() ? doc.find("meta") : doc.end();
    if (!doc.is_object() || meta == doc.end() || !meta->is_object())
        return years;
    for (const Json &value : *meta) {
        if (!value.is_array() || value.size() < 2 || !value[0].is_string() || !value[1].is_number_integer())
            continue;
        // A year no int holds is left out rather than wrapped into another year.
        const std::optional<int> year = json_number::integerOf<int>(value[1]);
        if (!year)
            continue;
        const QString name = QString::fromStdString(value[0].get<std::string>());
        // With ["Beta", 1993] followed by ["Beta", 2001], Beta stays at 1993; the ordered JSON
        // type makes "first" mean first in the document.
        if (!years.contains(name))
            years.insert(name, *year);
    }
    return years;
}

}  // namespace break_catalog

PackBreakCatalog::PackBreakCatalog(BreakCardSource source, QHash<QString, int> magicYears, BreakTables tables)
    : _source(std::move(source))
    , _magicYears(std::move(magicYears))
    , _tables(std::move(tables))
{
    // An empty hook would otherwise throw only when first called, possibly in the middle of a
    // scan.
    if (!_source.cards || !_source.games || !_source.setYears || !_source.magicRows || !_source.activeGame)
        throw std::invalid_argument("break catalogue: a card-data hook is missing");
    for (const auto &[game, label] : _source.games())
        _index(game);
}

// Touches _state without a lock, so call it from the thread that owns the catalogue. The worker
// does not touch _state; the coroutine stores the result after it resumes.
std::shared_ptr<const GameIndex> PackBreakCatalog::_index(const QString &game)
{
    if (game == u"mtg"_s)
        return nullptr;
    std::shared_ptr<const PackedCards> map = _source.cards(game);
    if (!map)
        return nullptr;
    std::shared_ptr<const PackedCards> fusion = game == u"dbzmasters"_s ? _source.cards(u"fusionworld"_s) : nullptr;
    std::shared_ptr<const GameIndex> entry = _state->entries.value(game);
    // Compares map objects, not their contents: the source has to hand out the same pointer until
    // the data changes, or each call would see a mismatch. For games that borrow nothing, both
    // sides of the second test are null.
    if (entry && entry->map.lock() == map && entry->borrowed.lock() == fusion)
        return entry;
    const auto running = _state->building.constFind(game);
    if (running != _state->building.constEnd() && running->lock() == map)
        return entry;
    _state->building.insert(game, map);
    // The worker gets a copy of the tables it reads, never the getters (they read UI-thread stores).
    BreakTables forWorker;
    forWorker.byGame.insert(game, _tables.of(game));
    if (fusion)
        forWorker.byGame.insert(u"fusionworld"_s, _tables.of(u"fusionworld"_s));
    // The lambda captures nothing and takes everything as parameters, because the coroutine's
    // frame keeps copies of parameters while the lambda object itself is gone after this
    // statement. The weak state lets the catalogue be destroyed during a build; the result is then
    // dropped.
    [](std::weak_ptr<State> weak, QString game, std::shared_ptr<const PackedCards> map,
        std::shared_ptr<const PackedCards> fusion, BreakTables tables) -> Detached {
        QFuture<std::shared_ptr<const GameIndex>> future
            = QtConcurrent::run([=] { return buildIndex(game, map, fusion, tables); });
        // A named task: this compiler destroys temporaries of a co_await expression twice.
        auto finished = qCoro(future).waitForFinished();
        std::shared_ptr<const GameIndex> built = co_await finished;
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            co_return;
        state->entries.insert(game, built);
        const auto it = state->building.constFind(game);
        // If a newer map has since taken over the mark, it stays, so building() remains true until
        // that build ends too.
        if (it != state->building.constEnd() && it->lock() == map)
            state->building.remove(game);
    }(_state, game, map, fusion, std::move(forWorker));
    // Read before the build began, so even a build that finishes at once is seen from the next
    // call on.
    return entry;
}

QList<std::pair<QString, QString>> PackBreakCatalog::games() const
{
    QList<std::pair<QString, QString>> out;
    const std::shared_ptr<const JsonMap> magic = _source.magicRows();
    if (magic && magic->isNotEmpty())
        out.append({u"mtg"_s, u"Magic"_s});
    QList<std::pair<QString, QString>> installed = _source.games();
    std::sort(installed.begin(), installed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    out += installed;
    return out;
}

QStringList PackBreakCatalog::sets(const QString &game) const
{
    QHash<QString, int> years;
    QSet<QString> names;
    if (game == u"mtg"_s) {
        if (const auto magic = _source.magicRows()) {
            // Magic maps hold one row per key, not a list of rows, so forEachRow does not fit
            // here.
            magic->forEach([&names](const QString &, const Json &row) {
                if (const auto set = textCell(row, 2))
                    names.insert(*set);
            });
        }
        years = _magicYears;
    } else if (const auto map = _source.cards(game)) {
        forEachRow(*map, [&names](const QString &, const Json &row) {
            if (const auto set = textCell(row, 2))
                names.insert(*set);
        });
        years = _source.setYears(game);
    }
    QStringList out(names.cbegin(), names.cend());
    // A set without a known year counts as year 0 and sorts last. With A 2024, C 2023 and B 2023
    // the result is A, B, C.
    std::sort(out.begin(), out.end(), [&years](const QString &a, const QString &b) {
        const int ya = years.value(a, 0);
        const int yb = years.value(b, 0);
        return ya != yb ? ya > yb : a < b;
    });
    return out;
}

QList<BreakSourceCard> PackBreakCatalog::cards(const QString &game, const QString &set) const
{
    QList<BreakSourceCard> out;
    if (game == u"mtg"_s) {
        if (const auto magic = _source.magicRows()) {
            magic->forEach([&](const QString &key, const Json &row) {
                const auto name = textCell(row, 1);
                // Magic rows carry the image in cell 4, where other games have the price; id, type
                // and price stay none.
                if (row.is_array() && row.size() >= 5 && textCell(row, 2) == set && name)
                    out.append(BreakSourceCard {
                        *name, key, std::nullopt, std::nullopt, nonEmpty(textCell(row, 4)), std::nullopt});
            });
        }
        return out;
    }
    const auto map = _source.cards(game);
    if (!map)
        return out;
    forEachRow(*map, [&](const QString &key, const Json &row) {
        const auto name = textCell(row, 1);
        // A row needs five cells to reach the price. A three-cell row is left out here, although
        // sets() still lists its set. A missing set cell is none and equals no set name.
        if (row.size() < 5 || textCell(row, 2) != set || !name)
            return;
        std::optional<double> usd;
        // Prices are in hundredths: 1250 becomes 12.5, while 0 or a non-number leaves the price
        // none.
        if (row[4].is_number() && row[4].get<double>() > 0)
            usd = row[4].get<double>() / 100.0;
        out.append(BreakSourceCard {*name, key, textCell(row, 5), typeOf(game, row), nonEmpty(textCell(row, 3)), usd});
    });
    return out;
}

// Asking also starts a rebuild when the game's map was replaced; until that is done the answer
// comes from the old lookups, or is empty if there are none yet.
QSet<QString> PackBreakCatalog::knownCharacters(const QString &game)
{
    const std::shared_ptr<const GameIndex> index = _index(game);
    return index ? index->known : QSet<QString>();
}

BreakCard PackBreakCatalog::cardFor(const ScanEvent &event)
{
    const QString game = _source.activeGame();
    const QString &name = event.name;
    const std::shared_ptr<const GameIndex> index = _index(game);
    std::optional<GameIndex::PackRow> packRow;
    if (index && !name.isEmpty()) {
        // Has to be joined exactly as buildIndex joins it. A scan without a set looks up "|" plus
        // the name, which matches only rows whose set is an empty string.
        const auto it = index->rows.constFind(event.set.value_or(QString()) + u'|' + name);
        if (it != index->rows.constEnd())
            packRow = *it;
    }
    std::optional<QString> id;
    // The scan's own key wins as the card id, and the pack row's id fills in when there is none.
    if (game != u"mtg"_s)
        id = event.key ? event.key : packRow ? packRow->id : std::nullopt;
    // The map key comes from the pack row alone, even when the scan has a key, since that one is
    // used as an id. Kinds listed by map key therefore need a match on set and name.
    const QString key = packRow ? packRow->key : QString();
    const QStringList kinds = break_spots::kindsOfCard(_tables, game, id, key, name);
    QStringList chars;
    if (!name.isEmpty()) {
        const QSet<QString> known = index ? index->known : QSet<QString>();
        chars = break_spots::charactersOf(game, name, &known);
    }
    return BreakCard::fromEvent(event, chars, kinds);
}

std::optional<HitSourceCard> PackBreakCatalog::hitCardFor(const ScanEvent &event)
{
    if (!event.key)
        return std::nullopt;
    const QString game = _source.activeGame();
    const std::shared_ptr<const GameIndex> index = _index(game);
    // Null for Magic, for a game without a card map, and while a game's first build is still
    // running.
    if (!index)
        return std::nullopt;
    const auto row = index->hitRows.constFind(*event.key);
    if (row == index->hitRows.constEnd())
        return std::nullopt;
    return hitCardOf(game, *row, QString());
}

// Reads the card map directly rather than the lookups, so it gives full results even during a
// build.
QList<HitSourceCard> PackBreakCatalog::hitCards(const QString &game, const QString &set) const
{
    QList<HitSourceCard> out;
    const auto map = game == u"mtg"_s ? nullptr : _source.cards(game);
    if (!map)
        return out;
    forEachRow(*map, [&](const QString &key, const Json &row) {
        if (row.size() >= 3 && textCell(row, 2) == set && textCell(row, 1))
            out.append(hitCardOf(game, row, key));
    });
    return out;
}

}  // namespace tandrel
