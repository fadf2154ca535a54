// Master Sets' orders, slot keys, Magic set releases, the model's prices and the index sources.
#include "app/market/collector/collector_data.h"
#include "app/market/collector/collector_book.h"
#include "app/market/collector/collector_index.h"

#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/model/profiles/game_profiles.h"
#include "app/platform/core/completion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Puts collector numbers, sets and games in order, derives set releases and prices, and builds and
// caches an index per game. A request for an index goes through _realIndex, which chooses a build
// and a stamp for the game's data, to _cachedBuild, which shares one running or finished build
// among callers with an equal stamp. The index sorts its sets and gives them common homes, while a
// set makes and sorts its cells at first use. The hooks, the Magic meta and the index cache are
// shared by all callers, and the default sources give nothing until the hooks are installed.
constexpr qint64 kUnlistedOrder = 1073741824;

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Splits the text into alternating runs of ASCII digits and of everything else, losing no
// character: "12a-3" gives "12", "a-", "3". Empty text gives no runs.
QStringList runsOf(const QString &text)
{
    static const QRegularExpression run(u"[0-9]+|[^0-9]+"_s);
    QStringList runs;
    auto it = run.globalMatch(text);
    while (it.hasNext()) {
        runs.append(it.next().captured(0));
    }
    return runs;
}

bool isDigitRun(const QString &run)
{
    // The first character is enough, since runsOf never mixes digits and other characters in one
    // run.
    return !run.isEmpty() && run.at(0) >= u'0' && run.at(0) <= u'9';
}

QString withoutLeadingZeros(const QString &run)
{
    qsizetype i = 0;
    // Stops before the last character, so "000" becomes "0" rather than an empty run.
    while (i < run.size() - 1 && run.at(i) == u'0') {
        ++i;
    }
    return run.mid(i);
}

}  // namespace

// Without an object under "meta" the result is empty, and release() then has just its built-in
// rules to go by. Keys are stored in lower case, as release() looks them up.
CollectorMtgMeta CollectorMtgMeta::fromJson(const nlohmann::ordered_json &decoded)
{
    CollectorMtgMeta meta;
    if (!decoded.is_object()) {
        return meta;
    }
    const auto it = decoded.find("meta");
    if (it == decoded.end() || !it->is_object()) {
        return meta;
    }
    const qint64 n = static_cast<qint64>(it->size());
    qint64 i = 0;
    for (const auto &[key, value] : it->items()) {
        // The year is the second element of an entry's array. Entries without a usable one are
        // skipped, so release() treats their codes as unlisted.
        const auto year = value.is_array() && value.size() >= 2
            ? json_number::integerOf<int>(value[1], json_number::Fraction::truncate)
            : std::nullopt;
        if (year) {
            const QString code = QString::fromStdString(key).toLower();
            meta._years.insert(code, *year);
            // The file's order is turned round, so that later entries sort first: of three entries
            // the first gets 3 and the last 1. This relies on the ordered JSON type keeping the
            // file's order.
            meta._orders.insert(code, n - i);
        }
        // Skipped entries count too, so an order reflects the position among all entries, with
        // gaps where a year was missing.
        ++i;
    }
    return meta;
}

