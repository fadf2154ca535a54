// Pack printings: printings from game-pack rows, the per-game name tables and printing tiles.
#include "app/packs/magic/pack_printings.h"

#include "app/diag/diag.h"
#include "app/model/card/model.h"
#include "app/model/json/packed_map_view.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/completion.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace pack_printings {

namespace {

// A cell of another type, such as the null set name in some rows, gives the fallback instead of an
// exception.
QString textOr(const ordered_json &cell, const QString &fallback = {})
{
    return cell.is_string() ? QString::fromStdString(cell.get_ref<const std::string &>()) : fallback;
}

}  // namespace

QList<Printing> packPrintingsOf(const QString &game, const JsonMap &cards, const SearchDoc &doc)
{
    // Lets reprintMarkOf look at other keys of the pack, as when "LOB-EN001" is marked EN because
    // "LOB-001" exists too. An entry that cannot be read counts as missing, so a damaged neighbour
    // does not cost this card its printing.
    const model::PackRowsOf rowsOf = [&cards](const QString &key) -> std::optional<ordered_json> {
        try {
            if (!cards.containsKey(key))
                return std::nullopt;
            return cards[key];
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    QList<Printing> out;
    QSet<QString> identities;
    for (const QString &key : doc.keys()) {
        ordered_json rows;
        try {
            rows = cards[key];
        } catch (const std::exception &e) {
            Diag::log(u"pack printings: %1 %2 unreadable: %3"_s.arg(game, key, QString::fromUtf8(e.what())));
            continue;
        }
        if (!rows.is_array())
            continue;
        for (const ordered_json &row : rows) {
            // Cells up to index 5 are read below, so a row of five cells is dropped here.
            if (!row.is_array() || row.size() < 6 || !row[1].is_string())
                continue;
            const QString name = textOr(row[1]);
            // One key can hold rows of several names, so each row is matched by its fold: "LUFFY!"
            // belongs to "Luffy", while "Zoro" under the same key does not.
            if (search_core::searchFold(name) != doc.folded())
                continue;
            const QString id = textOr(row[5]);
            const model::SetCn at = model::packSetCn(game, key, false, &row);
            const QString mark = model::reprintMarkOf(game, key, id, rowsOf);
            if (!id.isEmpty()) {
                // The mark is part of what tells printings apart: LOB-EN001 and LOB-001 share the
                // id y1, yet both stay because one carries EN.
                const QString identity = model::printingIdentity(game, at.cn, id, mark, at.set);
                if (identities.contains(identity))
                    continue;
                identities.insert(identity);
            }
            Printing p;
            p.set = at.set;
            p.setName = textOr(row[2]);
            p.cn = at.cn;
            p.id = id;
            if (const QString img = textOr(row[3]); !img.isEmpty())
                p.img = img;
            // Prices are stored in hundredths, so 250 becomes 2.5. A price of 0 means none is
            // known and leaves the field unset.
            if (row[4].is_number() && row[4].get<double>() != 0.0)
                p.price = row[4].get<double>() / 100.0;
            p.name = name;
            p.finishes = {u"nonfoil"_s};
            p.mark = mark;
            out.append(std::move(p));
        }
    }
    return out;
}

}  // namespace pack_printings

namespace {

// The build hands the event loop back once a slice has run this long, looking at the clock every
// kSliceCheck keys: a fixed count of keys would stall for as long as the slowest keys take.
constexpr qint64 kSliceNs = 4'000'000;
// A slice can run past its time by the work of up to 64 keys, since the clock is not read in
// between.
constexpr qsizetype kSliceCheck = 64;

// A name's document as the build collects it; forName makes the SearchDoc of the one it needs, so
// the build ends without a pass over every name.
struct Draft {
    // The spelling met first in the pack; later spellings with the same fold add their keys only.
    QString name;
    QStringList keys;
};

// Keeps the pack beside the names made from it: forName reads its rows from here, and sameCards
// compares it with the store.
struct Built {
    PackedCards cards;
    QHash<QString, Draft> docs;  // folded name -> document
};

struct State {
    QHash<QString, Built> built;
    // An entry stands from the start of a build until runBuild ends it, and callers that come
    // meanwhile wait on it.
    QHash<QString, Completion<Done>> building;
};

State &state()
{
    static State s;
    return s;
}

// A reload hands GamePacks new arrays, so the table is current only while it was made from the very
// arrays the store holds now. Holding `made` keeps its arrays alive, so their address cannot be reused.
bool sameCards(const PackedCards &a, const PackedCards &b)
{
    const PackedJsonMap &x = a.cards();
    const PackedJsonMap &y = b.cards();
    // Compares addresses, not content, so the cost does not grow with the pack. A copy that shares
    // the arrays is the same pack; equal content loaded anew is not.
    return x.length() == y.length() && x.data().data() == y.data().data() && x.offsets().data() == y.offsets().data()
        && x.hashSlots().data() == y.hashSlots().data();
}

// The pointer leads into the store's hash and is good only until that hash changes, so it must not
// be held across a co_await.
const PackedCards *loadedCards(const QString &game)
{
    const auto &packs = GamePacks::instance().packs;
    const auto it = packs.constFind(game);
    return it == packs.constEnd() ? nullptr : &*it;
}

// The built record for the game's loaded pack, or none when there is no pack or it is stale.
const Built *currentBuilt(const QString &game)
{
    const PackedCards *cards = loadedCards(game);
    if (!cards)
        return nullptr;
    const auto it = state().built.constFind(game);
    if (it == state().built.constEnd() || !sameCards(it->cards, *cards))
        return nullptr;
    return &*it;
}

// Takes its arguments by value because the pack may be reloaded during a pause. The names gather
// in a local table that is stored at the very end, so no reader sees half of it.
QCoro::Task<void> build(QString game, PackedCards cards)
{
    QHash<QString, Draft> drafts;
    const PackedJsonMap &map = cards.cards();
    // Room for a name per key up front: growing the table rehashes every name at once.
    drafts.reserve(map.length());
    qsizetype damaged = 0;
    QElapsedTimer slice;
    slice.start();
    for (qsizetype i = 0; i < map.length(); ++i) {
        if (i % kSliceCheck == 0 && slice.nsecsElapsed() >= kSliceNs) {
            // A named task: this compiler destroys temporaries of a co_await expression twice.
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await pause;
            // Restarted after the pause, so that time spent in the event loop does not count
            // against the next slice.
            slice.restart();
        }
        try {
            const QString key = map.keyAt(i);
            const ordered_json rows = map.valueAt(i);
            if (!rows.is_array())
                continue;
            for (const ordered_json &row : rows) {
                // Two cells are enough to collect a name, while packPrintingsOf asks for six, so a
                // name can be in the table and still give no printings.
                if (!row.is_array() || row.size() < 2 || !row[1].is_string())
                    continue;
                const QString name = QString::fromStdString(row[1].get_ref<const std::string &>());
                const QString folded = search_core::searchFold(name);
                // Names that fold to nothing are left out, so a search for an empty name finds no
                // document.
                if (folded.isEmpty())
                    continue;
                auto it = drafts.find(folded);
                // The rows of a key are handled together, so if the key is already listed it is
                // the last one, and no search of the list is needed. Two "Luffy" rows under
                // OP01-001 list that key once.
                if (it == drafts.end())
                    drafts.insert(folded, Draft {name, {key}});
                else if (it->keys.last() != key)
                    it->keys.append(key);
            }
        } catch (const std::exception &) {
            // A damaged entry reads as missing; the rest of the pack still gives its names.
            ++damaged;
        }
    }
    if (damaged > 0)
        Diag::log(u"pack printings: %1 skipped %2 damaged keys"_s.arg(game).arg(damaged));
    // The map refers into cards, so the move has to wait until the loop is done. If the pack was
    // reloaded during the build, this table is stored but currentBuilt treats it as stale.
    state().built.insert(game, Built {std::move(cards), std::move(drafts)});
}

// A failed build is logged and still resolves, so that the waiting callers go on; they then find
// no table.
Detached runBuild(QString game, PackedCards cards, Completion<Done> done)
{
    try {
        QCoro::Task<void> work = build(game, std::move(cards));
        co_await work;
    } catch (const std::exception &e) {
        Diag::log(u"pack printings: %1 build failed (%2)"_s.arg(game, QString::fromUtf8(e.what())));
    }
    // Removed before the waiters are released, so that a resumed caller sees no build running and
    // can start another.
    state().building.remove(game);
    done.resolve(Done {});
}

// Only the set is folded to lower case; the number stays as written, so "OP02" and "5" give
// "op02/5".
QString baseOf(const QString &set, const QString &cn)
{
    return set.toLower() + u'/' + cn;
}

}  // namespace

QCoro::Task<void> PackPrintings::ensure(QString game)
{
    State &s = state();
    const PackedCards *cards = loadedCards(game);
    if (!cards || currentBuilt(game))
        co_return;
    Completion<Done> done;
    if (const auto it = s.building.constFind(game); it != s.building.constEnd()) {
        done = *it;
    } else {
        // Has to be entered before runBuild starts: a small pack may be finished without a single
        // pause, and the entry would then be added after its removal and stay for good.
        s.building.insert(game, done);
        runBuild(game, *cards, done);
    }
    co_await done;
}

QList<Printing> PackPrintings::forName(const QString &game, const QString &name)
{
    const Built *built = currentBuilt(game);
    if (!built)
        return {};
    const QString folded = search_core::searchFold(name);
    const auto draft = built->docs.constFind(folded);
    if (draft == built->docs.constEnd())
        return {};
    // The document is made here from the draft, for the one name asked for, and its rows come from
    // the pack the table was built from.
    const SearchDoc doc(game, draft->name, folded, draft->keys, game + u'|' + folded);
    return pack_printings::packPrintingsOf(game, built->cards, doc);
}

bool PackPrintings::isBuilt(const QString &game)
{
    return currentBuilt(game) != nullptr;
}

bool PackPrintings::building(const QString &game)
{
    return state().building.contains(game);
}

void PackPrintings::resetForTest()
{
    state().built.clear();
}

// Works in two passes, because the form of a key depends on how many identities share its base,
// which is known only after the whole list is read. OP01/001 with ids a and b gives
// "op01/001|a|OP01|001" and its twin for b; OP02/5 with c alone gives "op02/5".
PrintingTiles::PrintingTiles(QString game, const QList<Printing> &printings)
    : _game(std::move(game))
{
    QStringList baseOrder;
    QHash<QString, QStringList> identitiesOf;
    QHash<QString, QSet<QString>> basesOf;
    for (const Printing &p : printings) {
        const QString base = baseOf(p.set, p.cn);
        const QString identity = model::printingIdentity(_game, p.cn, p.id, p.mark, p.set);
        auto it = identitiesOf.find(base);
        if (it == identitiesOf.end()) {
            baseOrder.append(base);
            it = identitiesOf.insert(base, {});
        }
        // The same printing listed twice counts once and does not split its base.
        if (!it->contains(identity))
            it->append(identity);
        basesOf[identity].insert(base);
    }
    for (const QString &base : baseOrder) {
        const QStringList &identities = identitiesOf[base];
        for (const QString &identity : identities) {
            const QString key = identities.size() < 2 ? base : base + u'|' + identity;
            _tiles.insert({base, identity}, key);
            // An identity found under several bases would be ambiguous without its base, so it
            // gets no entry here.
            if (basesOf[identity].size() == 1)
                _byIdentity.insert(identity, key);
        }
        if (identities.size() == 1)
            _single.insert(base, identities.first());
        _bases.insert(base);
    }
}

// Tries the exact printing first, then looser matches, so the order of the steps matters: an
// identity known elsewhere wins over the lone printing of the asked base.
QString PrintingTiles::keyOf(const QString &cn, const QString &id, const QString &mark, const QString &set) const
{
    const QString base = baseOf(set, cn);
    const QString identity = model::printingIdentity(_game, cn, id, mark, set);
    if (const auto it = _tiles.constFind({base, identity}); it != _tiles.constEnd())
        return *it;
    // Lets a printing keep its tile under another set or number: with pokemon, p1 asked as SVP/025
    // still gives "sv1/25|p1".
    if (const auto it = _byIdentity.constFind(identity); it != _byIdentity.constEnd())
        return *it;
    // An unknown id under a base with one printing takes that printing's tile, so x under OP02/5
    // gives "op02/5".
    if (const auto it = _single.constFind(base); it != _single.constEnd())
        return _tiles.value({base, *it}, base);
    // With several printings under the base there is no telling which is meant, so the key made
    // here matches no tile of the list.
    if (_bases.contains(base))
        return base + u'|' + identity;
    return base;
}

// Finds the rows that had the key in the old tiles and asks where each one lies now. When
// "op01/001" splits into tiles for a and b, rows of both give no answer, while the row of a alone
// gives "op01/001|a|OP01|001".
std::optional<QString> PrintingTiles::carried(
    const QString &key, const PrintingTiles &oldTiles, const QList<TileRow> &rows) const
{
    std::optional<QString> found;
    for (const TileRow &row : rows) {
        if (oldTiles.keyOf(row) != key)
            continue;
        const QString now = keyOf(row);
        if (found && *found != now)
            return std::nullopt;
        found = now;
    }
    return found;
}

}  // namespace tandrel
