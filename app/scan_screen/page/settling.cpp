/*
 * Settles a scan that fits several card rows, either by committing one row or by opening a picker.
 * `install` hangs the callbacks on the page and the engine, and an ambiguous card then starts
 * `_handleAmbiguous`, which holds the page's `handling` flag while `_settle` runs. `_settle` takes
 * a picture signature, matches it against reference pictures under a time limit, and weighs the
 * result against the remembered choice before it commits or asks. The steps share one `Vision`
 * record and hand rows back to the engine by pick id. Since the object can go away during a wait,
 * they test a weak copy of `_alive` before touching members again.
 */
#include "app/scan_screen/page/settling.h"

#include "app/camera/capture/source_timers.h"
#include "app/diag/diag.h"
#include "app/model/card/card_rows.h"
#include "app/model/layouts/clue_verify_names.h"
#include "app/platform/core/clock.h"
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/gundam/gundam_rows.h"
#include "app/readers/vision/vision_stats.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/flags/flag_snapshot.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include <QCoro/QCoroFuture>
#include <QFutureInterface>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

using card_rows::idsOf;
using card_rows::keysOf;
using card_rows::namesOf;
using Refs = QList<std::optional<VariantSig>>;

constexpr auto kCommitCooldown = std::chrono::seconds(12);

const QSet<QString> &gameIds()
{
    static const QSet<QString> ids {u"mtg"_s, u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"onepiece"_s, u"gundam"_s,
        u"fab"_s, u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    return ids;
}

QString three(double value)
{
    return QString::number(value, 'f', 3);
}

// Gives a set of ids one text whatever order they came in: both {b, a} and {a, b} become "a|b".
// The list is taken by value, so sorting leaves the caller's order alone.
QString sortedJoined(QStringList ids)
{
    ids.sort();
    return ids.join(u'|');
}

// Returns the first match, or -1 when the id is absent. Callers either test for that or pass it to
// `moveRow`, which ignores a negative `from`.
qsizetype positionOf(const std::vector<CardResult> &rows, const QString &id)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id() == id)
            return static_cast<qsizetype>(i);
    return -1;
}

// Moves the row at `from` to `to`, keeping the others in order.
void moveRow(std::vector<CardResult> &rows, qsizetype from, qsizetype to)
{
    if (from < 0 || from == to || to >= static_cast<qsizetype>(rows.size()))
        return;
    // The row is copied out before the erase, and `to` then counts in the shortened list. Moving
    // index 2 of A B C D to 0 gives C A B D; moving to the last index inserts at the end.
    CardResult row = rows[static_cast<size_t>(from)];
    rows.erase(rows.begin() + from);
    rows.insert(rows.begin() + to, std::move(row));
}

// The reference fetch against its time limit: whichever comes first settles it.
struct FetchRace {
    // Finishing this future is what wakes the waiter, so `refs` or `error` has to be filled in
    // first. Finished with both empty means the time limit won.
    QFutureInterface<void> done;
    std::optional<Refs> refs;
    std::exception_ptr error;
    bool settled() const { return done.isFinished(); }
    void finish() { done.reportFinished(); }
};

// Holds the race by shared pointer, so a fetch that outlasts its waiter still has somewhere valid
// to look when it ends.
QCoro::Task<void> runFetch(std::shared_ptr<FetchRace> race, QCoro::Task<Refs> fetch)
{
    try {
        Refs refs = co_await std::move(fetch);
        // A result arriving after the time limit is dropped here; the waiter has already moved on
        // with no references.
        if (!race->settled()) {
            race->refs = std::move(refs);
            race->finish();
        }
    } catch (...) {
        // A failure is kept for `_references` to rethrow, unless the limit has already settled the
        // race, in which case it is dropped like a late result.
        if (!race->settled()) {
            race->error = std::current_exception();
            race->finish();
        }
    }
}

}  // namespace