// Tries the rules from the most to the least certain: the code as listed, the "wc" pattern, the
// code with leading letters taken off, then a few fixed years. A code none of them knows gets no
// year.
CollectorMtgMeta::Release CollectorMtgMeta::release(const QString &code) const
{
    QString c = code.toLower();
    if (const auto it = _years.constFind(c); it != _years.constEnd()) {
        // Orders are doubled to leave an odd place after each listed set. With a listed order of 5
        // the set gets 10, a code derived from it gets 11, and the next listed set 12.
        return {*it, 2 * _orders.value(c)};
    }
    static const QRegularExpression worldChamps(u"^wc(\\d\\d)$"_s);
    if (const auto m = worldChamps.match(c); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        // "wc97" gives 1997 and "wc04" gives 2004. Order 0 comes before the listed sets of the
        // same year, whose doubled orders start at 2.
        return {n <= 90 ? 2000 + n : 1900 + n, 0};
    }
    static const QString prefixes = u"tpasfmow"_s;
    // Takes off at most two leading letters and looks the rest up after each, so "ptabc" tries
    // "tabc", then "abc". A code of two characters is not cut further. Codes that are listed
    // themselves have returned above, even when they begin with one of these letters.
    for (int trims = 0; trims < 2 && c.size() >= 3 && prefixes.contains(c.at(0)); ++trims) {
        c = c.mid(1);
        if (const auto it = _years.constFind(c); it != _years.constEnd()) {
            return {*it, 2 * _orders.value(c) + 1};
        }
    }
    static const QHash<QString, int> fixed {{u"30a"_s, 2022}, {u"ced"_s, 1993}, {u"cei"_s, 1993}, {u"ptc"_s, 1996}};
    // Looks up the whole code again, because the loop may have shortened c: "ptc" has become "tc"
    // by now.
    if (const auto it = fixed.constFind(code.toLower()); it != fixed.constEnd()) {
        // The large order places these sets after the listed ones of the same year.
        return {*it, kUnlistedOrder};
    }
    return {std::nullopt, kUnlistedOrder};
}

namespace {

QString gAssetRootForTest;
// Empty until a read has succeeded; from then on _loadMtgMeta answers from it without touching the
// disk.
std::optional<CollectorMtgMeta> gMtgMeta;

// The asset beside the program, or in its parent folder (a build tree); the first that exists.
QString assetFile(const QString &relative)
{
    if (!gAssetRootForTest.isEmpty()) {
        return gAssetRootForTest + u'/' + relative;
    }
    const QString base = QCoreApplication::applicationDirPath();
    const QString beside = base + u'/' + relative;
    if (QFileInfo::exists(beside)) {
        return beside;
    }
    // Returned without a check that it exists; a missing file then shows as a failed read in
    // _loadMtgMeta.
    return base + u"/../"_s + relative;
}

}  // namespace

QCoro::Task<CollectorMtgMeta> CollectorSources::_loadMtgMeta()
{
    // Returned through a local copy: the task's promise moves from any lvalue it is handed, which
    // would empty the kept meta.
    if (gMtgMeta) {
        CollectorMtgMeta kept = *gMtgMeta;
        co_return kept;
    }
    const QString path = assetFile(u"assets/sets.json"_s);
    QCoro::Task<JsonRead> reading = readJsonFile(path);
    const JsonRead read = co_await reading;
    if (!read) {
        // A failed read is not kept, so the next call tries the file again.
        co_return CollectorMtgMeta();
    }
    // Another call may have finished its read while this one waited: the first kept meta stays.
    if (!gMtgMeta) {
        gMtgMeta = CollectorMtgMeta::fromJson(*read.value);
    }
    CollectorMtgMeta kept = *gMtgMeta;
    co_return kept;
}

void CollectorSources::setAssetRootForTest(const QString &folder)
{
    gAssetRootForTest = folder;
    // Drops the kept meta, which came from the former folder, so that the next load reads from the
    // new one.
    gMtgMeta.reset();
}

// --- collector-number and set orders, slot keys ---

CnKey::CnKey(QString t)
    : text(std::move(t))
    , runs(runsOf(text))
{
}

// Compares run by run, so that "2" comes before "10" and "12" before "12a". Returns 0 only for
// identical texts, which keeps the order total.
int CnKey::compareTo(const CnKey &other) const
{
    const QStringList &ra = runs;
    const QStringList &rb = other.runs;
    const qsizetype common = std::min(ra.size(), rb.size());
    for (qsizetype i = 0; i < common; ++i) {
        const bool da = isDigitRun(ra.at(i));
        const bool db = isDigitRun(rb.at(i));
        if (da && db) {
            const QString na = withoutLeadingZeros(ra.at(i));
            const QString nb = withoutLeadingZeros(rb.at(i));
            // Once leading zeros are gone, the longer digit run is the larger number, and equal
            // lengths compare as text. No run is converted to an integer, so a very long number
            // cannot overflow.
            if (na.size() != nb.size()) {
                return na.size() < nb.size() ? -1 : 1;
            }
            if (const int c = sign(QString::compare(na, nb)); c != 0) {
                return c;
            }
        } else if (da != db) {
            // At the same position a number comes before text: "5" sorts ahead of "A5".
            return da ? -1 : 1;
        } else if (const int c = sign(QString::compare(ra.at(i).toLower(), rb.at(i).toLower())); c != 0) {
            return c;
        }
    }
    if (ra.size() != rb.size()) {
        return ra.size() < rb.size() ? -1 : 1;
    }
    // Decides between texts whose runs all compared equal, such as "007" and "7" or "1a" and "1A",
    // by their plain characters.
    return sign(QString::compare(text, other.text));
}

