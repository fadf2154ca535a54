/*
 * Carries facts and updates between the scanner page and the scan engine, and keeps the table of
 * Magic name families. The bridge registers one listener for its lifetime; each update is
 * dispatched by its type to page state, to an optional hook, or to both. In the other direction
 * the page's facts are gathered into a single call. The family table is a packed snapshot with
 * changed families laid over it, built either at once or on a worker, and a generation number
 * decides which of several builds may store its result.
 */
#include "app/scan_screen/page/engine_bridge.h"

#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/diag/diag.h"

#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

bool touchesTitleIndex(const QStringList &changedKeys)
{
    static const QSet<QString> titleSets {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"4ed"_s, u"5ed"_s, u"arn"_s,
        u"atq"_s, u"leg"_s, u"drk"_s, u"fem"_s, u"ice"_s, u"chr"_s, u"hml"_s, u"all"_s, u"mir"_s, u"vis"_s, u"wth"_s,
        u"tmp"_s, u"sth"_s, u"por"_s, u"p02"_s, u"ced"_s, u"cei"_s, u"sum"_s, u"30a"_s, u"fbb"_s, u"4bb"_s, u"ren"_s,
        u"rin"_s};
    for (const QString &key : changedKeys) {
        const qsizetype slash = key.indexOf(u'/');
        // A key without a slash gives -1 and one that starts with a slash gives 0; neither has a
        // set code. The code is compared as written: "lea/12" matches through "lea", while
        // "LEA/12" does not.
        if (slash >= 1 && titleSets.contains(key.left(slash)))
            return true;
    }
    return false;
}

namespace {

// The card name of a family member: a list of more than one item whose second item is a text.
std::optional<QString> familyNameOf(const ordered_json &value)
{
    // A null value, which callers pass for a key that had no row, is not an array and so belongs
    // to no family.
    if (!value.is_array() || value.size() < 2 || !value[1].is_string())
        return std::nullopt;
    return QString::fromStdString(value[1].get<std::string>());
}

// Grouped through a hash: the ordered JSON object looks its keys up one by one, which over a whole
// index of distinct names takes quadratic time.
class FamilyGrouping final {
public:
    void add(const QString &key, const ordered_json &value)
    {
        const std::optional<QString> name = familyNameOf(value);
        if (!name)
            return;
        // _slot holds positions rather than pointers, because _families may reallocate as it
        // grows. Rows a, b, c named X, Y, X give X slot 0 with [a, c] and Y slot 1 with [b]: names
        // in order of first sight, keys in order of the walk.
        auto found = _slot.constFind(*name);
        if (found == _slot.constEnd()) {
            found = _slot.insert(*name, _families.size());
            _families.emplace_back(*name, ordered_json::array());
        }
        _families[*found].second.push_back(key.toStdString());
    }
    PackedJsonMap pack() const { return PackedJsonMap::fromEntries(_families); }

private:
    std::vector<std::pair<QString, ordered_json>> _families;
    QHash<QString, size_t> _slot;
};

PackedJsonMap familiesOfBase(const PackedCards &base)
{
    FamilyGrouping grouping;
    const PackedJsonMap &cards = base.cards();
    for (qsizetype i = 0; i < cards.length(); ++i)
        grouping.add(cards.keyAt(i), cards.valueAt(i));
    return grouping.pack();
}

// The keys of one name's family in `index`, in the order a whole walk gives them, without decoding
// every row: a base row is decoded only when its text holds the name's bytes, or an escape (which
// could spell the name otherwise).
QStringList familyOfOneName(const PackedOverlayMap &index, const QString &name)
{
    const auto named = [&name](const ordered_json &value) {
        const std::optional<QString> family = familyNameOf(value);
        return family && *family == name;
    };
    const QByteArray needle = name.toUtf8();
    const std::boyer_moore_horspool_searcher search(needle.cbegin(), needle.cend());
    const PackedWritableMap &layer = index.layer();
    QSet<QByteArray> layered;
    // The layer's keys are kept as UTF-8 so that base keys can be checked against them as raw
    // bytes, without making a QString for each row.
    layer.forEach([&layered](const QString &key, const ordered_json &) { layered.insert(key.toUtf8()); });
    const PackedJsonMap &cards = index.base().cards();
    QStringList keys;
    for (qsizetype i = 0; i < cards.length(); ++i) {
        if (!layered.isEmpty()) {
            const QByteArrayView keyBytes = cards.keyBytesAt(i);
            // fromRawData wraps the key's bytes without copying them; the wrapper is used for this
            // one lookup only.
            if (layered.contains(QByteArray::fromRawData(keyBytes.data(), keyBytes.size()))) {
                const QString key = cards.keyAt(i);
                // A base row that the layer overrides is judged by its layer value but keeps its
                // place in the base order. It is skipped afterwards even when the name differs,
                // since its old base value no longer counts.
                if (named(layer[key]))
                    keys.append(key);
                continue;
            }
        }
        const QByteArrayView text = cards.valueBytesAt(i);
        const char *const end = text.data() + text.size();
        // A name with a double quote shows why the backslash matters: JSON stores the quote as \",
        // so the plain bytes are not found, yet the row may still match and has to be decoded.
        if (std::search(text.data(), end, search) == end
            && std::memchr(text.data(), '\\', static_cast<size_t>(text.size())) == nullptr)
            continue;
        // Finding the bytes is only a hint: a search for "Ice" also hits a row named "Ice Storm",
        // so the decoded name decides.
        if (named(cards.valueAt(i)))
            keys.append(cards.keyAt(i));
    }
    // Keys that exist only in the layer come last; those that override a base row were settled in
    // the loop above.
    layer.forEach([&](const QString &key, const ordered_json &value) {
        if (!index.base().containsKey(key) && named(value))
            keys.append(key);
    });
    return keys;
}

}  // namespace

