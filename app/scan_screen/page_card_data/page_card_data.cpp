// The scanner page's card data: the shipped Magic index through its mapped cache, the set list, the
// card-data updates with their banner, the gate that asks the user to wait, and the language and
// Japanese pack offers.
#include "app/scan_screen/page_card_data/page_card_data.h"

#include "app/camera/capture/source_timers.h"
#include "app/diag/diag.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/json_file.h"
#include "app/model/json/packed_json_map.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/magic/magic_index_cache.h"
#include "app/packs/magic/printings_index.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/packs/updates/updates.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/card_data.h"
#include "app/scan_screen/page/engine_bridge.h"
#include "app/scan_screen/page/game_switch.h"
#include "app/scan_screen/session/refresh_copy.h"

#include <QFile>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

// Throws std::invalid_argument when a host hook is empty, so the rest of the class calls the host
// hooks without testing them. The hooks in `_gameData` are different: they are optional and tested
// before use.
PageCardData::PageCardData(ScanEngine &engine, GameDataHooks &gameData, Clock &clock, Host host)
    : _engine(engine)
    , _gameData(gameData)
    , _clock(clock)
    , _host(std::move(host))
{
    // Every hook is filled by the page that owns the card data; a missing one is a wiring fault.
    const Host &h = _host;
    // Tested on the member because the parameter has already been moved from.
    if (!h.dataDir || !h.mounted || !h.rebuild || !h.log || !h.timers || !h.afterFrame || !h.frameGate || !h.setStatus
        || !h.installGamePack)
        throw std::invalid_argument(
            "page card data: a host hook is missing (every member of PageCardData::Host is needed)");
}

PageCardData::~PageCardData() = default;