namespace collector_data {

int compareCollectorNumbers(const QString &a, const QString &b)
{
    return CnKey(a).compareTo(CnKey(b));
}

// Sets with a year come before those without. Between two sets without a year the order field is
// passed over, and code and name decide; code and name also settle equal years and orders.
int compareCollectorSets(const CollectorSet &a, const CollectorSet &b)
{
    if (a.year && b.year) {
        if (*a.year != *b.year) {
            return *a.year < *b.year ? -1 : 1;
        }
        // A smaller order comes first within a year, which is the direction
        // CollectorMtgMeta::release numbers in.
        if (a.order != b.order) {
            return a.order < b.order ? -1 : 1;
        }
    } else if (a.year || b.year) {
        return a.year ? -1 : 1;
    }
    if (const int c = compareCollectorNumbers(a.code, b.code); c != 0) {
        return c;
    }
    return sign(QString::compare(a.name, b.name));
}

// Drops repeated games, then sorts by their position in kGameProfiles. Games without a profile
// share the rank after the last one and are sorted by id among themselves.
QStringList orderCollectorGames(const QStringList &games)
{
    QStringList unique;
    for (const QString &g : games) {
        if (!unique.contains(g)) {
            unique.append(g);
        }
    }
    const auto rank = [](const QString &g) {
        for (size_t i = 0; i < kGameProfiles.size(); ++i) {
            if (kGameProfiles[i].id == g) {
                return int(i);
            }
        }
        return int(kGameProfiles.size());
    };
    std::stable_sort(unique.begin(), unique.end(), [&](const QString &a, const QString &b) {
        const int ra = rank(a);
        const int rb = rank(b);
        return ra != rb ? ra < rb : QString::compare(a, b) < 0;
    });
    return unique;
}

// Leading zeros stay, so "007" and "7" are different slots even though their digit runs compare as
// equal numbers.
QString collectorCnKey(const QString &number)
{
    return number.trimmed().toUpper();
}

QString collectorSlotKey(const QString &code, const QString &number)
{
    // Code "abc" with number " 12a " gives "ABC|12A". Just the number is trimmed; the code is only
    // put in upper case.
    return code.toUpper() + u'|' + collectorCnKey(number);
}

QString _codeOf(const QString &slotKey)
{
    // Cuts at the first bar, so a bar inside the number does no harm. A key without a bar is
    // returned whole, as a code.
    const qsizetype bar = slotKey.indexOf(u'|');
    return bar < 0 ? slotKey : slotKey.left(bar);
}

QString toString(CollectorState value)
{
    switch (value) {
    case CollectorState::all:
        return u"CollectorState.all"_s;
    case CollectorState::some:
        return u"CollectorState.some"_s;
    case CollectorState::missing:
        return u"CollectorState.missing"_s;
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString toString(CollectorFilter value)
{
    switch (value) {
    case CollectorFilter::all:
        return u"CollectorFilter.all"_s;
    case CollectorFilter::have:
        return u"CollectorFilter.have"_s;
    case CollectorFilter::missing:
        return u"CollectorFilter.missing"_s;
    }
    return {};
}

QString toString(CollectorSort value)
{
    switch (value) {
    case CollectorSort::number:
        return u"CollectorSort.number"_s;
    case CollectorSort::price:
        return u"CollectorSort.price"_s;
    }
    return {};
}

QCoro::Task<void> yieldTurn()
{
    // Even a zero wait ends through a timer, so the caller is suspended until the event loop has
    // run.
    QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await pause;
}

TurnSlicer::TurnSlicer(qint64 steps, qint64 firstMs)
    : _steps(steps)
    , _sliceMs(firstMs)
{
    // The first slice's time runs from construction, not from the first step.
    _clock.start();
}

// Answers true when the caller should give up its turn, either because the step count is used up
// or because the slice has lasted too long. Every counter then starts afresh, so walks sharing a
// slicer also share what is left of a slice.
bool TurnSlicer::step(qint64 n)
{
    _count += n;
    // Counted apart from _count, since it goes back to zero at each clock reading while the slice
    // goes on. A single call with n of 256 or more reads the clock at once unless the step limit
    // is already reached.
    _unclocked += n;
    bool due = _count >= _steps;
    // The clock is read about every 256 steps: a step is a few microseconds.
    if (!due && _unclocked >= 256) {
        _unclocked = 0;
        due = _clock.elapsed() >= _sliceMs;
    }
    if (due) {
        // firstMs holds for the first slice only; each later one gets 8 ms.
        _sliceMs = 8;
        _count = 0;
        _unclocked = 0;
        _clock.restart();
    }
    return due;
}

}  // namespace collector_data

// --- units, cells, sets and the index ---

std::optional<double> CollectorUnit::priceUsd() const
{
    // A unit with a pack row is priced from that row alone; when this yields nothing, the Magic
    // lookup below is not tried.
    if (row) {
        return CollectorSources::rowPrice ? CollectorSources::rowPrice(game, *row, packKey) : std::nullopt;
    }
    if (game == u"mtg"_s && !id.isEmpty()) {
        const auto &priceFor = CardLookup::priceFor();
        if (!priceFor) {
            return std::nullopt;
        }
        const auto usd = card_lookup::sheetPriceForFinish(priceFor(id), finish);
        // A sheet price of zero counts as no price, so that it is not shown or compared as a real
        // one.
        return usd && *usd != 0.0 ? usd : std::nullopt;
    }
    return std::nullopt;
}

// The first unit's price stands for the cell, even when it has none and a later unit does.
std::optional<double> CollectorCell::priceUsd() const
{
    return units.empty() ? std::nullopt : units.front().priceUsd();
}

// Index of the dearest unit. Units without a price are passed over and ties keep the earlier one:
// prices of none, 2, 5 and 5 give index 2. With no prices, or no units, the answer is 0, so check
// for units before using it as an index.
qsizetype CollectorCell::topUnitIndex() const
{
    if (units.empty()) {
        return 0;
    }
    qsizetype best = 0;
    std::optional<double> bestPrice = units.front().priceUsd();
    for (qsizetype i = 1; i < qsizetype(units.size()); ++i) {
        const auto price = units[size_t(i)].priceUsd();
        if (!price) {
            continue;
        }
        if (!bestPrice || *price > *bestPrice) {
            best = i;
            bestPrice = price;
        }
    }
    return best;
}

// The unit's own picture is the fourth element of its pack row. When the unit is out of range, has
// no row, or that element is missing, empty or not a string, the cell's picture is used.
std::optional<QString> CollectorCell::imageOfUnit(qsizetype unit) const
{
    if (unit >= 0 && unit < qsizetype(units.size())) {
        const auto &row = units[size_t(unit)].row;
        if (row && row->is_array() && row->size() >= 4) {
            const auto &item = (*row)[3];
            if (item.is_string() && !item.get_ref<const std::string &>().empty()) {
                return QString::fromStdString(item.get<std::string>());
            }
        }
    }
    return image;
}

// Groups units showing the same picture, in first-seen order: pictures A, B, A give {0, 2} and
// {1}. Units that fall back to the cell's picture share a group, also when the cell has none.
std::vector<std::vector<qsizetype>> CollectorCell::versions() const
{
    std::vector<std::vector<qsizetype>> groups;
    std::vector<std::optional<QString>> pictures;
    for (qsizetype i = 0; i < qsizetype(units.size()); ++i) {
        std::optional<QString> picture = imageOfUnit(i);
        const auto found = std::find(pictures.begin(), pictures.end(), picture);
        if (found == pictures.end()) {
            pictures.push_back(std::move(picture));
            groups.push_back({i});
        } else {
            groups[size_t(found - pictures.begin())].push_back(i);
        }
    }
    return groups;
}

std::vector<qsizetype> CollectorCell::versionOf(qsizetype unit) const
{
    // The groups are worked out anew for this call, so the matching one can be moved out. A unit
    // outside the cell is in no group and gives an empty list.
    for (std::vector<qsizetype> &group : versions()) {
        if (std::find(group.begin(), group.end(), unit) != group.end()) {
            return std::move(group);
        }
    }
    return {};
}

namespace {
// Serials only go up, so a placement filed by set serial cannot be taken for that of a later set,
// as could happen with a reused address.
qint64 gNextSetSerial = 1;
}  // namespace

CollectorSet::CollectorSet(Init init)
    : game(std::move(init.game))
    , key(std::move(init.key))
    , name(std::move(init.name))
    , year(init.year)
    , order(init.order)
    , code(std::move(init.code))
    , codes(std::move(init.codes))
    , total(init.total)
    , serial(gNextSetSerial++)
    , _cellsOf(std::move(init.cellsOf))
{
}

// Builds the cells at the first call and keeps them, so the builder runs once and later calls
// return the same vector. A set without a builder has no cells.
const std::vector<CollectorCell> &CollectorSet::cells()
{
    if (_cells) {
        return *_cells;
    }
    std::vector<CollectorCell> built = _cellsOf ? _cellsOf() : std::vector<CollectorCell>();
    // One key per cell; equal numbers keep the builder's order.
    std::vector<CnKey> keys;
    keys.reserve(built.size());
    for (const CollectorCell &cell : built) {
        keys.emplace_back(cell.number);
    }
    // Sorts indexes rather than cells, so that keys and cells stay matched and each number is
    // split into runs once instead of at every comparison.
    std::vector<size_t> order(built.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].compareTo(keys[b]) < 0; });
    std::vector<CollectorCell> sorted;
    sorted.reserve(built.size());
    for (const size_t i : order) {
        // Every index occurs once in the order, so no cell is moved from twice.
        sorted.push_back(std::move(built[i]));
    }
    _cells = std::move(sorted);
    return *_cells;
}

