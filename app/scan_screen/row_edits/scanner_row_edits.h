// The scanner page's edits of rows already in the session: a row's finish and finish row, the top
// row's finish button, the foil rescan flow's nonfoil adds and moves onto the foil pile, and the foil
// count questions that split a stack.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/card/model.h"
#include "app/model/card/screen_context.h"
#include "app/scan_core/worker/scan_coach.h"
#include "app/scan_screen/sheets/foil_piles.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class ActiveTime;
class SessionJournal;

// UI thread only. Owned by the scanner page; the rows, the foil rescan flow and the session members
// stay the page's, reached through the host. Questions that wait hold a weak copy and do nothing once
// the controller is gone or the page has been torn down.
class ScannerRowEdits final {
public:
    using FoilCountAsk = std::function<QCoro::Task<std::optional<int>>(QString name, int total)>;
    // What the edits stand on, all required (a missing one throws `std::invalid_argument` naming it
    // at construction).
    struct Host {
        std::function<QList<ScanEntry> &()> rows;
        std::function<std::optional<qint64> &()> freshEntryNumber;
        std::function<std::optional<qint64> &()> sessionStartedAt;
        std::function<FoilRescanFlow &()> foilFlow;
        std::function<ActiveTime &()> activeTime;
        std::function<SessionJournal &()> journal;
        // The page has started and not been torn down.
        std::function<bool()> mounted;
        std::function<qint64()> nowMs;
        // "How many are foil?" (the screen's; an empty one closes every question).
        std::function<FoilCountAsk()> foilCountAsk;
        // The list's foil rescan flow: a finish tap moves a copy to the foil pile, the move itself, the
        // arming after a tap, the foil-count question of a nonfoil stack.
        std::function<bool(const ScanEntry &)> tapTransfers;
        std::function<void(const ScanEntry &)> transfer;
        std::function<void(const ScanEntry &)> armFromTap;
        std::function<void(const ScanEntry &)> stackAsk;
        // The landing of a nonfoil add: the engine's foil and stamp proofs and its evidence start over,
        // the calendar counts a scan, the overlay hears of a new row, the scan border lands, the card's
        // question waits end, the committed frame's snapshot is kept and the read snapshot forgotten.
        std::function<void()> resetProofs;
        std::function<void()> resetEvidence;
        std::function<void()> recordScan;
        std::function<void(const CardResult &, const std::optional<QString> &finish)> broadcast;
        std::function<void()> borderLanded;
        std::function<void(const QString &cardId, bool newRow)> cardLanded;
        std::function<void()> keepSnapshot;
        std::function<void()> clearReadSnapshot;
        // The price tier of a new row: "common", "median" or "high".
        std::function<QString(const ScanEntry &)> priceTier;
        std::function<void(const ScanEntry &)> fetchPrice;
        std::function<void(const QString &text, CoachKind kind)> coach;
        std::function<void(const QString &sound)> play;
        std::function<void(const QString &text)> toast;
        // A toast with its own line limit: false when the page has none (the plain toast then shows).
        std::function<bool(const ToastSpec &)> toastWith;
        std::function<void()> rebuild;
        std::function<void(const QString &line)> log;
    };
    explicit ScannerRowEdits(Host host);
    ~ScannerRowEdits();
    Q_DISABLE_COPY_MOVE(ScannerRowEdits)

    // The finish after the row's one, cycling; "nonfoil" for a card without finishes.
    QString nextFinishOf(const ScanEntry &entry) const;
    // The foil rescan flow's rescan of its armed card: a copy onto its nonfoil row, or a new nonfoil
    // row from the top row; false when there is no row to add to.
    bool flowNonfoilAdd(const QString &cardId);
    // A finish tap moves a copy of the top row onto its foil pile (or cycles the finish once the pile
    // is gone).
    void flowFoilTransfer();
    QCoro::Task<std::optional<int>> askFoilCount(ScanEntry row);
    ScanEntry mtgFlagFoilTwin(const ScanEntry &row, const QString &finish) const;
    void finishFoilSplit(const ScanEntry &row, const ScanEntry &twin, bool refetch);
    // The foil-count question of a nonfoil stack for a finish, a finish row, or the top row's button.
    QCoro::Task<void> foilStackAskFlag(ScanEntry row, QString finish, std::optional<int> count = std::nullopt);
    QCoro::Task<void> foilStackAskFamily(ScanEntry row, int index, std::optional<int> count = std::nullopt);
    QCoro::Task<void> foilStackAskTop(ScanEntry row, std::optional<int> count = std::nullopt);
    // The top row's foil question is asked and runs on by itself.
    void foilStackAskTopLater(const ScanEntry &row);
    void toggleSlab();
    // A finish or finish row chosen for a row (the last-card panel, the row sheet): a nonfoil stack
    // asks how many are foil, anything else changes the row.
    void pickEntryFinish(const ScanEntry &row, const QString &finish);
    void pickEntryFinishRow(const ScanEntry &row, int index);
    // The top row's finish button.
    bool topCanFoil() const;
    void cycleTopFinish();
    QString entryFinishName(const ScanEntry &entry) const;
    bool entryIsNonfoil(const ScanEntry &entry) const;
    QString topFinishName() const;

private:
    // The foil count given, else asked; none when no count comes, or the page or the row is gone by then.
    QCoro::Task<std::optional<int>> _foilCountFor(ScanEntry row, std::optional<int> count);

    Host _host;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    QObject _context;
};

}  // namespace tandrel
