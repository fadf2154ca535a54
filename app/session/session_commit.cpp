// The commit: one identified card becomes a question, a find-mode lookup, a refused rescan or a new
// session row, in that order; a new row settles its finish from the printed proof and is journalled.
#include "app/session/session_commit.h"

#include "app/diag/diag.h"
#include "app/identify/solver/solver_game_policy.h"
#include "app/platform/core/clock.h"
#include "app/readers/stamp/finish_family.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_core/worker/top_card.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/share/trade_scan.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using std::chrono::microseconds;

// Three seconds in microseconds, counted from the removal of a card.
constexpr microseconds kRemovalCooldown {3'000'000};

// The monotonic clock does not jump when the wall clock is set, so such a change cannot stretch or
// cut a cooldown. The times in removedAt must come from this same clock.
microseconds monotonicUs(const Clock &clock)
{
    return std::chrono::duration_cast<microseconds>(clock.monotonic());
}

}  // namespace

// Refuses to construct with any listed hook empty. The methods below call the hooks without
// checking them, so a hook added to the host and used here belongs in this list too.
SessionCommit::SessionCommit(ScanEngine &engine, ScanCalendar &calendar, Clock &clock, Host host)
    : _engine(engine)
    , _calendar(calendar)
    , _clock(clock)
    , _host(std::move(host))
{
    const std::pair<const char *, bool> needed[] = {
        {"rows", bool(_host.rows)},
        {"freshEntryNumber", bool(_host.freshEntryNumber)},
        {"sessionStartedAt", bool(_host.sessionStartedAt)},
        {"removedAt", bool(_host.removedAt)},
        {"goneSinceRemoval", bool(_host.goneSinceRemoval)},
        {"tradeRepeat", bool(_host.tradeRepeat)},
        {"journal", bool(_host.journal)},
        {"activeTime", bool(_host.activeTime)},
        {"game", bool(_host.game)},
        {"answerFor", bool(_host.answerFor)},
        {"cooldownsLanded", bool(_host.cooldownsLanded)},
        {"measureTakes", bool(_host.measureTakes)},
        {"titleWaitHolds", bool(_host.titleWaitHolds)},
        {"settleQuestion", bool(_host.settleQuestion)},
        {"findMode", bool(_host.findMode)},
        {"wouldAddNonfoil", bool(_host.wouldAddNonfoil)},
        {"flowNonfoilAdd", bool(_host.flowNonfoilAdd)},
        {"onForeignCommit", bool(_host.onForeignCommit)},
        {"artPickAfterLanding", bool(_host.artPickAfterLanding)},
        {"coach", bool(_host.coach)},
        {"play", bool(_host.play)},
        {"priceTier", bool(_host.priceTier)},
        {"broadcast", bool(_host.broadcast)},
        {"borderRefusesSame", bool(_host.borderRefusesSame)},
        {"borderCommitLanded", bool(_host.borderCommitLanded)},
        {"keepCommittedSnapshot", bool(_host.keepCommittedSnapshot)},
        {"clearReadSnapshot", bool(_host.clearReadSnapshot)},
        {"fetchPrice", bool(_host.fetchPrice)},
        {"rebuild", bool(_host.rebuild)},
        {"nudgeDrawer", bool(_host.nudgeDrawer)},
        {"afterCommitTours", bool(_host.afterCommitTours)},
    };
    // Collects every missing name before throwing, so one message shows them all, as in "rows,
    // game".
    std::string missing;
    for (const auto &[name, given] : needed) {
        if (!given)
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    // Every hook is filled by the page that owns the commit; a missing one is a wiring fault.
    if (!missing.empty())
        throw std::invalid_argument("session commit: host hooks missing: " + missing);
}

// Answers true when the card was dealt with: looked up, added as a row or passed to the nonfoil
// flow. It answers false when the card was refused or held back; for a question the host's
// settleQuestion decides. The order of the checks matters: a "pick:" id stands for a question, and
// find mode must come before the removal and rescan checks, which would refuse a lookup.
// `followUp` silences the same-card feedback, and `userInitiated` skips the title wait and the
// removal cooldown.
bool SessionCommit::addCard(const CardResult &card, bool followUp, bool preserveFrameSnapshot, bool userInitiated)
{
    const QString &id = card.id();
    QList<ScanEntry> &rows = _host.rows();

    // A question over candidate rows the engine holds.
    if (id.startsWith(u"pick:"_s)) {
        // A pick the engine no longer holds becomes an empty candidate list.
        const std::vector<CardResult> candidates = _engine.pickRows(id).value_or(std::vector<CardResult> {});
        if (pickRescanRefusesTop(id, TopCard::of(rows), candidates, _host.answerFor(id))) {
            if (!followUp)
                saySameCard(card);
            return false;
        }
        if (_host.measureTakes(card))
            return false;
        if (!userInitiated && _host.titleWaitHolds(card))
            return false;
        return _host.settleQuestion(card);
    }

    // Find mode looks the card up instead of adding it.
    if (_host.findMode(card)) {
        // This path never reaches _addNewRow and its commitUsing call, so the reading state is
        // cleared here and the next card starts from nothing.
        _engine.resetEvidence();
        _engine.resetSolver();
        _engine.clearPartial();
        _host.clearReadSnapshot();
        _host.keepCommittedSnapshot(false);
        _host.borderCommitLanded();
        cardLanded(id, userInitiated, false, false);
        // Trade scanning took the card into the Tray: its own line, a repeat as a warning.
        if (const TradeScan &trade = TradeScan::instance(); trade.isActive()) {
            // The repeat flag is set before the branch so the host has it in both outcomes. A
            // repeat gets only the warning, with no ping and no broadcast, yet counts as dealt
            // with.
            _host.tradeRepeat() = trade.repeat();
            if (_host.tradeRepeat()) {
                _host.coach(trade.coachLine(card.name()), CoachKind::warn);
                return true;
            }
            _host.play(u"ping"_s);
            _host.coach(trade.coachLine(card.name()), CoachKind::hit);
            _host.broadcast(card, std::nullopt);
            return true;
        }
        _host.play(u"ping"_s);
        _host.coach(card.name() + u" — looking in your binders"_s, CoachKind::hit);
        _host.broadcast(card, std::nullopt);
        // Clears a repeat flag left over from earlier trade scanning.
        _host.tradeRepeat() = false;
        return true;
    }

    // A card the user removed a moment ago.
    QHash<QString, microseconds> &removedAt = _host.removedAt();
    QSet<QString> &gone = _host.goneSinceRemoval();
    const auto removed = removedAt.constFind(id);
    if (removed != removedAt.constEnd()) {
        // An automatic commit must pass two tests: three seconds since the removal, and the card
        // seen out of frame in between. The user's own choice skips both. Either way the removal
        // is then forgotten, and the card goes on to the rescan check like any other.
        if (!userInitiated) {
            const microseconds elapsed = monotonicUs(_clock) - *removed;
            if (elapsed < kRemovalCooldown) {
                // Rounds up to whole seconds. At 1.2 s after the removal 1,800,000 µs are left,
                // which gives 1800 ms, and (1800 + 999) / 1000 shows 2.
                const qint64 leftMs = (kRemovalCooldown - elapsed).count() / 1000;
                const qint64 seconds = (leftMs + 999) / 1000;
                _host.coach(u"Removed — scanning again in "_s + QString::number(seconds) + u"…"_s, CoachKind::warn);
                return false;
            }
            // noteFrameForRemovals() fills this set from the frames, so waiting out the time is
            // not enough while the card stays in view.
            if (!gone.contains(id)) {
                _host.coach(u"Removed — move it out of frame to scan it again"_s, CoachKind::warn);
                return false;
            }
        }
        removedAt.remove(id);
        gone.remove(id);
    }

    // The card already on top of the pile, unless its printed proof makes it another finish.
    if (model::isTopCardRescan(rows, card) && !proofSplitsTop(card)) {
        // The nonfoil flow is asked before the refusal, because a second look at the top card may
        // be meant as its nonfoil copy. Only when the host declines is the card refused as the
        // same one.
        if (!followUp)
            _engine.noteSameCard();
        if (_host.wouldAddNonfoil(id)) {
            _host.flowNonfoilAdd(card);
            return true;
        }
        if (!followUp)
            saySameCard(card);
        return false;
    }

    _addNewRow(card, preserveFrameSnapshot, userInitiated);
    return true;
}

// Settles the finish first and only then stores the row, so that the list, the journal, the
// broadcast and the price tier all see the same finish.
void SessionCommit::_addNewRow(const CardResult &card, bool preserveFrameSnapshot, bool userInitiated)
{
    const QString &id = card.id();
    const QString game = _host.game();
    const QList<CardResult> finishRows = finishRowsOf(card);
    ScanEntry row(card, ScanEntry::Named {.finishRows = finishRows});

    // The printed proof of the finish; a lone finish row keeps the finish the row chose.
    const qint64 now = _clock.nowMs();
    const QString ocr = _engine.ocrText();
    const ScanEngine::ReleaseYear releaseYear = [this](const QString &set) { return _releaseYear(set); };
    const QString where = card.set() + u'/' + card.cn();
    bool proofGiven = false;
    // Two or more finish rows: the proof picks one by index. None: the proof names the finish of
    // the card itself. Exactly one: no proof is asked for.
    if (finishRows.size() >= 2) {
        const std::optional<int> index = _engine.familyRowFor(finishRows, now, ocr, releaseYear);
        proofGiven = index.has_value();
        // The index must lie inside the list, and one equal to the row's own changes nothing.
        // Result, index and finish have to change together or the row would contradict itself.
        // Index 0 is the nonfoil row; a proof of index 1 makes the row foil.
        if (index && *index != row.finishIndex && *index >= 0 && *index < finishRows.size()) {
            Diag::log(u"foil-proof: "_s + where + u" printed proof -> row "_s + QString::number(*index));
            row.result = finishRows.at(*index);
            row.finishIndex = *index;
            row.finish = *index != 0 ? u"foil"_s : u"nonfoil"_s;
        }
    } else if (finishRows.isEmpty()) {
        const std::optional<QString> finish = _engine.finishFor(card, now, ocr, releaseYear);
        proofGiven = finish.has_value();
        if (finish && *finish != row.finish) {
            Diag::log(u"foil-proof: "_s + where + u" printed proof -> "_s + *finish);
            row.finish = *finish;
        }
    }
    if (proofGiven && _engine.foilLastAscii()) {
        Diag::log(u"foil-proof: "_s + where + u" ascii star decided, "_s + QString::number(_engine.foilLastFrames())
            + u" frame(s)"_s);
    }

    _host.onForeignCommit(id);
    std::optional<qint64> &startedAt = _host.sessionStartedAt();
    // Only the first row sets the start of the session; later rows leave it as it is.
    if (!startedAt)
        startedAt = now;
    _host.activeTime().scanned();
    // The newest row goes first, which is what makes rows.first() the top card in
    // proofSplitsTop(). The list now holds its own copy, so later changes to the local row would
    // not reach it.
    _host.rows().prepend(row);
    // Set before the rebuild, so that the rebuild can already tell which row is new.
    _host.freshEntryNumber() = row.seq;
    _host.rebuild();
    _host.journal().noteAdd(row);
    static const QStringList artGames = {u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    if (!userInitiated && artGames.contains(game) && row.finishRows.size() >= 2)
        _host.artPickAfterLanding(row);
    // Cleared only now that the finish is settled; a proof left standing could decide the finish
    // of the next card.
    _engine.resetFoilProof();
    _engine.resetStampProof();
    _host.broadcast(card, row.finish);
    _calendar.record();
    _host.coach(card.name() + u" — added"_s, CoachKind::hit);
    _host.nudgeDrawer();

    const QString tier = _host.priceTier(row);
    // Any tier other than "high" and "median", an empty one included, gets the plain ping.
    _host.play(tier == u"high"_s ? u"ping_high"_s : tier == u"median"_s ? u"ping_mid"_s : u"ping"_s);

    // Magic hands over the card's cn. Other games use the key of the pack attempt's plan, and pass
    // none when there is no attempt or no plan.
    std::optional<QString> key;
    if (game == u"mtg"_s) {
        key = card.cn();
    } else if (const auto attempt = _engine.packAttempt(); attempt && attempt->plan) {
        key = attempt->plan->key;
    }
    _engine.commitUsing(solver_game_policy::usedChipIdsFor(game, _engine.trace()), key, id);

    _host.borderCommitLanded();
    cardLanded(id, userInitiated, true);
    // An automatic commit always keeps the snapshot; one made by the user keeps it only when the
    // caller asked for that.
    _host.keepCommittedSnapshot(!userInitiated || preserveFrameSnapshot);
    _host.clearReadSnapshot();
    _host.fetchPrice(row);
    _host.afterCommitTours();
}

void SessionCommit::saySameCard(const CardResult &card)
{
    // The border gives the repeat feedback for Magic, at most once per 900 ms for one family.
    if (_host.game() == u"mtg"_s) {
        // Trimmed and in lower case, so printings that share a name count as one family and share
        // one limit on the buzz.
        const QString family = card.name().trimmed().toLower();
        if (_host.borderRefusesSame(family))
            _host.play(u"buzz"_s);
        return;
    }
    _host.coach(u"Same card — tap its row for another copy"_s, CoachKind::warn);
}

// Decides whether a rescan of the top card is really another copy in a different finish; true lets
// addCard() go on to a new row. It stays false without a proof, when the proof agrees with the top
// row, and when the card does not exist in the proven finish.
bool SessionCommit::proofSplitsTop(const CardResult &card)
{
    const QList<ScanEntry> &rows = _host.rows();
    // An etched top row is its own finish: a proof of foil or nonfoil never splits it.
    if (_host.game() != u"mtg"_s || rows.isEmpty() || rows.first().finish == u"etched"_s)
        return false;
    const ScanEngine::ReleaseYear releaseYear = [this](const QString &set) { return _releaseYear(set); };
    const std::optional<bool> foil = _engine.printedFoil(card, _clock.nowMs(), _engine.ocrText(), releaseYear);
    if (!foil)
        return false;
    const QString proven = *foil ? u"foil"_s : u"nonfoil"_s;
    if (rows.first().finish == proven)
        return false;
    // Guards against a misread proof: a foil proof on a card known only as nonfoil must not add a
    // row. With fewer than two family rows the card's own finishes decide, otherwise one matching
    // row is enough.
    const QList<CardResult> family = finishRowsOf(card);
    if (family.size() < 2)
        return card.finishes().contains(proven);
    for (const CardResult &row : family) {
        if (row.finishes().contains(proven))
            return true;
    }
    return false;
}

void SessionCommit::cardLanded(const QString &cardId, bool answered, bool clearBorderShade, bool resetForCommit)
{
    _engine.landed(
        LandedArgs {.answered = answered, .clearBorderShade = clearBorderShade, .resetForCommit = resetForCommit});
    _host.cooldownsLanded(cardId);
}

// Records which removed cards have left the frame. A blank frame marks all of them, and a frame
// with a winner marks all but that winner: with A and B removed, a frame won by A marks only B. A
// frame that is neither blank nor won proves nothing and marks none. A mark stays until addCard()
// lets the card in again.
void SessionCommit::noteFrameForRemovals(bool blank, const std::optional<QString> &winnerId)
{
    const QHash<QString, microseconds> &removedAt = _host.removedAt();
    if (removedAt.isEmpty())
        return;
    QSet<QString> &gone = _host.goneSinceRemoval();
    for (auto it = removedAt.constBegin(); it != removedAt.constEnd(); ++it) {
        if (blank || (winnerId && *winnerId != it.key()))
            gone.insert(it.key());
    }
}

// Takes the family the engine has cached under the card's id, else works it out. An empty list
// means the card has no known family.
QList<CardResult> SessionCommit::finishRowsOf(const CardResult &card)
{
    if (const auto cached = _engine.finishFamily()[card.id()])
        return QList<CardResult>(cached->begin(), cached->end());
    return _mtgStarFamily(card).value_or(QList<CardResult> {});
}

std::optional<QList<CardResult>> SessionCommit::_mtgStarFamily(const CardResult &card)
{
    const QString lang = card.lang();
    // Siblings are looked up in the card's own language, so a family never mixes in a row asked
    // for in another one.
    const finish_family::StarSiblingLookup lookup
        = [this, lang](const QString &set, const QString &cn) { return _engine.fromIndex(set, cn, lang); };
    const std::optional<std::vector<CardResult>> family = finish_family::mtgStarFamilyOf(card, lookup);
    if (!family)
        return std::nullopt;
    // Only a family that was found is stored; a card without one goes through the lookup again on
    // the next call.
    _engine.putFinishFamily(*family);
    return QList<CardResult>(family->begin(), family->end());
}

std::optional<int> SessionCommit::_releaseYear(const QString &set)
{
    return _engine.releaseYearOf(set);
}

}  // namespace tandrel