// What the camera said about the question.
struct PickSettler::Vision {
    // Stays empty when no usable picture was taken, and then `refs`, `match` and `suggestedId`
    // stay empty too.
    std::optional<VariantSig> signature;
    std::optional<Refs> refs;
    std::vector<CardResult> rows;  // the rows the references belong to
    // Its index counts into `rows` above, not into the rows the engine holds later.
    std::optional<VisionMatch> match;
    std::optional<QString> suggestedId;
    // Set by `_judgeSuggestion`. When false, a suggestion can still move a row up and be passed to
    // the picker, but cannot support a commit.
    bool suggestedCommit = false;
};

// The default hooks capture the engine and the page by reference, so both have to outlive this
// object and any copy of its hooks.
PickSettler::PickSettler(ScannerPageState &page, ScanEngine &engine, Clock &clock, Timers &timers)
    : _page(page)
    , _engine(engine)
    , _clock(clock)
    , _timers(timers)
{
    // The camera's picture and the candidates' reference pictures are the page's own.
    hooks.grabFrame = [&engine] { return flag_snapshot::livePicture(engine); };
    hooks.fetchReferences = [&page](std::vector<CardResult> rows) { return page.cardData.visionRefs(std::move(rows)); };
}

PickSettler::~PickSettler() = default;

// Takes the second colon field, so "pick:gundam:x" gives "gundam" and an id without a colon gives
// "?". The result is used as the namespace for the counters.
QString PickSettler::pickGame(const QString &pickId)
{
    const QStringList fields = pickId.split(u':');
    return fields.size() < 2 ? u"?"_s : fields[1];
}

void PickSettler::install()
{
    CommitHooks &commit = _page.hooks;
    // The flag is cleared before the coroutine starts, so a value left from an earlier question is
    // not taken for this one. The task starts running at once, up to its first real wait.
    commit.handleAmbiguous = [this](const CardResult &card) {
        ambiguityCommitted = false;
        QCoro::connect(_handleAmbiguous(card.id()), &_context, [] {});
    };
    commit.takeAmbiguityCommitted = [this] { return takeAmbiguityCommitted(); };
    commit.measureTakes = [this](const CardResult &card) { return _measureAsk(card); };
    commit.titleWaitHolds = [this](const CardResult &card) { return _titleWaitHolds(card.id()); };
    commit.artPickAfterLanding = [this](const ScanEntry &entry) { _artPickAfterLanding(entry); };
    // The engine gets the same refusal test that `_handleAmbiguous` begins with, plus the rescan
    // check.
    _engine.setPickCanOpen([this](const QString &pickId) { return _pickCanOpen(pickId); });
}

// The callbacks capture `this`, so they have to be cleared while the object still exists. A
// settling already under way is not stopped by this.
void PickSettler::uninstall()
{
    CommitHooks &commit = _page.hooks;
    commit.handleAmbiguous = nullptr;
    commit.takeAmbiguityCommitted = nullptr;
    commit.measureTakes = nullptr;
    commit.titleWaitHolds = nullptr;
    commit.artPickAfterLanding = nullptr;
    _engine.setPickCanOpen(nullptr);
}

void PickSettler::_log(const QString &line) const
{
    if (hooks.log)
        hooks.log(line);
    else
        Diag::log(line);
}

void PickSettler::_coach(const QString &text)
{
    // A coach hook replaces the page's own text; with one set, the page fields are left untouched.
    if (hooks.coach) {
        hooks.coach(text);
        return;
    }
    _page.coachText = text;
    _page.coachKind = CoachKind::hit;
}

void PickSettler::_bump(const QString &ns, const QString &counter)
{
    if (visionStats)
        visionStats->bump(ns, counter);
}

bool PickSettler::_stareSettledNow()
{
    return _engine.settledNewCard();
}

// ---------------------------------------------------------------- the gates

bool PickSettler::_pickSheetBlocked(const QString &pickId) const
{
    // The first two conditions hold back every pick on the page, while the cooldown holds back
    // just the id that was committed.
    return _page.pickState.handling || _page.pickState.open || _page.pickState.cooldowns.active(pickId);
}