namespace {

// The result a worker hands back: `cards` is set on success, otherwise it is empty and `error`
// says why.
struct Packed {
    std::optional<PackedCards> cards;
    QString error;
};

// The asset's cards packed in a worker; the pack form ({"rows": ...}) and the bare map both do.
Packed packIndexText(const QByteArray &bytes)
{
    // Failures become an error string here, so a bad asset reaches loadIndex as an empty `cards`
    // and not as an exception out of the worker.
    try {
        // The shared decoder: the library's own looks every member up in the list before adding it,
        // which over 100k cards is quadratic.
        JsonRead read = decodeJsonShared(bytes);
        if (!read) {
            return {std::nullopt, read.error};
        }
        ordered_json parsed = std::move(*read.value);
        // With {"rows": {"a": {}, "b": {}}} the two inner entries become the cards. If "rows" is
        // missing or is not an object, the outer object itself is taken as the map of cards.
        if (parsed.is_object() && parsed.contains("rows") && parsed.at("rows").is_object()) {
            // Moved out, not copied: a copy of 100k rows and the free of the tree it came from take
            // about as long as the decode.
            ordered_json rows = std::move(parsed.at("rows"));
            // The rows are held in a local first, so overwriting `parsed` only frees the outer
            // tree they were taken from.
            parsed = std::move(rows);
        }
        // Catches a top-level array, string or number, which decodes without error but has no card
        // keys.
        if (!parsed.is_object()) {
            return {std::nullopt, u"not an object of cards"_s};
        }
        return {PackedCards(PackedJsonMap::fromMap(parsed)), QString()};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

// Returns false and fills `error` with the path and the reason when the file can't be opened;
// `bytes` is then left as it was. An empty file counts as read, and it is the decoding that
// rejects it.
bool readAll(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + u": "_s + file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// Copies a delta's members into key and row pairs in the order the object holds them. Anything but
// an object gives an empty list, which _adoptDelta takes as nothing to do.
std::vector<JsonMap::Entry> entriesOf(const ordered_json &delta)
{
    std::vector<JsonMap::Entry> rows;
    if (!delta.is_object()) {
        return rows;
    }
    rows.reserve(delta.size());
    for (const auto &[key, row] : delta.items()) {
        rows.emplace_back(QString::fromStdString(key), row);
    }
    return rows;
}

}  // namespace

// Loads cards from the mapped cache, or failing that from the JSON in memory, hands them to the
// engine, then loads the sets. Cards and sets fail independently: each failure is logged and makes
// the result false, but a failed index doesn't stop the sets from loading.
QCoro::Task<bool> PageCardData::loadIndex(QString assetsDir)
{
    // The page can be destroyed while a coroutine is suspended. This weak pointer lives in the
    // coroutine's own frame, so it can still be tested after each co_await, before any member is
    // touched. The other coroutines and timers here follow the same rule.
    const std::weak_ptr<int> alive = _alive;
    bool ok = true;
    const QString source = assetsDir + u"/index.json"_s;
    const QString setsFile = assetsDir + u"/sets.json"_s;

    // The mapped copy of the shipped index, built in a worker the first time.
    std::optional<magic_name_indexes::MagicIndexTables> tables;
    QString mapError;
    if (_host.dataDir().isEmpty()) {
        mapError = u"no data folder"_s;
    } else {
        // Captures the path by value and nothing of the page. A file that can't be opened gives an
        // empty string here; the later read of the same file is what reports it.
        const auto loadSets = [setsFile] {
            QFile file(setsFile);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        // The error callback writes to a local by reference. That holds because the local sits in
        // this coroutine's frame, which stays in place while the mapping is awaited.
        auto mapping = magic_index_cache::mappedMagicPack(source, _host.dataDir() + u"/carddata/index_mapped"_s,
            loadSets, [&mapError](const QString &e) { mapError = e; });
        tables = co_await std::move(mapping);
        if (alive.expired()) {
            co_return false;
        }
        // Makes sure the log line below has a reason to show when the mapping gave neither tables
        // nor an error.
        if (!tables && mapError.isEmpty()) {
            mapError = u"no tables"_s;
        }
    }
    if (!tables) {
        _host.log(u"index: mapped cache unavailable ("_s + mapError + u") -- decoded in memory"_s);
    }

    try {
        std::optional<PackedCards> cards;
        if (tables) {
            cards = tables->cards;
        } else {
            // Read and packed in the worker: the asset is tens of megabytes at real sizes.
            QFuture<Packed> work = QtConcurrent::run([source] {
                QByteArray bytes;
                QString error;
                if (!readAll(source, &bytes, &error)) {
                    return Packed {std::nullopt, error};
                }
                return packIndexText(bytes);
            });
            Packed packed = co_await work;
            if (alive.expired()) {
                co_return false;
            }
            // Turned into an exception so that this failure is logged by the same handler as the
            // others, and the sets below are still loaded.
            if (!packed.cards) {
                throw std::runtime_error(packed.error.toStdString());
            }
            cards = std::move(packed.cards);
        }
        auto overlay = std::make_shared<PackedOverlayMap>(*cards);
        // Decoding 100k keys into a set holds the window for tens of milliseconds: a worker does it
        // from the read-only packed cards.
        QFuture<QSet<QString>> keying = QtConcurrent::run([base = overlay->base()] {
            // The list is kept in a local because begin() and end() must come from the same
            // container.
            const QStringList keys = base.keys();
            return QSet<QString>(keys.begin(), keys.end());
        });
        QSet<QString> baseKeys = co_await keying;
        if (alive.expired()) {
            co_return false;
        }
        // The keys of the shipped cards alone, without any delta. _adoptDelta passes them to the
        // engine with every delta, so this has to be filled before the first one is applied, or
        // the engine gets an empty set.
        _baseKeys = std::move(baseKeys);
        // Without mapped tables the engine gets a null pointer and version 0, and has only the
        // rows to work from.
        _engine.adoptRows(overlay, tables ? &*tables : nullptr, tables ? tables->version : 0);
        _host.rebuild();
        _host.log(u"index loaded: "_s + QString::number(overlay->length()) + u" cards"_s
            + (tables ? u" (mapped)"_s : QString()));
        if (tables && tables->printings) {
            PrintingsIndex::adoptPacked(tables->printings);
        }
        if (!_families) {
            _families = std::make_shared<MtgFamilies>();
        }
        // On a worker: at 100k rows the walk over every row would hold the window most of a second.
        if (auto adopted = std::dynamic_pointer_cast<const PackedOverlayMap>(_engine.index())) {
            // The coroutine lambda takes its pointers as parameters and captures nothing:
            // parameters are copied into the coroutine frame, while captures would die with the
            // temporary lambda at the first suspension. The shared pointers keep the families and
            // the index alive until the warming ends, even if the page goes first.
            [](std::shared_ptr<MtgFamilies> families, std::shared_ptr<const PackedOverlayMap> index) -> Detached {
                auto warming = families->warmOffThread(std::move(index));
                co_await std::move(warming);
            }(_families, std::move(adopted));
        } else {
            // An index of another type can't be passed to the worker call, so it is walked right
            // here.
            _families->warm(_engine.index());
        }
    } catch (const std::exception &e) {
        _host.log(u"index load fail: "_s + QString::fromUtf8(e.what()));
        ok = false;
    }

    QByteArray bytes;
    QString error;
    if (!readAll(setsFile, &bytes, &error)) {
        _host.log(u"sets load fail: "_s + error);
        ok = false;
    } else {
        try {
            // Parsing throws on malformed text, including an empty file, and the handler below
            // turns that into a log line and a false result.
            _engine.adoptSets(ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size()));
            _host.rebuild();
        } catch (const std::exception &e) {
            _host.log(u"sets load fail: "_s + QString::fromUtf8(e.what()));
            ok = false;
        }
    }
    // Set after a failure too: the flag means that loading has finished, and the return value
    // tells whether it worked.
    indexLoaded = true;
    co_return ok;
}

// Builds a fresh snapshot on each call, so the gate can poll it to follow progress.
CardDataStatus PageCardData::status() const
{
    CardDataStatus now;
    now.indexLoaded = indexLoaded;
    if (const GamePacks *packs = _gameData.gamePacks) {
        now.packsLoaded = int(packs->packs.size());
        now.packsInstalled = int(packs->installed.size());
        now.packsDone = packs->loaded;
    } else {
        // With no game packs there is nothing to wait for, so they count as done.
        now.packsDone = true;
    }
    return now;
}

// Starts a single 1500 ms timer and decides only when it fires: if the page has gone, is unmounted
// or has its data ready by then, no gate is shown.
void PageCardData::armGate()
{
    const std::weak_ptr<int> alive = _alive;
    _host.timers().singleShot(1500ms, &_context, [this, alive] {
        if (alive.expired() || !_host.mounted() || status().ready()) {
            return;
        }
        _host.log(u"card data gate: not ready after 1500 ms -- asking to wait"_s);
        // The wait is counted from here and not from arming. A gate shown at 1500 ms and closed at
        // 3800 ms is logged as 2300 ms.
        const auto shownAt = _clock.monotonic();
        // Page, token and start time are parameters so that they live in the coroutine frame after
        // the timer callback has returned. `page` is a raw pointer and may be used after the await
        // only once `alive` has been tested.
        [](PageCardData *page, std::weak_ptr<int> alive, std::chrono::nanoseconds shownAt) -> Detached {
            if (page->_gameData.showCardDataGate) {
                // The gate may call this after the page is gone; it then gets a default status and
                // `page` is not touched.
                auto gate = page->_gameData.showCardDataGate(
                    [page, alive] { return alive.expired() ? CardDataStatus {} : page->status(); });
                co_await std::move(gate);
            }
            if (alive.expired()) {
                co_return;
            }
            const auto waited
                = std::chrono::duration_cast<std::chrono::milliseconds>(page->_clock.monotonic() - shownAt);
            page->_host.log(u"card data gate: continued after "_s + QString::number(waited.count()) + u" ms"_s);
        }(this, alive, shownAt);
    });
}

// Applies changed rows in a fixed order: note the old rows, let the engine adopt the new ones,
// move the name families from old to new, refresh the title index if needed, then redraw. Both the
// persisted delta and the freshly polled one go through here.
void PageCardData::_adoptDelta(const ordered_json &delta)
{
    const std::vector<JsonMap::Entry> rows = entriesOf(delta);
    if (rows.empty()) {
        return;
    }
    QStringList keys;
    keys.reserve(qsizetype(rows.size()));
    // What the delta's keys held before, so the families move only those keys.
    std::vector<ordered_json> before;
    before.reserve(rows.size());
    // Must be read before the engine adopts the delta, since afterwards the old rows could no
    // longer be looked up through it.
    const std::shared_ptr<const JsonMap> old = _engine.index();
    for (const auto &row : rows) {
        keys.append(row.first);
        // One entry per key, in the same order as `keys`, so the two lists match by position. With
        // no index yet the entry is a null value.
        before.push_back(old ? (*old)[row.first] : ordered_json());
    }
    _engine.adoptDelta(rows, _baseKeys);
    if (!_families) {
        _families = std::make_shared<MtgFamilies>();
    }
    _families->applyDelta(keys, before, _engine.index());
    // The title index is built from the whole index, so it is redone only when one of the changed
    // keys matters to it.
    if (touchesTitleIndex(keys)) {
        if (const auto index = _engine.index()) {
            _engine.buildTitleIndex(*index);
        }
    }
    _host.rebuild();
}

// Returns the number of new cards and the changed rows. A checkUpdates hook takes precedence over
// the updates object; with neither, the result is 0 and an empty object, which init treats as
// nothing new.
QCoro::Task<std::pair<int, ordered_json>> PageCardData::_checkUpdates()
{
    if (_gameData.checkUpdates) {
        auto checking = _gameData.checkUpdates();
        auto found = co_await std::move(checking);
        co_return found;
    }
    if (!_gameData.updates) {
        co_return std::pair<int, ordered_json>(0, ordered_json::object());
    }
    auto polling = _gameData.updates->checkForUpdates(_gameData.langPacks);
    const CardDataUpdates::PollResult result = co_await std::move(polling);
    co_return std::pair<int, ordered_json>(result.newCards, result.rows);
}

// Applies the rows saved earlier first and only then polls, so the new rows are compared with an
// index that already holds the saved ones. An exception in either step ends the whole run with a
// log line, so a failed load of saved rows also skips the poll.
QCoro::Task<void> PageCardData::init()
{
    const std::weak_ptr<int> alive = _alive;
    try {
        if (_gameData.loadPersisted || _gameData.updates) {
            auto loading = _gameData.loadPersisted ? _gameData.loadPersisted() : _gameData.updates->loadPersisted();
            const ordered_json persisted = co_await std::move(loading);
            if (alive.expired()) {
                co_return;
            }
            if (persisted.is_object() && !persisted.empty() && _host.mounted()) {
                _adoptDelta(persisted);
            }
        }
        auto checking = _checkUpdates();
        const auto [count, delta] = co_await std::move(checking);
        if (alive.expired() || !_host.mounted()) {
            co_return;
        }
        const bool fresh = delta.is_object() && !delta.empty();
        QStringList sets;
        // Worked out before the delta is adopted: afterwards the index would already contain the
        // delta's sets, and none would stand out as new.
        if (fresh && count > 0) {
            if (const auto index = _engine.index()) {
                sets = card_data::newSetsIn(*index, delta);
            } else {
                sets = card_data::setNamesOf(delta).values();
                // Sorted so that the names reach the banner line in a fixed order.
                std::sort(sets.begin(), sets.end());
            }
        }
        // Adopted even when the count is 0, as rows can change without any card being new.
        if (fresh) {
            _adoptDelta(delta);
        }
        if (const std::optional<QString> line = refresh_copy::magicNewCardsLine(count, sets); line && _host.mounted()) {
            _showBanner(*line);
        }
    } catch (const std::exception &e) {
        if (!alive.expired()) {
            _host.log(u"card data: "_s + QString::fromUtf8(e.what()));
        }
    }
}

void PageCardData::_showBanner(const QString &line)
{
    banner = line;
    // Each banner remembers its own number, so an old timer can't close a newer banner. If A (1)
    // appears at 0 s and B (2) at 3 s, A's timer at 5 s finds 2 and does nothing, and B closes at
    // 8 s.
    const int shown = ++_bannerSeq;
    if (_gameData.bannerChanged) {
        _gameData.bannerChanged();
    }
    _host.rebuild();
    const std::weak_ptr<int> alive = _alive;
    _host.timers().singleShot(5000ms, &_context, [this, alive, shown] {
        if (alive.expired() || !_host.mounted() || shown != _bannerSeq) {
            return;
        }
        hideBanner();
    });
}

// Does nothing when no banner is up, so a repeated call causes no extra notification or redraw.
void PageCardData::hideBanner()
{
    if (!banner) {
        return;
    }
    banner.reset();
    // Makes the pending timer of the closed banner stale.
    ++_bannerSeq;
    if (_gameData.bannerChanged) {
        _gameData.bannerChanged();
    }
    _host.rebuild();
}

// Offers a language pack at most once per code unless an install fails. A call turned away because
// the frame gate is up or the page is unmounted isn't recorded, so a later sighting can still lead
// to the offer.
void PageCardData::nudgeLangPack(const QString &code)
{
    if (_nudgedLangPacks.contains(code) || _host.frameGate() || !_host.mounted()) {
        return;
    }
    QString label;
    if (code == u"ja"_s) {
        label = u"Japanese"_s;
    } else if (code == u"ph"_s) {
        label = u"Phyrexian"_s;
    } else {
        // Other codes have no offer and are not recorded.
        return;
    }
    // Recorded now and not when the dialog opens, so further sightings before the next frame don't
    // queue the same offer twice.
    _nudgedLangPacks.insert(code);
    const std::weak_ptr<int> alive = _alive;
    _host.afterFrame([this, alive, code, label] {
        if (alive.expired()) {
            return;
        }
        QCoro::connect(_langPackNudged(code, label), &_context, [] {});
    });
}

// Asks the user and returns the answer, or nullopt when the page went away during the question.
// With no askNudge hook the answer is false.
QCoro::Task<std::optional<bool>> PageCardData::_askNudge(QString label, std::function<QString()> text)
{
    const std::weak_ptr<int> alive = _alive;
    // While this is true, both nudge methods return at once, so no new offer is started during the
    // question.
    _host.frameGate() = true;
    bool download = false;
    if (_gameData.askNudge) {
        // The text is built only here, so the download size is looked up at the moment of asking.
        auto asking = _gameData.askNudge(label + u" card spotted"_s, text());
        download = co_await std::move(asking);
        if (alive.expired()) {
            co_return std::nullopt;
        }
    }
    _host.frameGate() = false;
    _engine.clearBallots();
    if (download && _host.mounted()) {
        _host.setStatus(u"downloading "_s + label + u"…"_s);
        _host.rebuild();
    }
    co_return download;
}

QCoro::Task<void> PageCardData::_langPackNudged(QString code, QString label)
{
    const std::weak_ptr<int> alive = _alive;
    if (!_host.mounted()) {
        co_return;
    }
    auto asking = _askNudge(label, [code, label] {
        return u"Download the "_s + label + u" card data? About "_s + lang_packs::langPackSizeLabel(code)
            + u" — one time, kept on the PC"_s + u", and removable in Settings"_s + u". "_s + label
            + u" printings then scan and add like any other."_s;
    });
    const std::optional<bool> download = co_await std::move(asking);
    // The nullopt test has to come first: it means the page is gone, and `_host` must not be read
    // then. A declined offer leaves the code recorded, so it isn't made again.
    if (!download || !*download || !_host.mounted()) {
        co_return;
    }
    bool ok = false;
    // The hook is preferred over the packs object. With neither, `ok` stays false and the user
    // sees the failure message.
    if (_gameData.installLangPack) {
        auto installing = _gameData.installLangPack(code);
        ok = co_await std::move(installing);
    } else if (_gameData.langPacks) {
        auto installing = _gameData.langPacks->install(code);
        ok = co_await std::move(installing);
    }
    if (alive.expired()) {
        co_return;
    }
    if (!ok) {
        // Offered again the next time the engine sees the language.
        _nudgedLangPacks.remove(code);
    }
    if (_host.mounted()) {
        _host.setStatus(
            ok ? label + u" ready — scan away"_s : u"download failed — check the connection and try again"_s);
        _host.rebuild();
    }
}

// Offers the Japanese pack for the game `id`, provided that its language row exists and has a
// pack. One flag covers all games: once an offer is made for one, no other game gets one unless
// the install fails.
void PageCardData::nudgeJpPack(const QString &id)
{
    const std::optional<CardLanguage> row = card_languages::cardLanguage(id, u"ja"_s);
    if (!row || !row->hasPack() || _companionOfferMade || _host.frameGate() || !_host.mounted()) {
        return;
    }
    _companionOfferMade = true;
    const QString key = row->packId.toString();
    const QString label = row->label();
    const std::weak_ptr<int> alive = _alive;
    _host.afterFrame([this, alive, key, label] {
        if (alive.expired()) {
            return;
        }
        QCoro::connect(_jpPackNudged(key, label), &_context, [] {});
    });
}

QCoro::Task<void> PageCardData::_jpPackNudged(QString key, QString label)
{
    const std::weak_ptr<int> alive = _alive;
    if (!_host.mounted()) {
        co_return;
    }
    auto asking = _askNudge(label, [key, label] {
        // When no size is known for the pack, the text says "a few MB".
        return u"Download the "_s + label + u" pack? About "_s
            + pack_install_flow::gameDownloadSize(key).value_or(u"a few MB"_s)
            + u" — one time, kept on the PC. Japanese cards then scan like any other."_s;
    });
    const std::optional<bool> download = co_await std::move(asking);
    // As in _langPackNudged, nullopt is tested before `_host` is touched.
    if (!download || !*download || !_host.mounted()) {
        co_return;
    }
    auto installing = _host.installGamePack(key);
    const bool ok = co_await std::move(installing);
    if (alive.expired()) {
        co_return;
    }
    if (!ok) {
        // Reopens the offer after a failed download; a declined one returned earlier and keeps the
        // flag set.
        _companionOfferMade = false;
    }
    if (!_host.mounted()) {
        co_return;
    }
    _host.setStatus(ok ? label + u" ready — scan away"_s : u"download failed — check the connection and try again"_s);
    _host.rebuild();
    if (ok && _gameData.learningNote) {
        // The gate was lowered after the question, so it is raised again for the note and lowered
        // once the note is closed.
        _host.frameGate() = true;
        const bool sending = _gameData.flagSending && _gameData.flagSending();
        auto note = _gameData.learningNote(key, label, sending);
        co_await std::move(note);
        if (alive.expired()) {
            co_return;
        }
        _host.frameGate() = false;
        _engine.clearBallots();
    }
}

// Creates the lookup object on first use. It is given a function and not an index, so it can ask
// for the engine's current index after a delta or reload has changed it.
ScanCardData &PageCardData::_data()
{
    if (!_scanCardData) {
        _scanCardData = std::make_shared<ScanCardData>([this] { return _engine.index(); });
    }
    return *_scanCardData;
}

QCoro::Task<QList<std::optional<VariantSig>>> PageCardData::visionRefs(std::vector<CardResult> candidates)
{
    // The fetches keep the card-data object alive, should the page go while they run.
    _data();
    // The bare _data() call above is there to make sure that this pointer is set before it is
    // copied.
    const std::shared_ptr<ScanCardData> data = _scanCardData;
    auto refs = data->visionRefs(std::move(candidates));
    auto found = co_await std::move(refs);
    co_return found;
}

std::optional<QString> PageCardData::rarityFromIndex(const QString &set, const QString &number)
{
    return _data().rarityFromIndex(set, number);
}

std::optional<qint64> PageCardData::tcgplayerIdFromIndex(
    const QString &set, const QString &number, const QString &finish)
{
    return _data().tcgplayerIdFromIndex(set, number, finish);
}

// Gives an empty list until the families exist, which is after the first successful index load or
// the first delta.
QStringList PageCardData::familyKeys(const QString &name)
{
    return _families ? _families->keysFor(name, _engine.index()) : QStringList();
}

}  // namespace tandrel
