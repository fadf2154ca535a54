// The Tray: the one list of card copies the user has set aside to move, trash or sell, with the
// binders they were picked from, kept in carddata/cart.json through restarts.
#pragma once

#include "app/binders/store/binders.h"
#include "app/platform/core/completion.h"
#include "app/platform/core/notifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QObject;

namespace tandrel {

// Tray row -> copies, keyed by the row object, in the caller's order.
using TrayCounts = PickMap;

namespace cart {

// The same Tray row: game, card id, set, number, mark, finish, language and copy kind all equal, in
// that order; quantity, prices, names and times play no part.
bool sameCartRow(const BinderEntry &a, const BinderEntry &b);
// A fresh detached copy: same card, game, captured price, quantity, finish and copy kind; no Your
// Value, no sold records, no groups; added now.
std::shared_ptr<BinderEntry> cloneEntry(const BinderEntry &entry);
// The count of a row in a counts map (0 when absent); adding to a row appends it the first time.
qint64 countOf(const TrayCounts &counts, const BinderEntry *row);
void addCount(TrayCounts &counts, const std::shared_ptr<BinderEntry> &row, qint64 n);

}  // namespace cart

// The undo record of copies taken out of the Tray: (index when taken, the row, its quantity before).
struct TrayTake {
    struct Taken {
        qint64 index = 0;
        std::shared_ptr<BinderEntry> row;
        qint64 qtyBefore = 0;
    };
    std::vector<Taken> taken;
    // The Tray's change counter just before and just after the takes (none when made another way):
    // while the Tray still stands where the takes left it, putting back is their exact reverse.
    std::optional<std::pair<qint64, qint64>> revisions;
    // How many triples each take gave, latest take first, as `taken` holds them.
    std::vector<size_t> parts;

    bool isEmpty() const { return taken.empty(); }
    // The later record's triples first, then this record's; an empty side gives the other.
    TrayTake followedBy(const TrayTake &later) const;
};

// The undo record of repointSource.
struct TrayRepoint {
    struct Merged {
        qint64 index = 0;
        std::shared_ptr<BinderEntry> row;
        std::shared_ptr<BinderEntry> into;
        qint64 qty = 0;
    };
    QString fromId;
    QString toId;
    BinderRows moved;
    std::vector<Merged> merged;
};

// The Tray. One instance for the program (instance()); tests make their own on a folder. UI thread
// only. Every change calls the listeners, then queues a write of the whole file; writes run one
// after the other, and none runs before load() has read the file, so an early change never
// overwrites the saved Tray.
class CartService final {
public:
    using DataDir = std::function<QCoro::Task<std::optional<QString>>()>;

    static CartService &instance();
    // `dataDir` empty: the application data folder.
    explicit CartService(DataDir dataDir = {});
    Q_DISABLE_COPY_MOVE(CartService)

    // --- reading ---
    const BinderRows &rows() const { return _rows; }
    qint64 count() const;
    double totalUsd() const;
    bool anyPriced() const;
    bool anyUnpriced() const;
    std::optional<QString> sourceOf(const BinderEntry &row) const;
    BinderRows rowsFrom(const QString &binderId) const;
    // The first same row whose source equals `source` (none matches only rows without a source).
    std::shared_ptr<BinderEntry> rowMatching(
        const BinderEntry &entry, const std::optional<QString> &source = std::nullopt) const;
    // Copies of Tray rows from this binder that are the same row as any of `entries`.
    qint64 trayCopiesOf(const Binder &binder, const BinderRows &entries) const;
    // A row without a source of this game whose name folds to the fold of `name`.
    bool hasIdentity(const QString &game, const QString &name) const;
    // The binder's positive copies of rows under the entry's key that are the same Tray row.
    static qint64 binderHolds(Binder &binder, const BinderEntry &entry);

    // --- changing ---
    std::shared_ptr<BinderEntry> addEntry(const BinderEntry &entry);
    void addAll(const BinderRows &entries);
    // At most what the binder holds of each picked row, with the binder as source; the copies added.
    qint64 addFromBinder(Binder &binder, const PickMap &picks);
    // Above 0 sets the quantity; 0 or less removes the row. Saves either way.
    void setQty(const std::shared_ptr<BinderEntry> &row, qint64 qty);
    // A row without a source moves to another card (none: its own) or finish; answers the row that holds
    // the copies afterwards.
    std::shared_ptr<BinderEntry> retagEntry(
        const std::shared_ptr<BinderEntry> &row, const std::optional<CardResult> &card, const QString &finish);
    qint64 removeFromBinder(const Binder &binder, const BinderRows &entries);
    void removeIdentity(const QString &game, const QString &name);
    TrayTake take(const TrayCounts &counts, bool persist = true);
    void putBack(const TrayTake &take);
    TrayTake reconcile(Binder &binder, bool persist = true);
    TrayRepoint repointSource(const QString &fromId, const QString &toId);
    void unrepointSource(const TrayRepoint &repoint);

