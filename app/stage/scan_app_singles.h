// The scanner's singles selling mode: turned on with the bulk price paid, every card scanned from then
// on asked what it sold for, the sold prices under the rows, the band's totals, and "Save singles"
// filing the cards with their sold prices into a new binder.
#pragma once

#include "app/platform/core/completion.h"
#include "app/session/filing.h"
#include "app/stream/rips/desktop_singles.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class ScanEntry;

// UI thread only. Owned by the scanner page; every step after a wait checks that it still lives and
// that the page is mounted. Rows are known by their sequence numbers. The mode lives in memory only:
// a restart ends it and forgets the sold prices not saved.
class ScanAppDesktopSingles final {
public:
    struct CostAnswer {
        std::optional<double> cost;
    };
    // All required: a missing one throws `std::invalid_argument` at construction.
    struct Host {
        // The session's rows, newest first.
        std::function<QList<ScanEntry>()> rows;
        std::function<bool()> mounted;
        std::function<void(const QString &text)> toast;
        std::function<void(const QString &line)> log;
        // "Start selling singles": none when cancelled.
        std::function<QCoro::Task<std::optional<CostAnswer>>()> askSinglesCost;
        // "Sold for?" of a card (its name and TCG price text): none for "Not sold".
        std::function<QCoro::Task<std::optional<double>>(QString name, QString tcgLabel)> askSoldPrice;
        // A question with one action: true only when confirmed.
        std::function<QCoro::Task<bool>(QString title, QString message, QString action)> confirm;
        // Files the rows into new binders named `name` (one per game), with the cost on the first and
        // the sold prices on the rows' binder rows; says itself how it went.
        std::function<QCoro::Task<RipFilingResult>(
            QList<ScanEntry> rows, QString name, std::optional<double> cost, QHash<qint64, QList<double>> sold)>
            fileSingles;
        std::function<void()> rebuild;
        // The local date and time now.
        std::function<QDateTime()> now;
    };
    explicit ScanAppDesktopSingles(Host host);
    ~ScanAppDesktopSingles();
    Q_DISABLE_COPY_MOVE(ScanAppDesktopSingles)

    bool singlesOn() const { return _singlesOn; }
    const std::optional<double> &singlesCost() const { return _singlesCost; }

    // On: asks the bulk cost first. Off: asks first while singles are not saved yet.
    QCoro::Task<void> _toggleSingles();
    // After the frame that shows a commit: the new singles rows join the question queue, oldest first,
    // each once; then the questions are asked one at a time.
    void _singlesEnqueue();
    // A row that counts as a single: the mode is on and the row came after its start.
    bool _isSinglesRow(qint64 seq) const;
    // The singles rows in session order (newest first).
    QList<ScanEntry> _singlesRows() const;
    // The sold price of a singles row, none when it has none.
    std::optional<double> soldPrice(qint64 seq) const;
    // The strip's tap: the question again; "Not sold" keeps the old price.
    QCoro::Task<void> _editSold(qint64 seq);
    // Singles rows not saved yet.
    qint64 unsavedCount() const;
    QCoro::Task<void> _saveSingles();
    SinglesTotals _singlesTotals() const;
    // "$" and the row's price with two decimals, or "—" without a price.
    static QString _tcgLabel(const ScanEntry &row);
    // A short text that changes whenever what the singles show changes (the layouts rebuild on it).
    QString shownKey() const;

    bool askingSold() const { return _askingSold; }
    const QList<qint64> &soldQueue() const { return _soldQueue; }

private:
    Detached _drainSold();
    std::optional<ScanEntry> _row(qint64 seq) const;

    Host _host;
    bool _singlesOn = false;
    std::optional<double> _singlesCost;
    QSet<qint64> _singlesBaseline;
    QHash<qint64, double> _soldPrices;
    QSet<qint64> _soldQueued;
    QSet<qint64> _singlesSaved;
    QList<qint64> _soldQueue;
    bool _askingSold = false;
    bool _singlesCostUsed = false;
    // A cost question or a stop question is open: another press of the key waits for it.
    bool _toggling = false;
    // Rows a save is filing now: a second save meanwhile leaves them to it, and its cost too.
    QSet<qint64> _saving;
    bool _costClaimed = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
