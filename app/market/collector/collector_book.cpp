// The book of owned copies, the homes of an index and the placement of copies into sets.
#include "app/market/collector/collector_book.h"

#include "app/market/collector/collector_index.h"

#include <QThreadPool>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using collector_data::_codeOf;
using collector_data::collectorSlotKey;

// Sorts owned copies into the sets they belong to. A CollectorBook holds a CollectorGameBook per
// game, which groups live copies by slot key; CollectorHomes maps printing ids and slot keys to
// places in sets, and a placement joins the two by running _place over the copies. Filling homes
// and placing copies are StepSequences, which a caller drains at once or in slices over several
// turns, both continuing the same sequence. Homes must be filled before copies are placed, and
// CollectorBook::of makes a new book when the list or the binders' stamp changes.
constexpr qint64 kStepsPerTurn = 20'000;
// How long the warming's first slice runs, in ms.
constexpr qint64 kFirstSliceMs = 2;

// Two empty names do not match, so a copy without a set name is not tied to a set without one.
bool sameSetName(const QString &a, const QString &b)
{
    const QString fa = a.trimmed().toLower();
    return !fa.isEmpty() && fa == b.trimmed().toLower();
}

// Keeps the candidates the test passes, unless none does.
template <typename Test> void narrow(std::vector<CollectorHome> &candidates, Test test)
{
    std::vector<CollectorHome> kept;
    for (const CollectorHome &home : candidates) {
        if (test(home)) {
            kept.push_back(home);
        }
    }
    if (!kept.empty()) {
        candidates = std::move(kept);
    }
}

// Placements are keyed by this number and not by address, so new homes at a freed address cannot
// pick up an old placement.
qint64 gNextHomesSerial = 1;

// The one book kept between calls, with the list and stamp it was made for. The list is held
// weakly, so the book does not keep it alive.
struct HeldBook {
    std::weak_ptr<const BinderList> list;
    qint64 stamp = -1;
    std::shared_ptr<CollectorBook> book;
};

HeldBook &heldBook()
{
    static HeldBook held;
    return held;
}

}  // namespace

// --- step sequences ---

bool StepSequence::advance()
{
    // A step never runs inside another: a walk that reaches itself again sees nothing left to do.
    if (_done || _running) {
        // A nested call gets false while _done stays unset, so the outer walk goes on afterwards.
        // False therefore does not prove that the sequence is finished; done() tells that.
        return false;
    }
    _running = true;
    const bool stepped = _advance();
    _running = false;
    if (!stepped) {
        _done = true;
        // Frees what the function captured, such as its walk state. This has to wait until the
        // call has returned, since a function must not be destroyed while it runs.
        _advance = {};
        return false;
    }
    ++_steps;
    return true;
}

namespace collector_data {

// Also finishes a sequence that a sliced walk has begun: it goes on from the step where that one
// stopped.
void _drain(StepSequence &steps)
{
    while (steps.advance()) { }
}

// Both pointers are taken by value, so the coroutine keeps the sequence and the slicer alive
// across its turns.
QCoro::Task<void> _drainSliced(std::shared_ptr<StepSequence> steps, std::shared_ptr<TurnSlicer> slicer)
{
    if (!slicer)
        slicer = std::make_shared<TurnSlicer>(kStepsPerTurn);
    // The sequence may have been drained by someone else during a turn; advance() then returns
    // false and the loop ends.
    while (steps->advance()) {
        if (slicer->step()) {
            QCoro::Task<void> turn = yieldTurn();
            co_await turn;
        }
    }
}

}  // namespace collector_data

// --- homes ---

QString CollectorHome::cardName() const
{
    // The name is the second element of the row's array. A row that is too short or holds no
    // string there gives an empty name, and `name` is not used in its place.
    if (row) {
        return row->is_array() && row->size() > 1 && (*row)[1].is_string()
            ? QString::fromStdString((*row)[1].get<std::string>())
            : QString();
    }
    return name;
}

// Nothing is filed here: the fill function runs when _filling is first asked for. `keep` owns
// whatever the homes point into and lives as long as they do.
CollectorHomes::CollectorHomes(QString g, Fill fill, TellsOf tellsOf, std::shared_ptr<const void> keep)
    : game(std::move(g))
    , serial(gNextHomesSerial++)
    , _fill(std::move(fill))
    , _tellsOf(std::move(tellsOf))
    , _keep(std::move(keep))
{
}

