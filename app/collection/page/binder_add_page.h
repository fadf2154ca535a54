// A binder's add page: every card of the binder's game searched by name (or set and number), the
// binder's own copies ranked first, a found card opened on the card page where the printing owned is
// added; without the game's card data, the offer to download it.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"
#include "app/search/binder_add_index.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tandrel {

class BinderAddScreen;
class ReusedRows;
class TimerSource;

namespace binder_add_page {

// The download flow of a game's card data (the Search tab's add-a-game flow): asks, downloads, then
// runs `onAdopted`; `onBusy` hears the game when the download starts and none when it ends.
using OnAdopted = std::function<QCoro::Task<void>()>;
using OnBusy = std::function<void(std::optional<QString> game)>;
using AddGameFlow = std::function<QCoro::Task<bool>(QWidget *context, QString game, OnAdopted, OnBusy)>;

// What every add page stands on; installed once by the program's start-up.
struct Services {
    BinderAddData data;
    AddGameFlow addGame;
    // The card page over a found card's row (the binder grid's opener).
    binder_grid::CardDetailOpener openCard;
    TimerSource *timers = nullptr;
    // Told after every 6000 Magic names folded into a new index: the names done and the slice's
    // milliseconds (the benchmark's figures); may be unset.
    std::function<void(qsizetype done, qint64 ms)> onMtgSlice;

    // Throws std::invalid_argument naming the first missing member.
    void require() const;
};
// Checks the services and keeps them for every page from now on.
void install(Services services);
bool installed();
// Throws std::logic_error when nothing was installed.
const Services &services();
// Back to none (tests).
void uninstall();

// The program's card data: the Magic pack and printings index, the game packs and the live prices.
BinderAddData programData();
// The program's card data, the binder grid's card page (installed first) and the real timers, with the
// download flow of the area above.
Services programServices(AddGameFlow addGame);

// Pushes the add page for the binder over the context's window; completes when it has closed.
QCoro::Task<void> open(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder);

}  // namespace binder_add_page

// The page's logic, testable without painting.
class _BinderAddScreenState final {
public:
    static constexpr std::chrono::milliseconds kDebounce {150};
    // Indexes of more documents than this are searched on a worker: a short query over 30,000 Magic
    // names takes most of a frame; a game's pack is answered at once.
    static constexpr qsizetype kOffThreadDocs = 20000;
    // Runs a search job off the UI thread; the default is the global thread pool.
    using Runner = std::function<void(std::function<void()> job)>;

    _BinderAddScreenState(
        BinderAddScreen &view, BinderStore &store, std::shared_ptr<Binder> binder, binder_add_page::Services services);
    ~_BinderAddScreenState();
    Q_DISABLE_COPY_MOVE(_BinderAddScreenState)

    // Joins the store's merges, builds the binder's owned map and starts the index (not waited for).
    void start();
    // Leaves the merges, cancels a pending run and lets the adopted index forget its last query.
    void dispose();
    bool mounted() const { return _mounted; }

    const QString &_game() const;
    const std::shared_ptr<UniversalIndex> &index() const { return _index; }
    bool building() const { return _building; }
    const QString &query() const { return _query; }
    const std::vector<SearchDoc> &results() const { return _results; }
    qsizetype total() const { return _total; }
    bool packMissing() const { return _packMissing; }
    const std::optional<QString> &downloading() const { return _downloading; }
    const OwnedIndex::RowsByKey &mine() const { return _mine; }
    // A run is due, or searching on a worker.
    bool runPending() const { return _debounce != 0 || _runningTicket != 0; }
    // Moves each time the owned map is built again.
    qint64 mineStamp() const { return _mineStamp; }