void MtgFamilies::warm(const std::shared_ptr<const JsonMap> &index)
{
    // The map is recognised by its address and length alone. A value replaced in place keeps both,
    // so such a change has to come in through applyDelta.
    if (!index || (index.get() == _built && index->length() == _length))
        return;
    FamilyGrouping grouping;
    index->forEach([&grouping](const QString &key, const ordered_json &value) { grouping.add(key, value); });
    _table = grouping.pack();
    _changed.clear();
    _built = index.get();
    _length = index->length();
    _building = false;
    _buildingFor = nullptr;
    // Raising the generation makes a worker build that is still running throw its table away when
    // it returns, which is why the building marks can be cleared here.
    ++_generation;
}

QCoro::Task<void> MtgFamilies::warmOffThread(std::shared_ptr<const PackedOverlayMap> index)
{
    if (!index)
        co_return;
    // Kept in the coroutine to be compared after the wait. `index` is held by value for the same
    // stretch, so the map stays alive until its layer has been read.
    const quint64 generation = ++_generation;
    _building = true;
    _buildingFor = index.get();
    // The base is read-only packed data, safe to walk from a worker; the layer above it is the UI
    // thread's and is taken in afterwards.
    QFuture<PackedJsonMap> work = QtConcurrent::run([base = index->base()] { return familiesOfBase(base); });
    PackedJsonMap table = co_await work;
    // A newer warm or build has taken over the table and the building marks, so nothing may be
    // written here.
    if (generation != _generation)
        co_return;
    _table = std::move(table);
    _changed.clear();
    const PackedCards &base = index->base();
    // Replays the layer over the finished base table. A base row named A that the layer renames to
    // B leaves family A and joins B; a key the base lacks starts from null and only joins.
    index->layer().forEach([this, &base](const QString &key, const ordered_json &value) {
        _move(key, base.containsKey(key) ? base[key] : ordered_json(), value);
    });
    _built = index.get();
    _length = index->length();
    _building = false;
    _buildingFor = nullptr;
}

void MtgFamilies::applyDelta(
    const QStringList &keys, const std::vector<ordered_json> &before, const std::shared_ptr<const JsonMap> &index)
{
    if (!index || _building || index.get() != _built)
        return;
    // When `before` is shorter than `keys`, the remaining old values count as null: those keys
    // join their new family without leaving an old one.
    for (qsizetype i = 0; i < keys.size(); ++i)
        _move(keys[i], size_t(i) < before.size() ? before[size_t(i)] : ordered_json(), (*index)[keys[i]]);
    // Keeps the next warm() from rebuilding: after two new keys on a map of 100 rows both lengths
    // are 102, and the table is taken as current.
    _length = index->length();
}

QStringList MtgFamilies::_listOf(const QString &name) const
{
    // A changed family replaces its packed list completely. An empty list here means that the last
    // key has left, so it must not fall back to the table.
    if (const auto changed = _changed.constFind(name); changed != _changed.constEnd())
        return *changed;
    QStringList keys;
    const ordered_json found = _table[name];
    if (found.is_array())
        for (const auto &key : found)
            if (key.is_string())
                keys.append(QString::fromStdString(key.get<std::string>()));
    return keys;
}

void MtgFamilies::_move(const QString &key, const ordered_json &before, const ordered_json &after)
{
    const std::optional<QString> from = familyNameOf(before);
    const std::optional<QString> to = familyNameOf(after);
    // Covers a row whose name stayed the same as well as one that has no name before or after.
    if (from == to)
        return;
    if (from) {
        QStringList keys = _listOf(*from);
        keys.removeAll(key);
        _changed.insert(*from, keys);
    }
    if (to) {
        QStringList keys = _listOf(*to);
        // The key may already be listed, so it is added only once. A new key goes to the end,
        // wherever a fresh walk would have put it.
        if (!keys.contains(key))
            keys.append(key);
        _changed.insert(*to, keys);
    }
}

QStringList MtgFamilies::keysFor(const QString &name, const std::shared_ptr<const JsonMap> &index)
{
    // An index of another type, or one the worker is not building, falls through to warm(). If
    // that has to build, the running worker's result is dropped.
    if (_building && index && index.get() == _buildingFor)
        if (const auto *packed = dynamic_cast<const PackedOverlayMap *>(index.get()))
            return familyOfOneName(*packed, name);
    warm(index);
    return _listOf(name);
}