namespace {

// One home per unit of every cell of the sets, in set, cell and unit order.
CollectorHomes::Fill cellsFill(std::vector<CollectorSet *> sets)
{
    // The position lives in a shared Walk outside the step function, so each call can file one
    // unit, return, and resume at the next.
    return [sets](CollectorHomes &homes) {
        struct Walk {
            size_t set = 0;
            size_t cell = 0;
            size_t unit = 0;
            bool listed = false;
        };
        auto walk = std::make_shared<Walk>();
        // A plain pointer, because the homes own this sequence and a shared one would form a
        // cycle. Whoever runs the sequence must keep the homes alive, as warmThrough does.
        CollectorHomes *h = &homes;
        return std::make_shared<StepSequence>([sets, walk, h]() {
            while (walk->set < sets.size()) {
                CollectorSet &set = *sets[walk->set];
                // Done once on entering a set, before its cells, so a set with no units still has
                // its codes listed.
                if (!walk->listed) {
                    h->_listCodes(set);
                    walk->listed = true;
                }
                const std::vector<CollectorCell> &cells = set.cells();
                if (walk->cell < cells.size()) {
                    const CollectorCell &cell = cells[walk->cell];
                    if (walk->unit < cell.units.size()) {
                        // The index moves on before the return, so the next call starts at the
                        // following unit. Cells of 2, 0 and 1 units take three steps; the empty
                        // cell is passed within the third.
                        const CollectorUnit &unit = cell.units[walk->unit++];
                        h->_file(CollectorHome {&set, collectorSlotKey(cell.code, cell.number), unit.id, nullptr,
                            unit.tells, cell.name, unit.mark});
                        return true;
                    }
                    ++walk->cell;
                    walk->unit = 0;
                    continue;
                }
                ++walk->set;
                walk->cell = 0;
                walk->unit = 0;
                walk->listed = false;
            }
            return false;
        });
    };
}

}  // namespace

std::shared_ptr<CollectorHomes> CollectorHomes::_ofCells(
    const QString &game, const std::vector<std::shared_ptr<CollectorSet>> &sets)
{
    std::vector<CollectorSet *> raw;
    for (const auto &set : sets) {
        raw.push_back(set.get());
    }
    // The homes keep the sets they point into.
    auto keep = std::make_shared<std::vector<std::shared_ptr<CollectorSet>>>(sets);
    return std::make_shared<CollectorHomes>(game, cellsFill(std::move(raw)), TellsOf(), keep);
}

std::shared_ptr<CollectorHomes> CollectorHomes::_ofOwnCells(CollectorSet &set)
{
    // The set owns these homes, so they hold it by pointer only.
    return std::make_shared<CollectorHomes>(set.game, cellsFill({&set}));
}

// Stores a lone home bare and turns it into a list when a second one comes under the same key.
// Three homes go from one value, to a list of two, to a list of three in filing order.
void CollectorHomes::_put(QHash<QString, Value> &map, QString key, CollectorHome home)
{
    const auto it = map.find(key);
    if (it == map.end()) {
        map.insert(key, Value(std::move(home)));
        return;
    }
    if (auto *one = std::get_if<CollectorHome>(&*it)) {
        std::vector<CollectorHome> list {std::move(*one), std::move(home)};
        *it = Value(std::move(list));
    } else if (auto *list = std::get_if<std::vector<CollectorHome>>(&*it)) {
        list->push_back(std::move(home));
    } else {
        *it = Value(std::move(home));
    }
}

void CollectorHomes::_file(CollectorHome home)
{
    // A home without an id can be reached by its slot only.
    if (!home.id.isEmpty()) {
        _put(byId, home.id, home);
    }
    // Copied first: passing home.slotKey next to std::move(home) would leave it open whether the
    // key is read before the move empties it.
    const QString slotKey = home.slotKey;
    _put(bySlot, slotKey, std::move(home));
}

// A set with several codes is listed under each of them, and sets sharing a code queue up in
// filing order. The keys are upper case, like the codes in a copy's slot key.
void CollectorHomes::_listCodes(CollectorSet &set)
{
    for (const QString &code : set.codes) {
        setsByCode[code.toUpper()].push_back(&set);
    }
}

