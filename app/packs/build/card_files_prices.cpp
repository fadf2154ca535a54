// Prices from the card files: a printing's record for the price panel, its daily history, and the
// captured prices of played and graded binder copies, read only from the card files at hand.
#include "app/market/lanes/card_files.h"

#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/market/lanes/card_lanes.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/copy_kind.h"
#include "app/model/json/json_number.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QThreadPool>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Looks up card prices in decoded shard files and carries them to the price panel and the binders.
// cardFor gathers graded prices, condition prices and daily history into one ProtoCard, while
// kindPriceOf, recaptureKinds and recaptureFromLane bring graded and played copies up to date.
// Both paths walk a card's graded keys and read record fields: "pc" or "pj" for graded prices, "c"
// for conditions; "h" holds the history. Tier and condition names come from _index, except that
// recaptureFromLane passes its own index. Amounts stay in whole cents until priceDollarsOf.
constexpr qint64 kPriceDaySeconds = 86400;

// Rounds down for times before 1970 too, where plain division would round towards zero: -1 becomes
// day -1, not day 0, and -86400 is still day -1.
qint64 priceFloorDay(qint64 seconds)
{
    return seconds >= 0 ? seconds / kPriceDaySeconds : -((-seconds + kPriceDaySeconds - 1) / kPriceDaySeconds);
}