bool PickSettler::_pickRescanRefuses(const QString &pickId) const
{
    const std::vector<CardResult> rows = _engine.pickRows(pickId).value_or(std::vector<CardResult> {});
    // A pick with no recorded answer is passed on as no value, which keeps it distinct from an
    // answer that is an empty string.
    const auto answered = _page.pickState.answers.constFind(pickId);
    const std::optional<QString> answer
        = answered == _page.pickState.answers.constEnd() ? std::nullopt : std::optional<QString>(*answered);
    return pickRescanRefuses(pickId, _page.sessionRows, rows, answer);
}

bool PickSettler::_pickCanOpen(const QString &pickId) const
{
    return !_pickSheetBlocked(pickId) && !_pickRescanRefuses(pickId);
}

// Holds the sheet back while a title could still narrow the choice. It applies to one game, needs
// rows to judge, and leaves the decision to the engine.
bool PickSettler::_titleWaitHolds(const QString &pickId)
{
    if (_page.game != u"pokemon"_s)
        return false;
    const std::vector<CardResult> rows = _engine.pickRows(pickId).value_or(std::vector<CardResult> {});
    if (rows.empty())
        return false;
    // Counts distinct folded plate names, so several printings under one name count once, and
    // names that fold to nothing are left out. Three rows with two different plates give 2, which
    // makes `severalNames` true.
    QSet<QString> names;
    for (const CardResult &row : rows) {
        const QString plate = clue_verify::foldName(clue_verify::plateNameKey(row.name()));
        if (!plate.isEmpty())
            names.insert(plate);
    }
    const bool severalNames = names.size() >= 2;
    const bool titleHeld = !_engine.titleName().isEmpty() || !_engine.heldPokemonTitle().isEmpty();
    // Read once so that the decision and the waited time in the log refer to the same moment.
    const qint64 now = _clock.nowMs();
    if (!_engine.titleWaitHolds(severalNames, now, titleHeld))
        return false;
    // The 3000 here is just text for the log. Changing it does not change how long the engine
    // holds the sheet.
    _log(u"title wait: "_s + pickId + u" offers "_s + QString::number(names.size())
        + u" names and no title is held -- sheet held ("_s + QString::number(_engine.titleWaitedMs(now)) + u" of "_s
        + QString::number(3000) + u" ms)"_s);
    return true;
}

// In measure mode the question is logged with its options and reported as taken; otherwise false
// leaves it to the normal path. Missing rows log as an empty option list.
bool PickSettler::_measureAsk(const CardResult &card)
{
    if (!measureMode)
        return false;
    const QStringList options = idsOf(_engine.pickRows(card.id()).value_or(std::vector<CardResult> {}));
    _log(u"measure: ask "_s + card.id() + u" options="_s + options.join(u'|'));
    return true;
}