// Brings every form of a stored value to a list of homes. A Printing becomes a home through its
// set code, and gives none if no set has that code.
std::vector<CollectorHome> CollectorHomes::_homesOf(const Value *value) const
{
    if (!value) {
        return {};
    }
    if (const auto *one = std::get_if<CollectorHome>(value)) {
        return {*one};
    }
    if (const auto *list = std::get_if<std::vector<CollectorHome>>(value)) {
        return *list;
    }
    const Printing *p = std::get<const Printing *>(*value);
    if (!p) {
        return {};
    }
    const auto it = setByCode.constFind(p->set.toUpper());
    if (it == setByCode.constEnd()) {
        return {};
    }
    return {CollectorHome {*it, collectorSlotKey(p->set, p->cn), p->id, nullptr, {}, {}, {}}};
}

// A home with a row can be told by either of two labels, its pack label or the one from _tellsOf,
// and one match is enough.
bool CollectorHomes::_tellsMatch(const CollectorHome &home, const QString &tells) const
{
    if (!home.row) {
        return home.tells == tells;
    }
    if (collector_index::_packLabel(*home.row) == tells) {
        return true;
    }
    return (_tellsOf ? _tellsOf(*home.row) : QString()) == tells;
}

// Expects at least one home. The tests run from strongest to weakest: set name, mark, the copy's
// code, then the set's own code. A test that no candidate passes changes nothing. If three homes
// remain, two match the name and neither has the mark, those two go on to the code test; the first
// left in filing order wins.
CollectorHome CollectorHomes::_pick(
    const std::vector<CollectorHome> &homes, const OwnedCopy &copy, const QString &slotKey) const
{
    if (homes.size() == 1) {
        return homes.front();
    }
    const QString code = _codeOf(slotKey);
    std::vector<CollectorHome> candidates = homes;
    const std::function<bool(const CollectorHome &)> tests[] = {
        [&](const CollectorHome &h) { return sameSetName(h.set->name, copy.setName); },
        [&](const CollectorHome &h) { return h.mark == copy.mark; },
        [&](const CollectorHome &h) { return _codeOf(h.slotKey) == code; },
        [&](const CollectorHome &h) { return h.set->code.toUpper() == _codeOf(h.slotKey); },
    };
    for (const auto &test : tests) {
        if (candidates.size() <= 1) {
            break;
        }
        narrow(candidates, test);
    }
    return candidates.front();
}

// Tries the id first, then the set code for "mtg" or the slot for other games. An empty result
// means the copy lands in no set.
std::optional<std::pair<CollectorSet *, CollectorPlaced>> CollectorHomes::_place(
    const OwnedCopy &copy, const QString &slotKey) const
{
    if (!copy.id.isEmpty()) {
        if (const auto it = byId.constFind(copy.id); it != byId.constEnd()) {
            // One home (the common case) needs no candidate list: it is the pick.
            if (const auto *one = std::get_if<CollectorHome>(&*it)) {
                return std::pair {one->set, CollectorPlaced {copy, one->slotKey, one->id, one->mark, true}};
            }
            if (const auto *printing = std::get_if<const Printing *>(&*it); printing && *printing) {
                const auto set = setByCode.constFind((*printing)->set.toUpper());
                if (set == setByCode.constEnd()) {
                    return std::nullopt;
                }
                return std::pair {*set,
                    CollectorPlaced {
                        copy, collectorSlotKey((*printing)->set, (*printing)->cn), (*printing)->id, {}, true}};
            }
            const std::vector<CollectorHome> all = _homesOf(&*it);
            if (all.empty()) {
                return std::nullopt;
            }
            std::vector<CollectorHome> candidates;
            // Homes in the copy's own slot are preferred. If there is none, all stay candidates,
            // since the id has matched already.
            for (const CollectorHome &home : all) {
                if (home.slotKey == slotKey) {
                    candidates.push_back(home);
                }
            }
            if (candidates.empty()) {
                candidates = all;
            }
            const CollectorHome home = _pick(candidates, copy, slotKey);
            return std::pair {home.set, CollectorPlaced {copy, home.slotKey, home.id, home.mark, true}};
        }
        // Reached only when no home has the id. A skipped id ends the search here, so its copy is
        // not placed by slot or code.
        if (skipIds.contains(copy.id)) {
            return std::nullopt;
        }
    }
    // Here the code alone decides, so the copy is placed under its slot key even if no home exists
    // for it, with empty id and mark. Sets sharing the code are told apart by name, and the first
    // one listed is taken if no name matches.
    if (game == u"mtg"_s) {
        const auto it = setsByCode.constFind(_codeOf(slotKey));
        if (it == setsByCode.constEnd() || it->empty()) {
            return std::nullopt;
        }
        CollectorSet *chosen = it->front();
        for (CollectorSet *set : *it) {
            if (sameSetName(set->name, copy.setName)) {
                chosen = set;
                break;
            }
        }
        return std::pair {chosen, CollectorPlaced {copy, slotKey, {}, {}, true}};
    }
    const auto slot = bySlot.constFind(slotKey);
    std::vector<CollectorHome> candidates = _homesOf(slot == bySlot.constEnd() ? nullptr : &*slot);
    if (candidates.empty()) {
        return std::nullopt;
    }
    narrow(candidates, [&](const CollectorHome &h) { return sameSetName(h.set->name, copy.setName); });
    // Stays false when the copy has no tells or no candidate shares them. The copy is still
    // placed, but not marked as an exact match.
    bool exact = false;
    if (!copy.tells.isEmpty()) {
        exact = std::any_of(
            candidates.begin(), candidates.end(), [&](const CollectorHome &h) { return _tellsMatch(h, copy.tells); });
        if (exact) {
            narrow(candidates, [&](const CollectorHome &h) { return _tellsMatch(h, copy.tells); });
        }
    }
    if (!copy.name.isEmpty()) {
        const QString name = copy.name.trimmed().toLower();
        narrow(candidates, [&](const CollectorHome &h) { return h.cardName().trimmed().toLower() == name; });
    }
    const CollectorHome home = _pick(candidates, copy, slotKey);
    return std::pair {home.set, CollectorPlaced {copy, slotKey, home.id, home.mark, exact}};
}

