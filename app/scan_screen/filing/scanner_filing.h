// The scanner page's filings into binders: the walk over the session's games at the session end,
// the row sheet's single-row add, the rip filing, a pile kept for later and the filed line of a row.
#pragma once

#include "app/scan_core/worker/scan_coach.h"
#include "app/session/filing.h"
#include "app/session/session_games.h"
#include "app/session/session_journal.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class Binder;
class BinderStore;
class UndoLog;

// UI thread only. Owned by the scanner page; the session rows, the journal, the store and the undo
// log stay the page's, reached through the host. Steps that wait hold a weak copy and do nothing once
// the controller is gone or the page has been torn down.
class ScannerFiling final {
public:
    // The binder offer: the sheet's title, subtitle and the binders listed, with the trash tile in a
    // walk over several games and the buyer tile for a single row.
    struct GroupOffer {
        SessionGameGroup group;
        QString label;
        QString title;
        QString subtitle;
        std::vector<std::shared_ptr<Binder>> binders;
        bool trashTile = false;
        bool soldTo = false;
    };
    // The answer of the offer: a binder, or null for the trash.
    struct GroupRoute {
        std::shared_ptr<Binder> binder;
    };
    // The questions of a filing; each answers none when dismissed. An unset question ends the filing.
    struct Asks {
        std::function<QCoro::Task<std::optional<GroupRoute>>(GroupOffer)> offerGroup;
        std::function<QCoro::Task<std::optional<DupChoice>>(GroupFileSplit, QString binderName)> askDuplicate;
        std::function<QCoro::Task<std::optional<PileChoice>>(QString body, bool showNext, QString title)> askPile;
    };
    struct Outcome {
        qint64 cards = 0;
        std::optional<SessionGameGroup> filing;
        bool stop = false;
    };
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message, QString action)>;

    // What a filing stands on, all required (a missing one throws `std::invalid_argument` naming it at
    // construction).
    struct Host {
        // The page has started and not been torn down.
        std::function<bool()> mounted;
        // The process-wide binder store and undo log, none before the page is given them.
        std::function<BinderStore *()> store;
        std::function<UndoLog *()> undoLog;
        // The screen's questions (the screen fills them; an unset one ends the filing).
        std::function<const Asks &()> asks;
        // The page's one-action question; an empty one trashes nothing.
        std::function<Confirm()> confirm;
        std::function<QList<ScanEntry> &()> rows;
        std::function<std::optional<qint64> &()> sessionStartedAt;
        std::function<SessionJournal &()> journal;
        std::function<QString()> game;
        std::function<QString()> dataDir;
        // The cards in the session, counting copies.
        std::function<qint64()> count;
        // Rows left the session through a filing or the trash: the foil rescan flow hears of each, the
        // engine's ballots and the fresh mark go, and once the session is empty everything kept about
        // it (its start, active time, answers, removals and the read snapshot).
        std::function<void(const QList<ScanEntry> &removed)> rowsDropped;
        std::function<void(const QString &text)> toast;
        std::function<void(const QString &text, CoachKind kind)> setCoach;
        // The coach line after a walk (binders, cards saved, cards trashed, the last binder, a pile kept).
        std::function<void(int, int, int, const QString &, bool)> afterWalk;
        std::function<void()> rebuild;
        std::function<void(const QString &line)> log;
    };
    explicit ScannerFiling(Host host);
    ~ScannerFiling();
    Q_DISABLE_COPY_MOVE(ScannerFiling)

    // The walk at the session end: each game's rows offered a binder (or the trash in a walk over
    // several games), then what becomes of the pile.
    QCoro::Task<void> saveSession();
    // Whether a filing may run: the page started (so its store and undo log are there) and the
    // questions it needs are answered by the screen; false, with the reason logged once per call.
    bool ready(const QString &what, bool needsPile) const;
    GroupOffer groupOffer(BinderStore &store, const SessionGameGroup &group, bool multiGame, bool soldTo) const;
    QCoro::Task<Outcome> fileGroupInto(BinderStore &store, SessionGameGroup group, std::shared_ptr<Binder> binder);
    // Keeps these rows as the pile for later (the journal notes it).
    QCoro::Task<bool> keepPile(QList<ScanEntry> rows);
    void dropGroup(const SessionGameGroup &group);
    // The row sheet's add of one row to a binder.
    QCoro::Task<void> addEntry(ScanEntry row);
    // A rip's or a singles sale's rows into new binders, with the filing's toast and coach line; not
    // ok (nothing filed) when the page did not start or went meanwhile.
    QCoro::Task<RipFilingResult> fileRip(QList<ScanEntry> rows, QString name, std::optional<double> cost = std::nullopt,
        QHash<qint64, QList<double>> sold = {}, QString what = QStringLiteral("Rip"));
    // "Filed to Box" and the like for a row; none when it is not filed.
    std::optional<QString> filedLine(const ScanEntry &row) const;

private:
    // The steps of the walk at the session end: go on to the next group, end the walk (its closing
    // line follows), or leave it as it is.
    enum class WalkStep { next, end, leave };
    struct SaveWalk;
    void _closeWalk(const SaveWalk &walk);
    QCoro::Task<WalkStep> _trashGroup(std::weak_ptr<int> alive, SaveWalk &walk, SessionGameGroup group);
    QCoro::Task<WalkStep> _fileGroupStep(std::weak_ptr<int> alive, BinderStore &store, SaveWalk &walk,
        SessionGameGroup group, std::shared_ptr<Binder> binder);
    QCoro::Task<WalkStep> _pileStep(
        std::weak_ptr<int> alive, SaveWalk &walk, SessionGameGroup group, PileChoice answer);

    Host _host;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