// Prefers the homes of the set's index while they are alive. A set outside an index, or one that
// outlived it, makes homes of its own and keeps them.
std::shared_ptr<CollectorHomes> CollectorSet::_where()
{
    if (auto homes = _homes.lock()) {
        return homes;
    }
    if (!_ownHomes) {
        _ownHomes = CollectorHomes::_ofOwnCells(*this);
    }
    return _ownHomes;
}

CollectorGameIndex::CollectorGameIndex(
    QString g, std::vector<std::shared_ptr<CollectorSet>> s, std::shared_ptr<CollectorHomes> h)
    : game(std::move(g))
    , sets([&] {
        // Sorted before the homes are made, because _ofCells below receives the sets in this
        // order.
        std::vector<std::shared_ptr<CollectorSet>> sorted = std::move(s);
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const auto &a, const auto &b) { return collector_data::compareCollectorSets(*a, *b) < 0; });
        return sorted;
    }())
    , homes(h ? std::move(h) : CollectorHomes::_ofCells(game, sets))
{
    for (const auto &set : sets) {
        set->_setHomes(homes);
    }
}

// --- the sources ---

namespace {

// The flag tells installed hooks from the empty ones the state starts with, whose functions cannot
// be called.
struct HooksState {
    CollectorHooks hooks;
    bool installed = false;
};

HooksState &hooksState()
{
    static HooksState state;
    return state;
}

// One game's latest build. The serial lets a waiter find out, after its wait, whether the entry is
// still the build it waited for.
struct Cached {
    CollectorSources::Stamp stamp;
    Completion<std::shared_ptr<CollectorGameIndex>> future;
    qint64 serial = 0;
};

QHash<QString, Cached> &indexCache()
{
    static QHash<QString, Cached> cache;
    return cache;
}

qint64 gNextBuildSerial = 1;

// Object stamps match only while both refer to the same living object; one whose object is gone
// matches nothing, not even itself. An object stamp never equals a value stamp, and value stamps
// compare by number.
bool sameStamp(const CollectorSources::Stamp &a, const CollectorSources::Stamp &b)
{
    if (a.isObject || b.isObject) {
        const auto oa = a.object.lock();
        return a.isObject && b.isObject && oa && oa == b.object.lock();
    }
    return a.value == b.value;
}

}  // namespace