void PickSettler::_artPickAfterLanding(const ScanEntry &entry)
{
    static const QSet<QString> artGames {u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    // A single finish row leaves nothing to choose, so the art pick needs at least two.
    if (artGames.contains(_page.game) && entry.finishRows.size() > 1 && hooks.artPick)
        hooks.artPick(entry);
}

// ---------------------------------------------------------------- settling

QCoro::Task<void> PickSettler::_handleAmbiguous(QString pickId)
{
    if (_pickSheetBlocked(pickId))
        co_return;
    const std::optional<std::vector<CardResult>> rows = _engine.pickRows(pickId);
    if (!rows || rows->empty())
        co_return;
    // A weak copy lives in the coroutine frame, so it can still be asked after the object itself
    // has been destroyed during the wait.
    const std::weak_ptr<int> alive = _alive;
    _page.pickState.handling = true;
    std::optional<QString> error;
    // Exceptions are caught rather than passed on so that the code below still runs and clears
    // `handling`; left set, that flag would block every later pick.
    try {
        QCoro::Task<void> settle = _settle(pickId);
        co_await std::move(settle);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = u"unknown error"_s;
    }
    // Everything below uses members, so this test has to come first after the wait.
    if (alive.expired())
        co_return;
    // Cleared before the error is reported, so a handler already finds the page free for the next
    // question.
    _page.pickState.handling = false;
    if (error) {
        const QString line = u"settling "_s + pickId + u": "_s + *error;
        if (hooks.uncaught)
            hooks.uncaught(line);
        else
            _log(line);
    }
}

// Gives the references, or no value when there is no fetch hook or the limit came first. A fetch
// that fails in time throws from here, and `_handleAmbiguous` turns that into a report.
QCoro::Task<std::optional<Refs>> PickSettler::_references(std::vector<CardResult> rows)
{
    if (!hooks.fetchReferences)
        co_return std::nullopt;
    // Shared by the timer, the fetch and this frame, which may finish in any order.
    auto race = std::make_shared<FetchRace>();
    race->done.reportStarted();
    // The limit is armed before the fetch starts, so the fetch's own start-up counts against it.
    _timers.singleShot(referenceLimit, &_context, [race] {
        if (!race->settled())
            race->finish();
    });
    QCoro::Task<Refs> fetch = hooks.fetchReferences(std::move(rows));
    QCoro::connect(runFetch(race, std::move(fetch)), &_context, [] {});
    // The fetch may have settled the race without suspending, in which case there is nothing to
    // wait for.
    if (!race->settled()) {
        QFuture<void> done = race->done.future();
        co_await done;
    }
    // From the wait onwards this function reads only `race`, not members, so the check for a
    // destroyed object can be left to the caller.
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::optional<Refs>(race->refs);
}

bool PickSettler::_commitRow(const QString &pickId, const CardResult &row)
{
    // The cooldown starts before the card is added and stays even if the page refuses the card.
    // Callers end the question either way and use the result just for the counter and the coach
    // text.
    _page.pickState.cooldowns.start(pickId, kCommitCooldown, row.id());
    return _page._addCard(row);
}

QCoro::Task<void> PickSettler::_openPicker(PickerRequest request)
{
    if (!hooks.openPicker)
        co_return;
    QCoro::Task<void> picker = hooks.openPicker(std::move(request));
    co_await std::move(picker);
}

// False means the object is gone and the caller must stop at once. Having no signature is not a
// failure: it returns true and settling goes on without the camera. `vision` belongs to the frame
// of `_settle`, which stays suspended meanwhile.
QCoro::Task<bool> PickSettler::_grabSignature(std::weak_ptr<int> alive, QString pickId, Vision &vision)
{
    if (!_page.autoScan || vision.rows.size() < 2 || !hooks.grabFrame)
        co_return true;
    QStringList sets;
    for (const CardResult &row : vision.rows)
        sets.append(row.set());
    // Skips the picture when the sets and names show that images could not tell these rows apart.
    if (!variant_vision::visionCanSeparate(pickId, sets, _engine.pickNameNarrowedOf(pickId), namesOf(vision.rows)))
        co_return true;
    QCoro::Task<std::optional<QImage>> grab = hooks.grabFrame();
    const std::optional<QImage> picture = co_await std::move(grab);
    if (alive.expired())
        co_return false;
    if (picture && !picture->isNull())
        vision.signature = variant_vision::frameSignature(*picture);
    co_return true;
}

QCoro::Task<bool> PickSettler::_matchReferences(
    std::weak_ptr<int> alive, QString pickId, Vision &vision, int startEpoch)
{
    if (!vision.signature)
        co_return true;
    const qint64 began = _clock.nowMs();
    QCoro::Task<std::optional<Refs>> fetch = _references(vision.rows);
    vision.refs = co_await std::move(fetch);
    if (alive.expired())
        co_return false;
    const bool mounted = hooks.mounted ? hooks.mounted() : _page.mounted();
    // A change of `epoch` during the fetch means this question has been overtaken, so it ends
    // without committing or opening anything.
    if (!mounted || epoch != startEpoch)
        co_return false;
    // When the limit ran out there are no references; settling then continues with no suggestion.
    if (vision.refs) {
        vision.match = bestVariant(*vision.signature, *vision.refs);
        // The index is checked against the rows before use. An index outside them leaves no
        // suggested id, which also rules out a commit later.
        if (vision.match && vision.match->index >= 0 && vision.match->index < static_cast<int>(vision.rows.size()))
            vision.suggestedId = vision.rows[static_cast<size_t>(vision.match->index)].id();
        _log(u"vision: "_s + pickId + u" n="_s + QString::number(vision.rows.size()) + u" suggest="_s
            + vision.suggestedId.value_or(u"none"_s) + u" d="_s + three(vision.match ? vision.match->distance : 0)
            + u" m="_s + three(vision.match ? vision.match->margin : 0) + u" ms="_s
            + QString::number(_clock.nowMs() - began));
    }
    co_return true;
}

void PickSettler::_judgeSuggestion(const QString &pickId, Vision &vision)
{
    const QStringList keys = keysOf(vision.rows);
    // A clear match may commit; not when its art group hides the tier badge.
    vision.suggestedCommit = vision.match && vision.suggestedId && variant_vision::isClear(*vision.match);
    // Demotes the claim only if every key is a gundam one and the suggested row has a sibling with
    // the same art. `suggestedId` is kept, so the row can still be moved up and offered.
    if (vision.suggestedCommit
        && std::all_of(keys.begin(), keys.end(), [](const QString &k) { return k.startsWith(u"gundam:"_s); })
        && gundam_rows::spSameArtSibling(keys, namesOf(vision.rows), vision.match->index)) {
        _log(u"vision: "_s + pickId
            + u" claim demoted — the suggested row shares its art group (foil-box family); the badge that "
              u"separates the tiers is not in the crop"_s);
        vision.suggestedCommit = false;
    }
}

// Returns the remembered id only when it is among the fresh rows, which lets later code look it up
// without a miss.
std::optional<QString> PickSettler::_rememberedRow(
    const QString &pickId, bool sameFamily, const std::vector<CardResult> &fresh)
{
    // The choice made before for this card family.
    if (!sameFamily)
        return std::nullopt;
    const auto kept = _page.pickState.sticky.constFind(pickId);
    if (kept == _page.pickState.sticky.constEnd())
        return std::nullopt;
    if (positionOf(fresh, *kept) >= 0)
        return *kept;
    // The remembered row is no longer offered, so the entry is dropped instead of being tried
    // again next time.
    _page.pickState.sticky.remove(pickId);
    return std::nullopt;
}

// Memory alone does not commit: the camera must have a clear suggestion that backs it. True means
// the question is over, even when the page refused the card.
bool PickSettler::_commitRemembered(const QString &pickId, const Vision &vision,
    const std::optional<QString> &remembered, const std::vector<CardResult> &fresh)
{
    if (vision.suggestedCommit
        && variant_vision::stickyCorroborated(remembered, vision.match, vision.suggestedId.value_or(QString()))) {
        _log(u"sticky: "_s + pickId + u" -> "_s + *remembered + u" (camera corroborates, d="_s
            + three(vision.match->distance) + u" m="_s + three(vision.match->margin) + u")"_s);
        // The position cannot be -1, because `_rememberedRow` found this id in the same list and
        // nothing has changed the list since.
        const CardResult row = fresh[static_cast<size_t>(positionOf(fresh, *remembered))];
        if (_commitRow(pickId, row)) {
            _bump(pickGame(pickId), u"stickyCommit"_s);
            _coach(row.name()
                + u" — same version as before, and the camera agrees. Swipe the row away if that's wrong."_s);
        }
        return true;
    }
    if (remembered) {
        _log(u"sticky: "_s + pickId + u" remembered="_s + *remembered + u" NOT corroborated (vision="_s
            + vision.suggestedId.value_or(u"none"_s) + u") — asking"_s);
        // Counts as a veto only when the camera was sure enough to commit and named a different
        // row. A weak or missing suggestion just leads to asking.
        if (vision.match && vision.suggestedCommit && vision.suggestedId != remembered)
            _bump(pickGame(pickId), u"stickyVeto"_s);
    }
    return false;
}

void PickSettler::_orderRows(const QString &pickId, const Vision &vision, const std::optional<QString> &remembered,
    std::vector<CardResult> &fresh)
{
    // Gundam code questions: base printings before premium ones.
    if (gundam_name::isGundamCodeAsk(pickId) && fresh.size() >= 2) {
        // One flag per row, in row order, because `gundamBaseFirst` answers with indexes into this
        // list.
        QList<bool> premium;
        for (const CardResult &row : fresh)
            premium.append(gundam_rows::gundamPremiumRow(row.name(), row.tells(), row.setName()));
        std::vector<CardResult> ordered;
        for (const qsizetype i : gundam_rows::gundamBaseFirst(premium))
            ordered.push_back(fresh[static_cast<size_t>(i)]);
        // The new order is taken only if it has as many rows as before; otherwise the old order
        // stands, so no row drops out of the question.
        if (ordered.size() == fresh.size())
            fresh = std::move(ordered);
        _engine.setPickRows(pickId, fresh);
    }

    // The remembered row first, the camera's suggestion second.
    if (remembered)
        moveRow(fresh, positionOf(fresh, *remembered), 0);
    // Runs after the remembered row has gone to the front. With A B C D, C remembered and D
    // suggested, the order becomes C A B D and then C D A B.
    if (vision.suggestedId && vision.suggestedId != remembered) {
        const qsizetype at = positionOf(fresh, *vision.suggestedId);
        // A suggestion already first, or no longer offered, stays where it is. With nothing
        // remembered, a suggested D in A B C D goes to second place, giving A D B C.
        if (at > 0)
            moveRow(fresh, at, 1);
    }
    _engine.setPickRows(pickId, fresh);
}

QCoro::Task<void> PickSettler::_settle(QString pickId)
{
    const std::weak_ptr<int> alive = _alive;
    Vision vision;
    // A snapshot: the references and the match index refer to these rows, whatever the engine
    // holds by the time the waits end.
    vision.rows = _engine.pickRows(pickId).value_or(std::vector<CardResult> {});
    const int startEpoch = epoch;
    // Read before the first wait, so the picker is told how things stood when the question arose.
    const bool settledNew = _stareSettledNow();
    const bool namesAgreed = vision.rows.size() == 1 && _engine.nameAgreed(vision.rows.front().id());

    // The camera's signature, when pictures can tell these candidates apart.
    QCoro::Task<bool> grab = _grabSignature(alive, pickId, vision);
    if (!co_await std::move(grab))
        co_return;

    const QStringList names = namesOf(vision.rows);
    // All three tests must pass before an earlier choice may be reused for this pick.
    const bool sameFamily = variant_vision::isGameVariantPick(pickId, gameIds())
        && variant_vision::stickySameKey(pickId, keysOf(vision.rows)) && variant_vision::sameCardFamily(names);

    QCoro::Task<bool> match = _matchReferences(alive, pickId, vision, startEpoch);
    if (!co_await std::move(match))
        co_return;
    _judgeSuggestion(pickId, vision);

    // Read again because the engine's rows may have changed during the waits. From here rows are
    // found by id, since an index into `vision.rows` may point at a different row in this list.
    std::vector<CardResult> fresh = _engine.pickRows(pickId).value_or(std::vector<CardResult> {});
    if (fresh.empty())
        co_return;

    if (pickId.startsWith(u"pick:spv:"_s)) {
        QCoro::Task<bool> special = _specialPrints(pickId, vision, fresh);
        const bool ended = co_await std::move(special);
        if (ended)
            co_return;
    }

    const std::optional<QString> remembered = _rememberedRow(pickId, sameFamily, fresh);
    if (_commitRemembered(pickId, vision, remembered, fresh))
        co_return;
    // Has to come before the picker opens: the request carries no rows, and the new order is
    // stored in the engine under the pick id.
    _orderRows(pickId, vision, remembered, fresh);

    QCoro::Task<void> picker = _openPicker(
        PickerRequest {pickId, vision.suggestedId, remembered, vision.suggestedCommit, settledNew, namesAgreed});
    co_await std::move(picker);
}

// Returns true when the question has been dealt with, including when it was put off for a second
// look, and false to let `_settle` go on to the ordinary picker.
QCoro::Task<bool> PickSettler::_specialPrints(
    const QString &pickId, const Vision &vision, std::vector<CardResult> &fresh)
{
    // Clears a hint left by an earlier look, so that the ordinary picker does not show it.
    _engine.setPickHint(pickId, std::nullopt);
    std::optional<ArtGroupMatch> best;
    QList<QList<int>> groups;
    if (vision.signature && vision.refs) {
        for (const QList<qsizetype> &group : gundam_rows::spArtGroups(keysOf(vision.rows), namesOf(vision.rows))) {
            QList<int> members;
            for (const qsizetype i : group)
                members.append(static_cast<int>(i));
            groups.append(members);
        }
        best = bestArtGroup(*vision.signature, *vision.refs, groups);
    }
    // Both limits must be met: distance 0.42 with margin 0.20 passes, while 0.42 with 0.10 does
    // not. An unsure look also resets `spLook`, so looks on either side of it do not count as
    // agreeing.
    if (!best || best->group < 0 || best->group >= groups.size() || best->distance > 0.5 || best->margin < 0.15) {
        spLook.reset();
        _bump(u"gundam"_s, u"spPickerFallback"_s);
        co_return false;
    }
    QStringList groupIds;
    for (const int i : groups[best->group])
        if (i >= 0 && i < static_cast<int>(vision.rows.size()))
            groupIds.append(vision.rows[static_cast<size_t>(i)].id());
    // Both texts are sorted, so rows that merely changed places between two looks still compare as
    // equal.
    const QString groupText = sortedJoined(groupIds);
    const QString candidateText = sortedJoined(idsOf(fresh));
    _bump(u"gundam"_s, u"spSuggest"_s);
    _log(u"sp vision: "_s + pickId + u" group of "_s + QString::number(groupIds.size()) + u" d="_s
        + three(best->distance) + u" m="_s + three(best->margin));
    const qint64 nowUs = std::chrono::duration_cast<std::chrono::microseconds>(_clock.monotonic()).count();
    switch (spLook.feed(pickId, candidateText, groupText, nowUs)) {
    // Ends without a sheet, a commit or a cooldown, which leaves the pick free to be asked again
    // and supply the second look.
    case SpLookOutcome::first:
        co_return true;
    case SpLookOutcome::agree: {
        // With one row in the group the art alone settles the version, so it can be committed
        // without asking.
        if (groupIds.size() == 1) {
            const qsizetype at = positionOf(fresh, groupIds.front());
            // The matched row has left the offered list since the snapshot, so the question ends
            // with nothing added.
            if (at < 0)
                co_return true;
            const CardResult row = fresh[static_cast<size_t>(at)];
            if (_commitRow(pickId, row)) {
                _bump(u"gundam"_s, u"spCommit"_s);
                _coach(row.name() + u" — the art matched twice in a row. Swipe the row away if that's wrong."_s);
            }
            co_return true;
        }
        // Two passes put the matching rows on top and keep the order within each part: A B C D
        // with the group B and D becomes B D A C.
        std::vector<CardResult> ordered;
        for (const CardResult &row : fresh)
            if (groupIds.contains(row.id()))
                ordered.push_back(row);
        for (const CardResult &row : fresh)
            if (!groupIds.contains(row.id()))
                ordered.push_back(row);
        _engine.setPickRows(pickId, ordered);
        _engine.setPickHint(
            pickId, u"camera: the art matches the versions on top — the printed badge tells the tiers apart"_s);
        _bump(u"gundam"_s, u"spPickerFallback"_s);
        // No suggested or remembered id is passed, because the art fits several rows here and the
        // user has to read the badge.
        QCoro::Task<void> picker = _openPicker(PickerRequest {pickId, std::nullopt, std::nullopt});
        co_await std::move(picker);
        co_return true;
    }
    // Two looks that name different groups are not trusted; the disagreement is noted and the
    // ordinary picker follows.
    case SpLookOutcome::disagree:
        _bump(u"gundam"_s, u"spPickerFallback"_s);
        if (visionStats)
            visionStats->note(u"spDisagree"_s, u"gundam"_s, pickId);
        co_return false;
    }
    co_return false;
}

}  // namespace tandrel