    // Builds or adopts the game's index; a call while one builds does nothing.
    QCoro::Task<void> _ensureIndex();
    void _adopt(std::shared_ptr<UniversalIndex> index);
    // The search over the index with the pins: at once, or on a worker for a large index, whose answer
    // lands only if no later run was started meanwhile and the page is still there.
    void _rerun();
    // Replaces the worker that runs searches and the index size from which they go to it (tests).
    void setRunner(Runner runner, qsizetype offThreadDocs);
    // A key in the field: the run is due 150 ms after the last one; the page rebuilds now.
    void _onChanged(const QString &text);
    // The binder's rows with copies under their document ids (as OwnedIndex::forBinder groups them),
    // folded a few milliseconds at a time and begun again when the binder changes meanwhile.
    QCoro::Task<OwnedIndex::RowsByKey> _buildMine();
    bool mineBuilding() const { return _mineBuilding; }
    void _onStoreMerged();
    // The game's card data through the download flow; the index is built again once it is in.
    QCoro::Task<void> _downloadPack();
    // A found card: the binder's dearest row of it, else a new row of the chosen printing, on the card
    // page; afterwards emptied rows leave the binder and the store is saved.
    QCoro::Task<void> _open(SearchDoc doc);
    // What a result row shows.
    binder_add::RowLook _rowLook(const SearchDoc &doc) const;

private:
    // Builds `_mine` again (once more when asked during a build), then redraws or runs the search.
    QCoro::Task<void> _refreshMine(bool rerun);
    std::shared_ptr<const JsonMap> _pack() const;
    void _takeRun(binder_add::Run run);
    QList<Printing> _printingsOf(const SearchDoc &doc) const;

    BinderAddScreen &_view;
    BinderStore &_store;
    std::shared_ptr<Binder> _binder;
    binder_add_page::Services _services;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _mounted = false;

    int _debounce = 0;
    // Each run takes a ticket; a worker's answer lands only under the newest one, which the workers see
    // too, so a search overtaken while it waited for a worker is not worked out at all.
    quint64 _ticket = 0;
    quint64 _runningTicket = 0;
    std::shared_ptr<std::atomic<quint64>> _newestTicket = std::make_shared<std::atomic<quint64>>(0);
    Runner _runner;
    qsizetype _offThreadDocs = kOffThreadDocs;
    std::shared_ptr<UniversalIndex> _index;
    bool _building = false;
    QString _query;
    std::vector<SearchDoc> _results;
    qsizetype _total = 0;
    OwnedIndex::RowsByKey _mine;
    qint64 _mineStamp = 0;
    bool _mineBuilding = false;
    bool _mineAgain = false;
    bool _packMissing = false;
    std::optional<QString> _downloading;
    qint64 _mergeListener = 0;
};

class BinderAddScreen final : public QWidget {
public:
    BinderAddScreen(BinderStore &store, std::shared_ptr<Binder> binder, binder_add_page::Services services,
        QWidget *parent = nullptr);
    ~BinderAddScreen() override;

    _BinderAddScreenState &state() { return *_state; }
    const std::shared_ptr<Binder> &binder() const { return _binder; }
    QLineEdit *searchField() const { return _field; }
    // The result rows filled with the current results so far (they are filled a few at a time).
    size_t filledRows() const;
    // Rows made while the page waits for its first key: as many as a run shows, so typing only fills
    // rows (making one costs a millisecond, filling one a few microseconds).
    static constexpr size_t kPreparedRows = binder_add::kShown;

    // Redraws the body from the state.
    void rebuild();
    // The same, in a turn of its own (once however often it is asked before).
    void rebuildSoon();
    // Takes the page off the window's page stack.
    void close();

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class _BinderAddScreenState;
    QWidget *_searchField(QWidget *parent);
    QWidget *_body(QWidget *parent);
    QWidget *_missingPack(QWidget *parent);
    // The results: the heading over rows made once and filled again for each run.
    QWidget *_resultsList(QScrollArea *scroll, QWidget *parent);
    void _showResults();
    // What the body shows, as text: the body is built again only when it changes.
    QString _bodySig() const;

    std::shared_ptr<Binder> _binder;
    std::unique_ptr<_BinderAddScreenState> _state;
    QLineEdit *_field = nullptr;
    QWidget *_clear = nullptr;
    QVBoxLayout *_bodySlot = nullptr;
    // The body other than results (loader, missing pack, hint, no match), built for each change.
    QWidget *_bodyWidget = nullptr;
    QWidget *_resultsBox = nullptr;
    QVBoxLayout *_resultsColumn = nullptr;
    QVBoxLayout *_rowsColumn = nullptr;
    QWidget *_heading = nullptr;
    QString _headingText;
    std::vector<QWidget *> _rowPool;
    ReusedRows *_reused = nullptr;
    QString _shownSig;
    bool _closed = false;
    bool _rebuildQueued = false;
    bool _rowsPrepared = false;
};

}  // namespace tandrel