// Made once and then handed to all callers, so a sliced fill and a full drain advance the same
// walk and no home is filed twice. Homes without a fill function get a sequence that ends at once.
std::shared_ptr<StepSequence> CollectorHomes::_filling()
{
    if (!_fillingSeq) {
        _fillingSeq = _fill ? _fill(*this) : std::make_shared<StepSequence>([] { return false; });
    }
    return _fillingSeq;
}

// --- the book ---

void CollectorGameBook::reserve(qsizetype rows)
{
    _slotIndex.reserve(rows);
    bySlot.reserve(size_t(rows));
}

void CollectorGameBook::add(const BinderEntry &row)
{
    // A row at 0 leaves no trace, not even its set code, so holdsAny does not count it.
    if (row.qty() <= 0) {
        return;
    }
    const CardResult &card = row.card();
    const QString code = card.set().toUpper();
    const QString slotKey = code + u'|' + collector_data::collectorCnKey(card.cn());
    OwnedCopy copy {
        card.id(), card.tells(), row.finish(), card.lang(), card.setName(), card.name(), card.mark(), row.qty()};
    // The index holds positions in bySlot. They stay valid because slots are appended and not
    // removed or moved.
    const auto it = _slotIndex.constFind(slotKey);
    if (it == _slotIndex.constEnd()) {
        _slotIndex.insert(slotKey, qsizetype(bySlot.size()));
        bySlot.push_back({slotKey, {std::move(copy)}});
    } else {
        bySlot[size_t(*it)].second.push_back(std::move(copy));
    }
    codes.insert(code);
}

