// The commit of one identified card into the scan session: a question, a find-mode lookup, a
// refused rescan or a new session row, in that order; a new row settles its finish from the
// printed proof, is journalled and counted, and sets off the page's side effects.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/card/model.h"
#include "app/scan_core/worker/scan_coach.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tandrel {

class ActiveTime;
class Clock;
class ScanCalendar;
class ScanEngine;
class SessionJournal;

// UI thread only. Owned by the scanner page whose session it fills; the session's members stay the
// page's and are reached through the host. Never waits: what it starts (the ambiguity handling,
// the art pick, the price fetch, the journal's writes) runs on by itself.
class SessionCommit final {
public:
    // Everything the commit stands on, all required: a missing one throws `std::invalid_argument` at
    // construction, so a page that forgot one never starts.
    struct Host {
        // --- the session the commit edits (the page's members) ---
        // The rows, newest first; the last added row's number; when the first row since a clear landed.
        std::function<QList<ScanEntry> &()> rows;
        std::function<std::optional<qint64> &()> freshEntryNumber;
        std::function<std::optional<qint64> &()> sessionStartedAt;
        // Card id -> when its row was removed (monotonic); the removed ids seen out of frame since.
        std::function<QHash<QString, std::chrono::microseconds> &()> removedAt;
        std::function<QSet<QString> &()> goneSinceRemoval;
        // The last find-mode commit repeated the trade list's card.
        std::function<bool &()> tradeRepeat;
        std::function<SessionJournal &()> journal;
        std::function<ActiveTime &()> activeTime;
        // The active game id ("mtg", "lorcana", …).
        std::function<QString()> game;
        // --- questions ---
        // The answer last given to a question (none when never answered).
        std::function<std::optional<QString>(const QString &pickId)> answerFor;
        // The questions' cooldowns hear of a landed card.
        std::function<void(const QString &cardId)> cooldownsLanded;
        // The measuring mode takes (logs) a question; the Pokémon title wait holds one.
        std::function<bool(const CardResult &)> measureTakes;
        std::function<bool(const CardResult &)> titleWaitHolds;
        // Hands a question to the page's ambiguity handling; true when a commit already settled it.
        std::function<bool(const CardResult &)> settleQuestion;
        // --- find mode and the foil rescan flow ---
        // Find mode armed with a callback consumes the card and answers true.
        std::function<bool(const CardResult &)> findMode;
        std::function<bool(const QString &cardId)> wouldAddNonfoil;
        std::function<void(const CardResult &)> flowNonfoilAdd;
        std::function<void(const QString &cardId)> onForeignCommit;
        // The art pick in the row's finish family (for the games whose finish rows differ by art).
        std::function<void(const ScanEntry &)> artPickAfterLanding;
        // --- side effects ---
        std::function<void(const QString &text, CoachKind kind)> coach;
        // "ping", "ping_mid", "ping_high" or "buzz".
        std::function<void(const QString &sound)> play;
        // The price tier of a new row: "common", "median" or "high".
        std::function<QString(const ScanEntry &)> priceTier;
        // The overlay broadcast, with the row's finish or without one.
        std::function<void(const CardResult &, const std::optional<QString> &finish)> broadcast;
        // The scan border: a refused same card of a border family (true: the border reports it, so the
        // buzz sounds) and a landed commit.
        std::function<bool(const QString &family)> borderRefusesSame;
        std::function<void()> borderCommitLanded;
        // Remembers the committed frame's misread-flag snapshot (true) or drops the kept one (false).
        std::function<void(bool keep)> keepCommittedSnapshot;
        // Forgets the frame's read snapshot and the engine's kept Gundam plate.
        std::function<void()> clearReadSnapshot;
        std::function<void(const ScanEntry &)> fetchPrice;
        std::function<void()> rebuild;
        std::function<void()> nudgeDrawer;
        std::function<void()> afterCommitTours;
    };
    // The engine, the calendar and the clock outlive the commit.
    SessionCommit(ScanEngine &engine, ScanCalendar &calendar, Clock &clock, Host host);
    Q_DISABLE_COPY_MOVE(SessionCommit)

    // Commits the card: true when it landed (a new row, a nonfoil copy or a find-mode lookup).
    // `followUp`: a second commit of one read, without the same-card feedback; `userInitiated`: the
    // user's pick, past the removal cooldown, the title wait and the art pick; `preserveFrameSnapshot`
    // keeps the committed frame for a misread flag of a user's pick.
    bool addCard(
        const CardResult &card, bool followUp = false, bool preserveFrameSnapshot = false, bool userInitiated = false);
    // The same-card feedback: the border's buzz for Magic (at most once per 900 ms a family), else the
    // coach line.
    void saySameCard(const CardResult &card);
    // Whether the printed proof makes this rescan of the top card another finish of it.
    bool proofSplitsTop(const CardResult &card);
    // The engine's landing bookkeeping, then the cooldowns.
    void cardLanded(
        const QString &cardId, bool answered = false, bool clearBorderShade = false, bool resetForCommit = true);
    // After each frame while removals wait: which removed cards have been out of frame since (a blank
    // frame, or one won by another card).
    void noteFrameForRemovals(bool blank, const std::optional<QString> &winnerId);
    // A card's finish rows: the engine's finish-family cache, else its Magic star family (the printing
    // and its star-numbered foil twin from the card index, kept in the cache once found); empty
    // when it has neither.
    QList<CardResult> finishRowsOf(const CardResult &card);

private:
    void _addNewRow(const CardResult &card, bool preserveFrameSnapshot, bool userInitiated);
    std::optional<QList<CardResult>> _mtgStarFamily(const CardResult &card);
    std::optional<int> _releaseYear(const QString &set);

    ScanEngine &_engine;
    ScanCalendar &_calendar;
    Clock &_clock;
    Host _host;
};

}  // namespace tandrel