std::function<QCoro::Task<QStringList>()> CollectorSources::games = &CollectorSources::_realGames;
std::function<QCoro::Task<CollectorIndexResult>(QString game)> CollectorSources::index = &CollectorSources::_realIndex;
std::function<std::optional<double>(const QString &, const nlohmann::ordered_json &, const QString &)>
    CollectorSources::rowPrice = &CollectorSources::_liveRowPrice;

void CollectorSources::installHooks(CollectorHooks h)
{
    // Gathers all missing names first, so that the exception lists them together. It is thrown
    // before the state is assigned, and hooks installed earlier stay in force.
    QStringList missing;
    const auto need = [&](bool set, const char *name) {
        if (!set) {
            missing.append(QString::fromLatin1(name));
        }
    };
    need(bool(h.ensureInstalled), "ensureInstalled");
    need(bool(h.packInstalled), "packInstalled");
    need(bool(h.cardMapOf), "cardMapOf");
    need(bool(h.cluesOf), "cluesOf");
    need(bool(h.livePackRowPriceUsd), "livePackRowPriceUsd");
    need(bool(h.collectsMagicOnDisk), "collectsMagicOnDisk");
    need(bool(h.binders), "binders");
    need(bool(h.magicCheck), "magicCheck");
    need(bool(h.printingsEnsure), "printingsEnsure");
    need(bool(h.printingsGeneration), "printingsGeneration");
    need(bool(h.printingsNames), "printingsNames");
    need(bool(h.printingsForName), "printingsForName");
    need(bool(h.finishResidualGroups), "finishResidualGroups");
    need(bool(h.keyFamilyLabels), "keyFamilyLabels");
    need(bool(h.keyFamilyTells), "keyFamilyTells");
    if (!missing.isEmpty()) {
        throw std::invalid_argument("master sets: hooks missing: " + missing.join(u", "_s).toStdString());
    }
    hooksState() = {std::move(h), true};
}