// Makes the placement on first request and returns the same one for the same homes afterwards. It
// is held by unique_ptr, so its address stays put when the map grows, which the step function
// relies on.
CollectorPlacement &CollectorGameBook::_placement(const std::shared_ptr<CollectorHomes> &homes)
{
    auto &slot = _placements[homes->serial];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<CollectorPlacement>();
    // The placement owns the steps, so they refer back by plain pointer. They also use `this`, so
    // the game book has to outlive any run of them.
    CollectorPlacement *placement = slot.get();
    placement->homes = homes;
    struct Walk {
        bool filled = false;
        size_t slot = 0;
        size_t copy = 0;
        qint64 lastSet = 0;
        std::vector<CollectorPlaced> *lastList = nullptr;
    };
    auto walk = std::make_shared<Walk>();
    placement->steps = std::make_shared<StepSequence>([this, placement, walk]() {
        // The first step finishes whatever is left of the filling in one go. warmThrough fills in
        // slices beforehand, which keeps this step short.
        if (!walk->filled) {
            collector_data::_drain(*placement->homes->_filling());
            walk->filled = true;
        }
        while (walk->slot < bySlot.size()) {
            const auto &[slotKey, copies] = bySlot[walk->slot];
            if (walk->copy >= copies.size()) {
                ++walk->slot;
                walk->copy = 0;
                continue;
            }
            // The position moves on before the language test, so a skipped copy is not met again.
            const OwnedCopy &copy = copies[walk->copy++];
            // Only English copies count in Master Sets; a skipped copy is no step.
            if (!copy.lang.isEmpty() && copy.lang != u"en"_s) {
                continue;
            }
            if (auto placed = placement->homes->_place(copy, slotKey)) {
                // Copies of one slot mostly land in one set: the list found last is tried first.
                if (walk->lastSet != placed->first->serial || !walk->lastList) {
                    walk->lastSet = placed->first->serial;
                    // An insert into bySet may invalidate this pointer. The only insert of the
                    // walk is on this line, which also renews the pointer, so it holds until the
                    // set changes.
                    walk->lastList = &placement->bySet[walk->lastSet];
                }
                walk->lastList->push_back(std::move(placed->second));
            }
            return true;
        }
        return false;
    });
    return *placement;
}

CollectorBook::CollectorBook(EntriesOf entriesOf, BindersOf bindersOf)
    : _entriesOf(std::move(entriesOf))
    , _bindersOf(std::move(bindersOf))
{
}

// Returns the held book while it is asked for the same list object at the same stamp. After any
// change a new, empty book takes its place, and its games are read when first needed.
std::shared_ptr<CollectorBook> CollectorBook::of(const std::shared_ptr<const BinderList> &binders)
{
    HeldBook &held = heldBook();
    const qint64 stamp = Binder::globalStamp();
    if (held.book && binders && held.list.lock() == binders && held.stamp == stamp) {
        return held.book;
    }
    // The readers hold the list weakly too: once it is gone, a game not yet read comes out empty.
    std::weak_ptr<const BinderList> list = binders;
    auto book = std::make_shared<CollectorBook>(
        [list](const QString &game) {
            BinderRows rows;
            if (const auto binders = list.lock()) {
                for (const auto &binder : *binders) {
                    if (!binder || binder->game() != game) {
                        continue;
                    }
                    for (const auto &row : binder->entries()) {
                        if (row && row->game() == game) {
                            rows.push_back(row);
                        }
                    }
                }
            }
            return rows;
        },
        [list](const QString &game) {
            std::vector<std::shared_ptr<const Binder>> out;
            if (const auto binders = list.lock()) {
                for (const auto &binder : *binders) {
                    if (binder && binder->game() == game) {
                        out.push_back(binder);
                    }
                }
            }
            return out;
        });
    // Taken out before the slot is overwritten, since the assignment would otherwise free the old
    // book right here.
    std::shared_ptr<CollectorBook> old = std::move(held.book);
    held = {binders, stamp, book};
    // A book of a large collection takes tens of milliseconds to free (every copy and its placements):
    // when nothing else holds it, it goes on a pool thread. It holds no object of the UI thread.
    if (old && old.use_count() == 1) {
        QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    }
    return book;
}

void CollectorBook::resetForTest()
{
    heldBook() = {};
}

// Reads the whole game in one go if nobody has built its book yet. warmThrough builds it in
// slices, so a screen that comes after warming skips this cost.
CollectorGameBook &CollectorBook::_game(const QString &game)
{
    auto &slot = _games[game];
    if (!slot) {
        slot = std::make_shared<CollectorGameBook>();
        for (const auto &row : _entriesOf ? _entriesOf(game) : BinderRows()) {
            slot->add(*row);
        }
    }
    return *slot;
}

// Only looks: _placement would create an entry for homes not asked for so far. True means that
// every step has run, not just that a placement exists.
bool CollectorGameBook::placedThrough(const CollectorHomes &homes) const
{
    const auto it = _placements.find(homes.serial);
    return it != _placements.end() && it->second && it->second->steps && it->second->steps->done();
}

bool CollectorBook::placed(const QString &game, const std::shared_ptr<CollectorHomes> &homes) const
{
    const std::shared_ptr<CollectorGameBook> book = _games.value(game);
    return book && homes && book->placedThrough(*homes);
}

QCoro::Task<void> CollectorBook::warm(QString game, std::shared_ptr<CollectorGameIndex> index)
{
    // Without an index there are no homes, and just the game's book is built.
    QCoro::Task<void> warming = warmThrough(std::move(game), index ? index->homes : nullptr);
    co_await warming;
}