EngineBridge::EngineBridge(ScanEngine &engine, ScannerPageState &state)
    : _engine(engine)
    , _state(state)
{
    _listener = _engine.events().listen([this](const ScanUpdate &update) { _applyUpdate(update); });
}

EngineBridge::~EngineBridge()
{
    // The listener captured `this`, so it must be gone before the bridge is.
    _engine.events().unlisten(_listener);
}

void EngineBridge::_syncCore(const CameraFacts &camera)
{
    SyncFactsArgs facts;
    facts.answered = _state.pickState.answers;
    facts.cooldowns = _state.pickState.cooldowns.view();
    facts.gapMs = camera.gapMs;
    // These three do not depend on the camera facts passed in; only the gap, zoom and rotation do.
    facts.cameraUp = false;
    facts.lensKnown = false;
    facts.aspect = 0.5625;
    facts.zoom = camera.zoom;
    facts.rotation = camera.rotation;
    facts.sheetBlocked = _state.pickState.open;
    // Worked out anew on each call, so a top row edited between two frames reaches the engine with
    // the next one.
    facts.top = TopCard::of(_state.sessionRows);
    _engine.syncFacts(facts);
}

namespace {
template <class F, class... A> void call(const F &f, A &&...args)
{
    // Calling an empty std::function throws, so an unset hook is passed over here.
    if (f)
        f(std::forward<A>(args)...);
}
}  // namespace

void EngineBridge::_applyUpdate(const ScanUpdate &update)
{
    // A mounted hook, when set, decides alone; the page state is asked only without one.
    if (hooks.mounted ? !hooks.mounted() : !_state.mounted())
        return;
    // The branch is picked at compile time from the update's type. There is no final else, so a
    // type without a branch is dropped without notice.
    std::visit(
        [this](const auto &u) {
            using U = std::decay_t<decltype(u)>;
            if constexpr (std::is_same_v<U, ReadSnapshotCleared>) {
                _clearReadSnapshot(true);
            } else if constexpr (std::is_same_v<U, RefocusRequest>) {
                call(hooks.refocus);
            } else if constexpr (std::is_same_v<U, AimRepaint>) {
                _rebuild();
                if (u.narrowed) {
                    _state.coachText.clear();
                    _state.coachKind = CoachKind::idle;
                    call(hooks.clearCoach);
                }
            } else if constexpr (std::is_same_v<U, EvidenceLocked>) {
                call(hooks.tick);
            } else if constexpr (std::is_same_v<U, LangPackNudge>) {
                call(hooks.langPackNudge, u.lang);
            } else if constexpr (std::is_same_v<U, ZoomRequest>) {
                call(hooks.zoomRequest, u);
            } else if constexpr (std::is_same_v<U, JpPackNudge>) {
                call(hooks.jpPackNudge, u.game);
            } else if constexpr (std::is_same_v<U, ActionCoachShown>) {
                call(hooks.actionCoach, u);
            } else if constexpr (std::is_same_v<U, EvidenceChanged>) {
                _rebuild();
            } else if constexpr (std::is_same_v<U, CoachLine>) {
                _state.coachText = u.text;
                _state.coachKind = u.kind;
                call(hooks.coachLine, u);
            } else if constexpr (std::is_same_v<U, ReadStatus>) {
                // Both texts are stored before the rebuild, so the redraw already shows the new
                // status.
                readText = u.raw;
                _state.status = u.text();
                _rebuild();
            }
        },
        update);
}

void EngineBridge::_rebuild()
{
    // The hook replaces the page state's rebuild rather than adding to it; with neither set,
    // nothing happens.
    if (hooks.rebuild)
        hooks.rebuild();
    else if (_state.onRebuild)
        _state.onRebuild();
}

void loadStampData(ScanEngine &engine, StampMode mode, const QString &assetsDir)
{
    if (mode == StampMode::off)
        return;
    QFile file(assetsDir + u"/stamps/stamp_templates.json"_s);
    QString error;
    std::optional<StampData> data;
    if (!file.open(QIODevice::ReadOnly))
        error = file.fileName() + u": "_s + file.errorString();
    else
        data = StampData::parse(QString::fromUtf8(file.readAll()), &error);
    if (!data) {
        // Templates set by an earlier load are removed as well, so a failed load does not leave
        // the engine matching with old ones.
        engine.setStampData(std::nullopt);
        Diag::log(stamp_match::stampSettingsLine(mode, nullptr) + u" -- templates refused: "_s + error);
        return;
    }
    engine.setStampData(*data);
    Diag::log(stamp_match::stampSettingsLine(mode, &*data));
}

void EngineBridge::_loadStampData(StampMode mode, const QString &assetsDir)
{
    loadStampData(_engine, mode, assetsDir);
}

void EngineBridge::_clearReadSnapshot(bool clearCommitted)
{
    snapshot.reset();
    readText.clear();
    _engine.clearGundamKeep();
    // By default the committed read survives. When it goes, the page's flag snapshot made for that
    // commit goes with it.
    if (clearCommitted) {
        committedSnapshot.reset();
        _state.committedFlagSnapshot.reset();
    }
}

}  // namespace tandrel