const CollectorHooks &CollectorSources::hooks()
{
    return hooksState().hooks;
}

namespace {
const QString kNoHooks = u"master sets: the card-data hooks are not installed"_s;
}  // namespace

QCoro::Task<QStringList> CollectorSources::_realGames()
{
    if (!hooksState().installed) {
        Diag::log(kNoHooks);
        co_return QStringList();
    }
    // A copy, since the shared hooks may be replaced while this coroutine waits. _realIndex does
    // the same.
    const CollectorHooks h = hooks();
    QCoro::Task<void> loading = h.ensureInstalled();
    co_await loading;
    bool anyMagicBinder = false;
    if (const auto list = h.binders()) {
        anyMagicBinder = std::any_of(
            list->begin(), list->end(), [](const auto &binder) { return binder && binder->game() == u"mtg"_s; });
    }
    QCoro::Task<bool> asking = h.collectsMagicOnDisk(anyMagicBinder);
    const bool magic = co_await asking;
    QStringList games;
    if (magic) {
        games.append(u"mtg"_s);
    }
    for (const GameProfile &profile : kGameProfiles) {
        const QString game = profile.id.toString();
        // Magic is decided by the disk question above and not by an installed pack, so its profile
        // is skipped here.
        if (game != u"mtg"_s && h.packInstalled(game)) {
            games.append(game);
        }
    }
    co_return collector_data::orderCollectorGames(games);
}