    // --- file and listeners ---
    // Reads cart.json once per run; later calls wait for that read. Rows made before it are kept after
    // the file's rows (merged as the adding operations would) and written once.
    QCoro::Task<void> load();
    bool loaded() const { return _loadStarted; }
    // Queues a write of the whole file; completes when it ran: true when the file was replaced.
    QCoro::Task<bool> save();
    // Waits until every write queued so far has run.
    QCoro::Task<void> saved();
    qint64 addListener(std::function<void()> listener);
    void removeListener(qint64 handle);

    // While held, writes are put off; the last release writes the Tray once if anything was put off.
    // A batch holds the Tray until the binders it changed are on disk.
    void holdSaves();
    void releaseSaves();

    // "<data>/carddata/cart.json", its folder made; none without a data folder.
    QCoro::Task<std::optional<QString>> _file();
    void _setSource(const BinderEntry &row, const std::optional<QString> &source);
    qint64 _indexOf(const BinderEntry *row) const;
    // Empties the Tray and forgets the load (tests of the one instance).
    void _resetForTest();

private:
    void _changed();
    void _notify();
    std::shared_ptr<BinderEntry> _merge(const BinderEntry &entry);
    void _queueSave();
    QCoro::Task<bool> _write();
    QCoro::Task<void> _loadBody();
    void _insertAt(qint64 index, const std::shared_ptr<BinderEntry> &row);
    bool _putBackInOnePass(const TrayTake &take);
    void _putBackExactly(const TrayTake &take);

    DataDir _dataDirFn;
    BinderRows _rows;
    // Counts the changes, so a write encoding the rows in slices knows they changed under it.
    qint64 _revision = 0;
    // The "tray source" side table: row object -> source binder id. Weak, so a row dropped everywhere
    // takes its entry with it; a stale address is told apart by the pointer it locks to.
    struct Source {
        std::weak_ptr<BinderEntry> row;
        QString id;
    };
    std::unordered_map<const BinderEntry *, Source> _sources;
    // One binder's Tray rows by a hash of their cart identity, made at the first count after a change
    // (a select page counts the copies of every tile in view at each redraw).
    struct CopiesIndex {
        qint64 revision = -1;
        QString binderId;
        std::unordered_map<std::size_t, BinderRows> rows;
    };
    mutable CopiesIndex _copiesIndex;
    const CopiesIndex &_copiesOf(const Binder &binder) const;
    bool _loadStarted = false;
    std::optional<Completion<bool>> _loading;
    // The file could not be read nor set aside: it is never written over this run.
    bool _blocked = false;
    int _holds = 0;
    bool _putOff = false;
    std::optional<Completion<bool>> _saveTail;
    // The last queued write has not started yet.
    bool _waiting = false;

    struct Listener {
        qint64 handle;
        std::function<void()> fn;
    };
    std::vector<Listener> _listeners;
    qint64 _nextHandle = 1;
};

// The floating Tray panel's mount point: the window the shell hands over once its start-up dialogs
// are done, on which the float and the Tray's toasts are shown; and the counters other screens steer
// the float with.
class CartOverlay final {
public:
    // Puts the float on the window and answers it, or null (the Tray's screen area installs it at start).
    using FloatMaker = std::function<QObject *(QObject *root)>;
    static void installFloat(FloatMaker maker);
    static bool hasFloat();

    // Records the window at every call; a call with a window makes the float on it unless one lives.
    static void mount(QObject *root);
    static bool mounted();
    // The mounted window while it lives, or null.
    static QObject *overlay();

    // Each request to open the panel raises it by one.
    static Notifier<int> &openRequests();
    // Kept by other screens (clamped at 0 by them): the request panel's carts shown, a card lifted in
    // a drag, a binder page in select mode.
    static Notifier<int> &suppressDepth();
    static Notifier<int> &liftDepth();
    static Notifier<int> &selectDepth();
    // Raises openRequests; its value before.
    static int openPanel();
    // Forgets the window, the float and the counters (tests).
    static void _resetForTest();
};

}  // namespace tandrel