// CardFiles::now, when set, replaces the clock. Milliseconds round down to seconds, so -1 ms gives
// -1 s.
qint64 priceClockNow()
{
    if (CardFiles::now) {
        return CardFiles::now();
    }
    const qint64 ms = Clock::current().nowMs();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QStringList priceGradedKeysOf(const CardFileCard &card, const CardFileShared &shared = {})
{
    return price_proto::protoGradedKeys(card.game, card.id, card.finish, card.image, card.setName, shared);
}

bool priceSharesEnglish(const CardFileCard &card)
{
    return card_languages::sharesEnglishRow(card.game, card.lang);
}

// The record's PriceCharting list: "pj" for a card filed under its English printing, else "pc"; only a
// list of more than 3 elements counts.
const Json *pricePcListOf(const Json &record, bool english)
{
    if (!record.is_object()) {
        return nullptr;
    }
    const auto it = record.find(english ? "pj" : "pc");
    // More than three elements guarantees that index 3, the graded prices read by _kindCentsIn,
    // exists.
    if (it == record.end() || !it->is_array() || it->size() <= 3) {
        return nullptr;
    }
    return &*it;
}

// The finishRefuses hook, when set, answers instead of the installed packs.
bool priceRefusesFinish(const CardFileCard &card)
{
    if (CardFiles::finishRefuses) {
        return CardFiles::finishRefuses(card.cn, card.finish, card.game, card.id, card.set, card.tells);
    }
    return GamePacks::instance().finishRefusesRow(card.cn, card.finish, card.game, card.id, card.set, card.tells);
}

// A price above 0 in dollars; anything else is none.
std::optional<double> priceDollarsOf(const std::optional<qint64> &cents)
{
    if (!cents || *cents <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(*cents) / 100.0;
}

// Sets the captured price when it differs; true when it changed.
bool priceRecapture(BinderEntry &entry, std::optional<double> price)
{
    // Written as a negated comparison so that NaN is dropped as well; NaN never equals itself and
    // would count as a change on every pass.
    if (price && !(*price > 0)) {
        price.reset();
    }
    if (entry.priceUsd() == price) {
        return false;
    }
    entry.setPriceUsd(price);
    return true;
}

// Long walks hand the event loop back this often, so a screen never waits a frame for them.
constexpr qint64 kPriceSliceMs = 4;

// Freeing a decoded shard of hundreds of records costs milliseconds of small frees: a worker does it.
void priceReleaseOffThread(CardFileRef file)
{
    // Only the last holder pays for the free, so a file still shared elsewhere just loses one
    // reference here. Callers must move their reference in: a copy kept by the caller makes the
    // count at least 2, and the work never reaches the worker.
    if (file && file.use_count() == 1) {
        QThreadPool::globalInstance()->start([file = std::move(file)]() mutable { file.reset(); });
    }
}

BinderStore &priceBinderStore()
{
    return CardFiles::binderStore ? *CardFiles::binderStore : BinderStore::instance();
}

}  // namespace

CardFileCard CardFileCard::ofEntry(const BinderEntry &entry)
{
    const CardResult &c = entry.card();
    // The values are positional and several share a type, so two swapped ones could compile
    // unnoticed.
    return {entry.game(), c.id(), entry.finish(), c.lang(), c.cn(), c.set(), c.setName(), c.tells(), c.img()};
}

std::optional<Json> CardFiles::pcEntry(const CardFileCard &card, bool english, const CardFileShared &shared)
{
    const std::optional<QString> lane = card_files::cardFileLane(card.game, card.id);
    if (!lane) {
        return std::nullopt;
    }
    // Each key is looked up through its own file, since two keys may fall into different shards. A
    // missing file, record or usable list moves on to the next key, and the list is returned as a
    // copy that does not depend on the file staying loaded.
    for (const QString &key : priceGradedKeysOf(card, shared)) {
        const CardFileRef file = records(*lane, key);
        if (!file) {
            continue;
        }
        if (const Json *record = file->find(key)) {
            if (const Json *list = pricePcListOf(*record, english)) {
                return *list;
            }
        }
    }
    return std::nullopt;
}

ProtoCard CardFiles::cardFor(const CardFileCard &card, std::optional<qint64> nmCents,
    std::optional<QString> priceSource, const CardFileShared &shared)
{
    const bool english = priceSharesEnglish(card);
    ProtoCard::Parts parts;
    parts.game = card.game;
    parts.id = card.id;
    parts.finish = card.finish;
    parts.lang = card.lang;
    parts.nmCents = nmCents;
    parts.priceSource = std::move(priceSource);
    if (const std::optional<Json> list = pcEntry(card, english, shared)) {
        // Without an index the tier names are empty, so the list is read with no names to match.
        parts.pc = price_proto::readPcEntry(*list, _index ? _index->tiers : QStringList());
    }
    if (const std::optional<QString> lane = card_files::cardFileLane(card.game, card.id)) {
        const QStringList keys = priceGradedKeysOf(card);
        if (!keys.isEmpty()) {
            const CardFileRef file = records(*lane, keys.first());
            // Conditions are searched only in the file of the first key, unlike pcEntry, which may
            // open one file per key.
            parts.conditionCents = _conditionsIn(file.get(), card, nullptr, shared);
        }
    }
    if (_index) {
        parts.linkTemplate = _index->link;
    }
    // A card filed under its English printing gets no history here.
    if (!english) {
        parts.history = history(card.game, card.id, card.finish);
    }
    return ProtoCard::make(std::move(parts));
}

QList<ProtoPoint> CardFiles::history(const QString &game, const QString &id, const QString &finish)
{
    const std::optional<QString> lane = card_files::cardFileLane(game, id);
    if (!lane) {
        return {};
    }
    const QString key = card_files::cardFileHistoryKey(game, id, finish);
    const CardFileRef file = records(*lane, key);
    const Json *record = file ? file->find(key) : nullptr;
    if (!record) {
        return {};
    }
    const auto h = record->find("h");
    if (h == record->end() || !h->is_array()) {
        return {};
    }
    // The stored history needs a last day to count from. The day of the shard's own name comes
    // first, then the index's date, and the clock only when there is no index.
    const std::optional<QString> name = nameOf(*lane, key);
    std::optional<qint64> lastDay = name ? shardDay(*name) : std::nullopt;
    if (!lastDay) {
        lastDay = priceFloorDay(_index ? _index->asof : priceClockNow());
    }
    return card_files::cardFileHistory(*h, *lastDay, _index ? _index->keepDays : 400);
}

bool CardFiles::loading(const QString &game, const QString &id, const QString &finish) const
{
    // Asks about the same key that history() reads, so the answer concerns the history file and
    // not the files of the graded keys.
    const std::optional<QString> lane = card_files::cardFileLane(game, id);
    return lane && pending(*lane, card_files::cardFileHistoryKey(game, id, finish));
}

QMap<QString, qint64> CardFiles::_conditionsIn(
    const CardFile *file, const CardFileCard &card, const CardFileIndex *index, const CardFileShared &shared) const
{
    // A card filed under its English printing: the file holds the English card's conditions.
    if (!file || priceSharesEnglish(card)) {
        return {};
    }
    // A finish the card is refused yields no condition prices; Magic cards skip this check.
    if (card.game != u"mtg"_s && priceRefusesFinish(card)) {
        return {};
    }
    // The caller's index wins over the loaded one, and the four fixed names serve only when
    // neither is there.
    const QStringList names = index ? index->conditions
        : _index                    ? _index->conditions
                                    : QStringList {u"LP"_s, u"MP"_s, u"HP"_s, u"DMG"_s};
    // The first record with a "c" array decides, even if nothing usable comes out of it.
    for (const QString &key : priceGradedKeysOf(card, shared)) {
        const Json *record = file->find(key);
        if (!record) {
            continue;
        }
        const auto c = record->find("c");
        if (c != record->end() && c->is_array()) {
            return card_files::cardFileConditions(*c, names);
        }
    }
    return {};
}

std::optional<qint64> CardFiles::_kindCentsIn(const CardFile *file, const CardFileCard &card, const QString &cond,
    const std::optional<QString> &grade, const std::optional<QString> &company, const CardFileIndex *index) const
{
    // A tier needs a company and grade that copy_kind recognises; without one the copy is priced
    // by its condition. Near mint returns none because this path covers only played and graded
    // copies.
    const std::optional<QString> tier = copy_kind::gradeTierOf(company, grade);
    if (!tier) {
        if (cond == u"nm"_s || !copy_kind::validCondition(cond)) {
            return std::nullopt;
        }
        const QMap<QString, qint64> conditions = _conditionsIn(file, card, index);
        const auto it = conditions.constFind(cond);
        return it == conditions.cend() ? std::nullopt : std::optional<qint64>(*it);
    }
    const CardFileIndex *tiersOf = index ? index : _index ? &*_index : nullptr;
    // The tier's place in the index is also its place in the record's graded array. A tier listed
    // third has position 2 and needs an array of at least three elements, so names and records
    // must belong together.
    const qsizetype position = tiersOf ? tiersOf->tiers.indexOf(*tier) : -1;
    if (position < 0 || !file) {
        return std::nullopt;
    }
    const bool english = priceSharesEnglish(card);
    for (const QString &key : priceGradedKeysOf(card)) {
        const Json *record = file->find(key);
        const Json *list = record ? pricePcListOf(*record, english) : nullptr;
        if (!list) {
            continue;
        }
        const Json &graded = (*list)[3];
        // Once a key has a usable list the search ends, so a graded part that is too short means
        // no price rather than a try at the next key.
        if (!graded.is_array() || graded.size() <= static_cast<size_t>(position)) {
            return std::nullopt;
        }
        const std::optional<qint64> cents
            = json_number::integerOf<qint64>(graded[static_cast<size_t>(position)], json_number::Fraction::truncate);
        // Fractions were cut off above, so 1250.7 counts as 1250 cents, and anything not above 0
        // is no price.
        return cents && *cents > 0 ? cents : std::nullopt;
    }
    return std::nullopt;
}

std::optional<qint64> CardFiles::_kindCentsOfEntry(
    const CardFile *file, const BinderEntry &entry, const CardFileIndex *index) const
{
    return _kindCentsIn(file, CardFileCard::ofEntry(entry), entry.cond(), entry.grade(), entry.gradeCo(), index);
}

// The flag tells whether a file was at hand to answer. True with no price means the file has none
// for this copy; false means nothing could be learnt, and an earlier price should stand.
std::pair<bool, std::optional<double>> CardFiles::kindPriceOf(const BinderEntry &entry)
{
    if (entry.isRawNm() || entry.game() == u"slab"_s) {
        return {false, std::nullopt};
    }
    const CardFileCard card = CardFileCard::ofEntry(entry);
    const std::optional<QString> lane = card_files::cardFileLane(card.game, card.id);
    const QStringList keys = priceGradedKeysOf(card);
    if (!lane || keys.isEmpty()) {
        return {false, std::nullopt};
    }
    const CardFileRef file = records(*lane, keys.first());
    if (!file) {
        return {false, std::nullopt};
    }
    return {true, priceDollarsOf(_kindCentsOfEntry(file.get(), entry, nullptr))};
}

int CardFiles::recaptureKinds(const std::vector<std::shared_ptr<BinderEntry>> &entries)
{
    int changed = 0;
    for (const std::shared_ptr<BinderEntry> &entry : entries) {
        if (!entry || entry->qty() <= 0 || entry->isRawNm()) {
            continue;
        }
        const auto [atHand, price] = kindPriceOf(*entry);
        // Without the flag, a file that is not loaded would wipe the captured price. The changed
        // entries are only counted here; saving is left to the caller.
        if (atHand && priceRecapture(*entry, price)) {
            ++changed;
        }
    }
    return changed;
}

QCoro::Task<int> CardFiles::recaptureFromLane(QString lane, CardFileIndex index)
{
    // Holds the object alive while the coroutine is suspended; the lane and the index are taken by
    // value for the same reason.
    const std::shared_ptr<CardFiles> keep = _self.lock();
    const CardFileLane *entry = index.lane(lane);
    const std::optional<CardLaneState> state = lanes().local ? lanes().local(lane) : std::nullopt;
    // Goes on only when the local lane has the shard count and bundle version the index names.
    // With another count the shard numbers would point at the wrong files, and with another
    // version the tier positions might not fit the records.
    if (!entry || !entry->bundle || !state || state->shards != entry->shards
        || state->bundle != entry->bundle->version) {
        co_return 0;
    }
    // Copies grouped by the shard that holds their card, so each shard is read once.
    QList<qint64> order;
    // The hash has no stable order, so the list above remembers the shards in the order they were
    // first met.
    QHash<qint64, std::vector<std::shared_ptr<BinderEntry>>> groups;
    QElapsedTimer slice;
    slice.start();
    // Copies: the walk hands the event loop back, and the list or a binder's rows may change meanwhile.
    const BinderList shelf = priceBinderStore().binders();
    for (const std::shared_ptr<Binder> &binder : shelf) {
        const Binder::Rows rows = binder->entries();
        for (const std::shared_ptr<BinderEntry> &row : rows) {
            if (slice.elapsed() >= kPriceSliceMs) {
                QCoro::Task<void> yielding = binders::yieldToLoop();
                co_await std::move(yielding);
                slice.restart();
            }
            // A graded copy counts even when its condition is near mint. A card without a lane
            // compares unequal to the lane and is skipped too.
            const bool graded = row->gradeCo() && row->grade();
            if (row->qty() <= 0 || (!graded && row->cond() == u"nm"_s) || row->game() == u"slab"_s
                || card_files::cardFileLane(row->game(), row->card().id()) != lane) {
                continue;
            }
            const QStringList keys = priceGradedKeysOf(CardFileCard::ofEntry(*row));
            if (keys.isEmpty()) {
                continue;
            }
            // Uses the first key, as kindPriceOf does, so both look for a copy's price in the same
            // shard.
            const qint64 shard = card_files::cardFileShard(lane, state->shards, keys.first());
            auto group = groups.find(shard);
            if (group == groups.end()) {
                order.append(shard);
                group = groups.insert(shard, {});
            }
            group->push_back(row);
        }
    }
    int changed = 0;
    for (const qint64 shard : order) {
        // A shard read may decode on this thread: it starts on a fresh turn of the event loop.
        QCoro::Task<void> yielding = binders::yieldToLoop();
        co_await std::move(yielding);
        CardFileRef file = co_await lanes().readShard(*state, shard);
        // Time spent waiting for the shard must not count against the slice for the rows.
        slice.restart();
        // An unreadable shard leaves the prices of its copies as they were.
        if (!file) {
            continue;
        }
        // Rows may have been edited between the reads: they are read again here, on this thread.
        for (const std::shared_ptr<BinderEntry> &row : groups.value(shard)) {
            if (slice.elapsed() >= kPriceSliceMs) {
                QCoro::Task<void> yielding = binders::yieldToLoop();
                co_await std::move(yielding);
                slice.restart();
            }
            // The quantity or kind may have changed while the coroutine was suspended, so the test
            // made during grouping is repeated.
            if (row->qty() <= 0 || row->isRawNm()) {
                continue;
            }
            // Passes the index checked against this lane, so tiers are not looked up in whatever
            // _index holds by now.
            if (priceRecapture(*row, priceDollarsOf(_kindCentsOfEntry(file.get(), *row, &index)))) {
                ++changed;
            }
        }
        // The reference is moved so that the helper can see it as the last one; the loop no longer
        // needs the file.
        priceReleaseOffThread(std::move(file));
    }
    // A pass that finds the same prices again writes nothing to disk.
    if (changed > 0) {
        Diag::log(u"card files: "_s + QString::number(changed) + u" slab/played copies of "_s + lane
            + u" re-priced from this computer's lane"_s);
        QCoro::Task<bool> saving = priceBinderStore().save();
        co_await std::move(saving);
    }
    co_return changed;
}

}  // namespace tandrel