QCoro::Task<CollectorIndexResult> CollectorSources::_realIndex(QString game)
{
    if (!hooksState().installed) {
        Diag::log(kNoHooks);
        co_return CollectorIndexResult {nullptr, kNoHooks};
    }
    const CollectorHooks h = hooks();
    if (game == u"mtg"_s) {
        QCoro::Task<bool> checking = h.magicCheck();
        const bool onDisk = co_await checking;
        if (!onDisk) {
            co_return CollectorIndexResult {nullptr, collector_data::kMagicNotDownloaded};
        }
        QCoro::Task<void> ensuring = h.printingsEnsure();
        co_await ensuring;
        // Read after the ensuring has finished, so that a change of generation made by it is
        // already in the stamp.
        const qint64 generation = h.printingsGeneration();
        Build build = [h]() -> QCoro::Task<std::shared_ptr<CollectorGameIndex>> {
            return collector_index::buildMtgIndexFromSources(h);
        };
        const Stamp stamp {generation, {}, false};
        QCoro::Task<CollectorIndexResult> cached = _cachedBuild(game, stamp, std::move(build));
        CollectorIndexResult result = co_await cached;
        co_return result;
    }
    std::shared_ptr<const JsonMap> cards = h.cardMapOf(game);
    if (!cards) {
        co_return CollectorIndexResult {nullptr, game + u" is not installed"_s};
    }
    CollectorClues clues = h.cluesOf(game);
    // Holds the card map itself, so the map outlives this call for as long as the build needs it.
    Build build = [game, cards, clues]() -> QCoro::Task<std::shared_ptr<CollectorGameIndex>> {
        return collector_index::buildPackIndex(game, cards, clues, clues.years);
    };
    // The map object is the stamp: when the hook returns another map for the game, the cached
    // index no longer matches and a new one is built.
    const Stamp stamp {0, cards, true};
    QCoro::Task<CollectorIndexResult> cached = _cachedBuild(game, stamp, std::move(build));
    CollectorIndexResult result = co_await cached;
    co_return result;
}

std::optional<double> CollectorSources::_liveRowPrice(
    const QString &game, const nlohmann::ordered_json &row, const QString &packKey)
{
    const auto &h = hooksState();
    return h.installed ? h.hooks.livePackRowPriceUsd(game, row, packKey) : std::nullopt;
}

// Callers with an equal stamp join the build in the cache, whether it is still running or done. A
// different stamp starts a new build and replaces the entry, while those waiting for the old one
// still get its result.
QCoro::Task<CollectorIndexResult> CollectorSources::_cachedBuild(QString game, Stamp stamp, Build build)
{
    auto &cache = indexCache();
    Completion<std::shared_ptr<CollectorGameIndex>> future;
    qint64 serial = 0;
    // A failed build whose waiters all went away is not reused either.
    if (const auto it = cache.constFind(game);
        it != cache.constEnd() && sameStamp(it->stamp, stamp) && !it->future.failed()) {
        // Copied out of the cache, because the entry may be replaced or removed during the wait
        // below.
        future = it->future;
        serial = it->serial;
    } else {
        serial = gNextBuildSerial++;
        future = share<std::shared_ptr<CollectorGameIndex>>(std::move(build));
        // Entered before the wait, so that a call arriving while the build runs joins it instead
        // of starting a second one.
        cache.insert(game, Cached {stamp, future, serial});
    }
    co_await future.settled();
    if (future.failed()) {
        // The entry goes, unless a newer build took its place meanwhile.
        if (const auto it = cache.constFind(game); it != cache.constEnd() && it->serial == serial) {
            Diag::log(u"master sets: "_s + game + u" index build failed: "_s + future.errorText());
            cache.remove(game);
        }
        co_return CollectorIndexResult {nullptr, future.errorText()};
    }
    co_return CollectorIndexResult {future.value(), {}};
}

// Also puts back the default games, index and rowPrice functions, which a test may have replaced.
// The kept Magic meta is not touched; setAssetRootForTest clears that.
void CollectorSources::resetForTest()
{
    hooksState() = {};
    indexCache().clear();
    games = &CollectorSources::_realGames;
    index = &CollectorSources::_realIndex;
    rowPrice = &CollectorSources::_liveRowPrice;
    CollectorBook::resetForTest();
}

}  // namespace tandrel