QCoro::Task<void> CollectorBook::warmThrough(QString game, std::shared_ptr<CollectorHomes> homes)
{
    // CollectorBook::of may replace this book during a turn; the reference keeps it alive until
    // the walk ends.
    const std::shared_ptr<CollectorBook> self = shared_from_this();
    // One slicer over the three walks: a turn is due by the time spent since the last, whichever walk
    // spent it. The first slice is short: the page that asked paints in the same turn.
    const auto slicer = std::make_shared<collector_data::TurnSlicer>(kStepsPerTurn, kFirstSliceMs);
    if (!_games.value(game)) {
        // Filled apart from _games and entered when complete, so a caller between two turns does
        // not find half a book.
        auto built = std::make_shared<CollectorGameBook>();
        QCoro::Task<void> filling = _fillSliced(game, built, slicer);
        co_await filling;
        // A book made meanwhile (a screen that could not wait) stays.
        if (!_games.value(game)) {
            _games.insert(game, built);
        }
    }
    if (!homes) {
        co_return;
    }
    // Homes are filled before placing starts, since a copy placed against half the homes could
    // miss its set or get the wrong one.
    QCoro::Task<void> filling = collector_data::_drainSliced(homes->_filling(), slicer);
    co_await filling;
    QCoro::Task<void> placing = collector_data::_drainSliced(_game(game)._placement(homes).steps, slicer);
    co_await placing;
}

QCoro::Task<void> CollectorBook::_fillSliced(
    QString game, std::shared_ptr<CollectorGameBook> built, std::shared_ptr<collector_data::TurnSlicer> slicer)
{
    const std::shared_ptr<CollectorBook> self = shared_from_this();
    if (!_bindersOf) {
        // Without access to the binders the rows are taken once as a list of their own, so edits
        // during a turn do not disturb the loop.
        const BinderRows rows = _entriesOf ? _entriesOf(game) : BinderRows();
        built->reserve(qsizetype(rows.size()));
        for (const auto &row : rows) {
            built->add(*row);
            if (slicer->step()) {
                QCoro::Task<void> turn = collector_data::yieldTurn();
                co_await turn;
            }
        }
        co_return;
    }
    const std::vector<std::shared_ptr<const Binder>> binders = _bindersOf(game);
    // An upper bound for the reserve only: it also counts rows at 0 and rows of other games.
    qsizetype total = 0;
    for (const auto &binder : binders)
        total += qsizetype(binder->entries().size());
    built->reserve(total);
    for (const auto &binder : binders) {
        // By position, read again after each turn: an edit meanwhile may have changed the binder's rows
        // (the book is then stale and replaced, but its walk must stay within them).
        for (size_t i = 0; i < binder->entries().size(); ++i) {
            // The reference to the row ends with this statement and is not carried over a turn, in
            // which the entries may move.
            if (const auto &row = binder->entries()[i]; row && row->game() == game)
                built->add(*row);
            // Skipped rows count as steps too, so a long run of them still yields.
            if (slicer->step()) {
                QCoro::Task<void> turn = collector_data::yieldTurn();
                co_await turn;
            }
        }
    }
}

// Asks the codes of the live copies and needs no placement. Copies in other languages count here,
// though they are not placed in a set.
bool CollectorBook::holdsAny(const QString &game, const QStringList &codes)
{
    const CollectorGameBook &book = _game(game);
    return std::any_of(
        codes.begin(), codes.end(), [&](const QString &code) { return book.codes.contains(code.toUpper()); });
}

// Finishes the placement at once if warming has not, so the answer is complete. The returned list
// belongs to the placement and lives as long as this book; null homes or a set without copies give
// the shared empty list.
const std::vector<CollectorPlaced> &CollectorBook::_placedIn(
    const std::shared_ptr<CollectorHomes> &homes, const CollectorSet &set)
{
    static const std::vector<CollectorPlaced> none;
    if (!homes) {
        return none;
    }
    CollectorPlacement &placement = _game(set.game)._placement(homes);
    collector_data::_drain(*placement.steps);
    // Looked up without inserting, as a new entry could invalidate lists handed out earlier.
    const auto it = placement.bySet.constFind(set.serial);
    return it == placement.bySet.constEnd() ? none : *it;
}

}  // namespace tandrel
