// A binder's add page: the search over every card of the binder's game, its results with the binder's
// own copies first, the card page over a found card, and the missing-pack view with its download.
#include "app/collection/page/binder_add_page.h"

#include "app/binders/store/binder_io.h"
#include "app/collection/tab/collection_views.h"
#include "app/diag/diag.h"
#include "app/model/json/packed_map_view.h"
#include "app/platform/core/completion.h"
#include "app/recognition/core/timer_source.h"
#include "app/search/pixel_loader.h"
#include "app/search/search_docs_build.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/reused_rows.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/tandrel_shell.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <mutex>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace binder_add_page {

namespace {

// One slot for the whole program, made at the first call. It is empty before `install` and again
// after `uninstall`.
std::optional<Services> &installedServices()
{
    static std::optional<Services> slot;
    return slot;
}

}  // namespace

// Throws at the first part that is not set. It runs in `install` and again when a page's state is
// built, so services handed straight to a page are checked too.
void Services::require() const
{
    data.require();
    if (!addGame)
        throw std::invalid_argument("the add page needs the game download flow (binder_add_page::Services::addGame)");
    if (!openCard)
        throw std::invalid_argument("the add page needs the card page (binder_add_page::Services::openCard)");
    if (!timers)
        throw std::invalid_argument("the add page needs its timers (binder_add_page::Services::timers)");
}

// The check comes before the assignment: a refused set throws and leaves the earlier one in place.
// A second install replaces the first, while pages already open go on with their own copy.
void install(Services services)
{
    services.require();
    installedServices() = std::move(services);
}

bool installed()
{
    return installedServices().has_value();
}

// The reference points into the slot, so it holds only until `uninstall`. `open` passes it by
// value to the page, which keeps a copy.
const Services &services()
{
    if (!installedServices())
        throw std::logic_error("the add page's services were never installed (binder_add_page::install)");
    return *installedServices();
}

void uninstall()
{
    installedServices().reset();
}

// Without a page stack around `context`, or without a binder, it completes at once and shows
// nothing. The task otherwise ends when the stack's push does.
QCoro::Task<void> open(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder)
{
    PageStack *stack = PageStack::of(context);
    if (!stack || !binder)
        co_return;
    auto *page = new BinderAddScreen(store, std::move(binder), services());
    auto pushing = stack->push(page);
    co_await std::move(pushing);
}

}  // namespace binder_add_page

namespace {

using OneLine = OneLineLabel;

// A result row: the thumbnail, the name over the printings line, and a plus; a tap opens the card.
// Made once and filled again for each run's results.
class AddRow final : public QAbstractButton {
public:
    // The thumbnail, the labels and the plus let mouse events through, so a press anywhere on the
    // row reaches the button itself. The click handler is connected once and reads the row's
    // document at the time of the click, so `fill` can give the row another card without
    // connecting again.
    AddRow(std::function<void(const SearchDoc &)> onTap, QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        _line = new QHBoxLayout(this);
        _line->setContentsMargins(4, 6, 4, 6);
        _line->setSpacing(12);
        _thumb = new TdCardThumb(std::nullopt, QString(), std::nullopt, 34, 46, this);
        _thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        _line->addWidget(_thumb);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        _title = new OneLine(QString(), kit::font(14, 600), kit::kInk, this);
        _title->setObjectName(u"binder-add-row-name"_s);
        texts->addWidget(_title);
        _sub = collection_views::plainLabel(QString(), kit::font(12), kit::kInk55, this);
        _sub->setObjectName(u"binder-add-row-line"_s);
        texts->addWidget(_sub);
        for (QLabel *label : {static_cast<QLabel *>(_title), _sub})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        _line->addLayout(texts, 1);
        auto *plus = collection_views::plainLabel(u"add"_s, kit::icons(20), kit::kAccent, this);
        plus->setAttribute(Qt::WA_TransparentForMouseEvents);
        _line->addWidget(plus);
        connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
            if (_doc)
                onTap(*_doc);
        });
    }
    // Replaces all that the row shows, since it may still hold a card of an earlier run. The
    // object name carries the card's id until `retire` puts the plain one back.
    void fill(const SearchDoc &doc, const binder_add::RowLook &look)
    {
        _doc = doc;
        setObjectName(u"binder-add-row-"_s + doc.id());
        setAccessibleName(doc.name());
        _thumb->setCard(look.picture, look.setLabel, std::nullopt);
        _title->setFull(doc.name());
        _sub->setText(binder_add::printingsLine(look.printings, look.owned));
    }
    // Shows no result until it is filled again.
    void retire()
    {
        // Without a document a click does nothing, so a row kept for later cannot open the card it
        // showed before.
        _doc.reset();
        setObjectName(u"binder-add-row"_s);
    }

protected:
    // Empty on purpose: `QAbstractButton` leaves painting to its subclass, and here the child
    // widgets draw all there is to see.
    void paintEvent(QPaintEvent *) override { }

private:
    QHBoxLayout *_line = nullptr;
    TdCardThumb *_thumb = nullptr;
    OneLine *_title = nullptr;
    QLabel *_sub = nullptr;
    std::optional<SearchDoc> _doc;
};

// After a finished download the index is built again, while the page is there.
QCoro::Task<void> ensureAfterInstall(_BinderAddScreenState *self, std::weak_ptr<bool> alive)
{
    // The download can end after the page has gone, so the flag is tested before `self` is used.
    if (alive.expired())
        co_return;
    QCoro::Task<void> building = self->_ensureIndex();
    co_await std::move(building);
}

// The page's own start of the index: a build that fails is logged, and the page stays on its loader.
QCoro::Task<void> ensureLogged(_BinderAddScreenState *self)
{
    // When the build throws, the guard in `_ensureIndex` clears `_building`, so a later call can
    // start again. `_index` stays null, and that is what keeps the loader up.
    try {
        QCoro::Task<void> building = self->_ensureIndex();
        co_await std::move(building);
    } catch (const std::exception &e) {
        Diag::log(u"binder add: the card catalog could not be built: "_s + QString::fromUtf8(e.what()));
    }
}

// An index keeps the last query's hits to narrow the next one: one search at a time touches any of
// them, whichever page and thread runs it.
std::mutex &addIndexSearch()
{
    // One lock for all pages rather than one per page, because pages of the same game can share
    // the index held in the slot.
    static std::mutex m;
    return m;
}

QLabel *centredLine(const QString &text, const QString &key, QWidget *parent)
{
    auto *label = collection_views::plainLabel(text, kit::body(), kit::kInk55, parent);
    label->setObjectName(key);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// --- state ---

_BinderAddScreenState::_BinderAddScreenState(
    BinderAddScreen &view, BinderStore &store, std::shared_ptr<Binder> binder, binder_add_page::Services services)
    : _view(view)
    , _store(store)
    , _binder(std::move(binder))
    , _services(std::move(services))
{
    _services.require();
}

// `dispose` ends the page's work first; dropping the flag then makes each weak copy held by a
// waiting coroutine or a queued answer read as expired.
_BinderAddScreenState::~_BinderAddScreenState()
{
    dispose();
    _alive.reset();
}

const QString &_BinderAddScreenState::_game() const
{
    return _binder->game();
}

// Sets the page going once; a second call does nothing. From here on `_mounted` is true, which the
// search and the merge listener require before they act.
void _BinderAddScreenState::start()
{
    if (_mounted)
        return;
    _mounted = true;
    TandrelShellState::warmScanner().set(true);
    _mergeListener = _store.addMergeListener([this] { _onStoreMerged(); });
    // Each in a turn of its own after the page's first frame: both begin with a slice of work. Zero timers,
    // one after the other: queued calls would all run in the pass that lays out and paints the page.
    [](_BinderAddScreenState *self, std::weak_ptr<bool> alive) -> Detached {
        // The lambda captures nothing and takes its values as parameters: these are kept in the
        // coroutine's frame, while the lambda object itself is gone after this statement. After
        // each wait the flag is tested before `_mounted`, because `self` may no longer exist.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (alive.expired() || !self->_mounted)
            co_return;
        QCoro::connect(self->_refreshMine(true), &self->_view, [] {});
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (alive.expired() || !self->_mounted)
            co_return;
        QCoro::connect(ensureLogged(self), &self->_view, [] {});
    }(this, _alive);
}

// Reached from `close`, from the view's destructor and from the state's own; `_mounted` lets only
// the first of them act. It takes back what `start` and typing set up: the merge listener, the
// waiting timer and the searches under way.
void _BinderAddScreenState::dispose()
{
    if (!_mounted)
        return;
    _mounted = false;
    _store.removeMergeListener(_mergeListener);
    _mergeListener = 0;
    _services.timers->cancel(_debounce);
    _debounce = 0;
    _runningTicket = 0;
    // The raised ticket makes a job still waiting on a worker skip its search, and an answer
    // already posted count as stale.
    _newestTicket->store(++_ticket);
    // This is the index's own `reset`, not the pointer's: the slot may still share the index with
    // other pages. The lock is needed because a worker may be searching it, so closing can wait
    // for that search to end.
    if (_index) {
        const std::lock_guard lock(addIndexSearch());
        _index->reset();
    }
}

// Null for Magic, whose names and printings come from the printings index, and also null when the
// game's pack is not there.
std::shared_ptr<const JsonMap> _BinderAddScreenState::_pack() const
{
    return _game() == u"mtg"_s ? nullptr : _services.data.packOf(_game());
}

// Gets the game's search index, from the shared slot when the key matches and else by building it
// in slices, and hands it to `_adopt`. One build runs at a time for a page: a call during a build
// returns at once without waiting for it.
QCoro::Task<void> _BinderAddScreenState::_ensureIndex()
{
    if (_building)
        co_return;
    _building = true;
    const std::weak_ptr<bool> alive = _alive;
    // Copies: the build may outlive the page, and touches it only while it is there.
    const BinderAddData data = _services.data;
    const QString game = _game();
    // Clears `_building` on each way out, an exception or an early return included; otherwise one
    // failed build would block all later ones. It checks the flag first, since the frame can
    // outlast the page.
    struct Clear {
        _BinderAddScreenState *self;
        std::weak_ptr<bool> alive;
        ~Clear()
        {
            if (!alive.expired())
                self->_building = false;
        }
    } clear {this, alive};
    std::vector<SearchDoc> docs;
    QString key;
    binder_add::IndexSlot &slot = binder_add::indexSlot();
    if (game == u"mtg"_s) {
        QCoro::Task<bool> checking = data.magicCheck();
        const bool present = co_await std::move(checking);
        if (alive.expired())
            co_return;
        // For Magic an absent pack does not stop the build: the index is made from the names of
        // the printings index, and `_body` then shows the download view.
        _packMissing = !present;
        QCoro::Task<void> readying = data.ensurePrintings();
        co_await std::move(readying);
        if (alive.expired())
            co_return;
        // The generation is read only after the printings are ready, so the key belongs to the
        // names read just below.
        key = binder_add::indexKey(game, data.printingsGeneration(), {});
        if (slot.index && slot.key == key) {
            _building = false;
            _adopt(slot.index);
            co_return;
        }
        // A false answer from the sliced build ends this one before the slot is written, so a
        // half-filled list of documents does not become the shared index.
        QSet<QString> seen;
        const QStringList names = data.magicNames();
        if (!co_await search_docs::addMtgDocsSliced(
                docs, seen, names, alive, binder_add::kMtgSlice, _services.onMtgSlice))
            co_return;
    } else {
        QCoro::Task<void> loading = data.ensureInstalled();
        co_await std::move(loading);
        if (alive.expired())
            co_return;
        std::shared_ptr<const JsonMap> pack = data.packOf(game);
        // The build goes on without a pack as well, because `_body` looks at `packMissing` only
        // once there is an index; stopping here would leave the loader up instead of the download
        // button.
        _packMissing = binder_add::packMissing(game, pack != nullptr);
        key = binder_add::indexKey(game, 0, pack ? data.installStamp(game) : QString());
        if (slot.index && slot.key == key) {
            _building = false;
            _adopt(slot.index);
            co_return;
        }
        if (!co_await search_docs::addPackDocsSliced(docs, game, std::move(pack), alive))
            co_return;
    }
    auto index = std::make_shared<UniversalIndex>(std::move(docs));
    // Tens of thousands of documents take a while to free: the index replaced goes on a worker.
    std::shared_ptr<UniversalIndex> replaced = std::exchange(slot.index, index);
    // Index and key change with no wait between them, so another page's build on this thread finds
    // either the old pair or the new one, not a mix. A page that still holds the replaced index
    // keeps it alive through its own pointer.
    slot.key = key;
    if (replaced)
        QThreadPool::globalInstance()->start([replaced = std::move(replaced)]() mutable { replaced.reset(); });
    _building = false;
    _adopt(std::move(index));
}

// A page closed in the meantime drops the index here, though the slot keeps it for the next page.
// The rebuild takes the page off its loader and prepares the rows; the run after it searches for
// what was typed while the index was loading.
void _BinderAddScreenState::_adopt(std::shared_ptr<UniversalIndex> index)
{
    if (!_mounted)
        return;
    _index = std::move(index);
    _view.rebuild();
    _rerun();
}

// Each change cancels the waiting timer and starts a new one, so the search runs `kDebounce` after
// the last change and not once per key. The query itself is stored at once.
void _BinderAddScreenState::_onChanged(const QString &text)
{
    _query = text;
    _services.timers->cancel(_debounce);
    _debounce = _services.timers->start(kDebounce, [this] {
        // The handle is put back to 0 when the timer fires, so a later cancel does not name a
        // timer that has already run.
        _debounce = 0;
        _rerun();
    });
    _view.rebuild();
}

// Both values count from the next run on. An index with at most `offThreadDocs` documents is
// searched on the calling thread: with 100, an index of 100 documents is searched in place and one
// of 101 goes to the runner. An empty runner stands for the global thread pool.
void _BinderAddScreenState::setRunner(Runner runner, qsizetype offThreadDocs)
{
    _runner = std::move(runner);
    _offThreadDocs = offThreadDocs;
}

// Searches for the current query, in place or on a worker, and brings the answer to `_takeRun`.
// Before the index is there it does nothing; `_adopt` calls it again then.
void _BinderAddScreenState::_rerun()
{
    if (!_mounted || !_index)
        return;
    // Each run takes a new number, which makes the earlier ones stale. If run 4 is on a worker
    // when run 5 starts, run 4 skips its search if it has not begun, and otherwise its answer is
    // dropped because 4 is not 5.
    const quint64 ticket = ++_ticket;
    // The worker compares against this shared copy, which outlives the page, and so does not have
    // to read the page's own `_ticket`.
    _newestTicket->store(ticket);
    _runningTicket = 0;
    const std::shared_ptr<const JsonMap> pack = _pack();
    const QString q = _query.trimmed();
    // A query without search terms needs no pinned cards and is run in place whatever the size of
    // the index.
    const bool empty = search_core::searchTerms(q).isEmpty();
    std::vector<SearchDoc> pinned;
    if (!empty)
        pinned = binder_add::pinnedDocs(_game(), q, *_index, _services.data.namesOfSetCn, pack.get());
    if (empty || qsizetype(_index->docs().size()) <= _offThreadDocs) {
        // This can wait for a worker that is still searching. The lock is let go before the
        // results are taken, since that step touches only the page.
        std::unique_lock lock(addIndexSearch());
        binder_add::Run run = binder_add::runQuery(
            *_index, q, pinned, [this](const SearchDoc &doc) { return _mine.contains(doc.id()); });
        lock.unlock();
        _takeRun(std::move(run));
        return;
    }
    // Marks a run as being out on a worker; 0 means that none is awaited.
    _runningTicket = ticket;
    // The worker reads copies: the index is shared and the owned map may be built again meanwhile. The
    // copies go back with the answer, so the owned rows are let go on the UI thread, where binders live.
    struct Asked {
        std::shared_ptr<UniversalIndex> index;
        OwnedIndex::RowsByKey mine;
        QString q;
        std::vector<SearchDoc> pinned;
    };
    auto asked = std::make_shared<Asked>(Asked {_index, _mine, q, std::move(pinned)});
    const Runner runner = _runner
        ? _runner
        : Runner([](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); });
    // On the worker only `asked`, `newest` and `ticket` are read. `this` is merely carried along,
    // to be used on the UI thread once the flag shows that the page is still there.
    runner([this, alive = std::weak_ptr<bool>(_alive), ticket, asked, newest = _newestTicket]() mutable {
        std::optional<binder_add::Run> run;
        // Tested twice: the first test saves a stale job from waiting for the lock, the second
        // catches a newer run that started during the wait.
        if (newest->load() == ticket) {
            const std::lock_guard lock(addIndexSearch());
            if (newest->load() == ticket)
                run = binder_add::runQuery(*asked->index, asked->q, asked->pinned,
                    [&mine = asked->mine](const SearchDoc &doc) { return mine.contains(doc.id()); });
        }
        // Posted even when the search was skipped, so the copies in `asked` still travel back to
        // the UI thread. The receiver is the application rather than the page, because the page
        // may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, ticket, asked = std::move(asked), run = std::move(run)]() mutable {
                // Lets go of the copied rows before the test, for stale answers too. In the test
                // the flag comes before `_mounted` and `_ticket`, so these members are not read
                // after the page has gone.
                asked.reset();
                // A later run or a closed page took a newer ticket: this answer is stale.
                if (!run || !alive.lock() || !_mounted || ticket != _ticket)
                    return;
                _runningTicket = 0;
                _takeRun(std::move(*run));
            },
            Qt::QueuedConnection);
    });
}

// Both the in-place and the worker path end here, on the UI thread. Until the queued rebuild runs,
// the state holds the new results while the list still shows the former ones.
void _BinderAddScreenState::_takeRun(binder_add::Run run)
{
    _results = std::move(run.results);
    _total = run.total;
    // The list is filled in a turn of its own: the run of a short query takes most of a frame already.
    _view.rebuildSoon();
}

// Groups the binder's rows by card key, leaving out rows without copies. Long binders are read in
// slices, and the pass starts over when the binder was edited during a pause, so the map returned
// comes from one unchanged state of the rows. The local pointer keeps the binder alive while the
// coroutine waits.
QCoro::Task<OwnedIndex::RowsByKey> _BinderAddScreenState::_buildMine()
{
    const std::weak_ptr<bool> alive = _alive;
    const std::shared_ptr<Binder> binder = _binder;
    for (;;) {
        // The edit count is noted before the rows are copied, so that an edit made in a later
        // pause shows as a difference.
        const qint64 edits = binder->edits();
        const BinderRows rows = binder->entries();
        OwnedIndex::RowsByKey mine;
        QElapsedTimer slice;
        slice.start();
        bool moved = false;
        // The clock is looked at only after each block of 256 rows, at index 255, 511 and so on. A
        // binder of 200 rows is therefore read without a pause.
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->qty() > 0)
                mine[OwnedIndex::keyOf(*rows[i])].push_back(rows[i]);
            // Half a slice: the index's slices run beside these, often in the same turn of the loop.
            if ((i & 255) == 255 && slice.elapsed() >= search_docs::kSliceMs / 2) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                // The empty map is not taken for an empty binder: `_refreshMine` tests the same
                // flag before it uses the answer.
                if (alive.expired())
                    co_return {};
                // If the count was 7 at the start and is 8 after the pause, the groups made so far
                // are dropped and the outer loop reads the rows afresh.
                if (binder->edits() != edits) {
                    moved = true;
                    break;
                }
                slice.restart();
            }
        }
        if (!moved)
            co_return mine;
    }
}

// Builds the map of owned rows again and shows the change. Calls during a build do not start a
// second one: they set `_mineAgain`, so three merges in that time cost one further pass, not
// three. Such a call returns at once, before the new map is there.
QCoro::Task<void> _BinderAddScreenState::_refreshMine(bool rerun)
{
    if (_mineBuilding) {
        _mineAgain = true;
        co_return;
    }
    _mineBuilding = true;
    const std::weak_ptr<bool> alive = _alive;
    do {
        // Cleared before the build and not after it, so that a request made while the build waits
        // is still seen by the loop's test.
        _mineAgain = false;
        QCoro::Task<OwnedIndex::RowsByKey> building = _buildMine();
        OwnedIndex::RowsByKey mine = co_await std::move(building);
        if (alive.expired())
            co_return;
        _mine = std::move(mine);
        // The stamp is part of the body's signature. Without it, a change in owned copies that
        // leaves the same cards in the results would not redraw their rows.
        ++_mineStamp;
    } while (_mineAgain);
    _mineBuilding = false;
    if (!_mounted)
        co_return;
    // A new run is needed where ownership may change which results come first, as the query is
    // given the owned cards. A plain rebuild keeps the results in their order and only fills the
    // rows again.
    if (rerun)
        _rerun();
    else
        _view.rebuild();
}

// A merge refreshes the owned copies without a new search, so the list does not change its order
// while someone is reading it.
void _BinderAddScreenState::_onStoreMerged()
{
    if (!_mounted)
        return;
    QCoro::connect(_refreshMine(false), &_view, [] {});
}

// Runs the game download flow for this binder's game and gives it two callbacks: one reports which
// game is being fetched, the other builds the index once the pack is in place.
QCoro::Task<void> _BinderAddScreenState::_downloadPack()
{
    const std::weak_ptr<bool> alive = _alive;
    const QString game = _game();
    QPointer<BinderAddScreen> page(&_view);
    // The flow may report after the page has gone, so both the flag and the view are tested. A
    // page that is closing still records the value but is not built again.
    binder_add_page::OnBusy busy = [this, alive, page](std::optional<QString> g) {
        if (alive.expired() || !page)
            return;
        _downloading = std::move(g);
        if (_mounted)
            _view.rebuild();
    };
    binder_add_page::OnAdopted adopted = [this, alive] { return ensureAfterInstall(this, alive); };
    // The flow is copied into this frame, since the page and its services can go while the
    // download runs.
    const binder_add_page::AddGameFlow flow = _services.addGame;
    QCoro::Task<bool> adding = flow(&_view, game, std::move(adopted), std::move(busy));
    // The flow's answer is not used: the page learns of progress and success through the two
    // callbacks.
    co_await std::move(adding);
}

// Magic printings are looked up by card name, those of other games by the document itself. Without
// the game's pack the list is empty.
QList<Printing> _BinderAddScreenState::_printingsOf(const SearchDoc &doc) const
{
    if (doc.game() == u"mtg"_s)
        return _services.data.magicPrintings(doc.name());
    if (!_pack())
        return {};
    return _services.data.packPrintings(doc);
}

// The document's id is the same key that `_buildMine` groups by, which ties a result to its owned
// copies. A card not in the binder gets an empty group.
binder_add::RowLook _BinderAddScreenState::_rowLook(const SearchDoc &doc) const
{
    const std::shared_ptr<const JsonMap> pack = _pack();
    return binder_add::rowLook(doc, _printingsOf(doc), pack.get(), _mine.value(doc.id()));
}

// Opens the card page on the dearest owned row or, when no copy is held, on a row made from a
// chosen printing. When the card page is done, the binder is tidied and saved, and the results are
// run again. The document is taken by value because the row that was tapped may be filled with
// another card in the meantime.
QCoro::Task<void> _BinderAddScreenState::_open(SearchDoc doc)
{
    const bool magic = doc.game() == u"mtg"_s;
    const QList<Printing> printings = _printingsOf(doc);
    CardDetailRequest request;
    request.context = &_view;
    request.store = &_store;
    request.binder = _binder;
    request.startIndex = 0;
    request.stackMode = BinderStackMode::name;
    if (!magic)
        request.printings = printings;
    const OwnedIndex::Rows held = _mine.value(doc.id());
    if (std::shared_ptr<BinderEntry> dearest = binder_add::dearestRow(held)) {
        request.rows = {dearest};
        request.stayOpen = false;
    } else {
        // Only reached when the binder holds no copy of the card. If no printing can be chosen,
        // nothing opens and the binder is left as it was.
        const std::optional<Printing> printing = binder_add::chosenPrinting(doc.game(), printings);
        if (!printing)
            co_return;
        request.rows = {binder_add::candidateRow(doc.name(), *printing, _game(), _services.data.livePrice)};
        request.stayOpen = true;
    }
    // All that is needed after the wait is taken into locals here, because `this` may be gone when
    // the card page returns.
    const std::weak_ptr<bool> alive = _alive;
    BinderStore *store = &_store;
    std::shared_ptr<Binder> binder = _binder;
    const binder_grid::CardDetailOpener opener = _services.openCard;
    QCoro::Task<void> opening = opener(std::move(request));
    co_await std::move(opening);
    // The binder and the store outlive the page: the emptied rows go and the store is saved either way.
    binder->removeEmpty();
    QCoro::Task<bool> saving = store->save();
    co_await std::move(saving);
    if (alive.expired() || !_mounted)
        co_return;
    // Copies may have been added or removed, so the owned map is built first and the query is run
    // again on it.
    QCoro::Task<void> refreshing = _refreshMine(true);
    co_await std::move(refreshing);
}

// --- view ---

BinderAddScreen::BinderAddScreen(
    BinderStore &store, std::shared_ptr<Binder> binder, binder_add_page::Services services, QWidget *parent)
    : QWidget(parent)
    , _binder(std::move(binder))
{
    setObjectName(u"binder-add-page"_s);
    // The backdrop fills the whole page, which covers the window: a paint of the page never paints the
    // screens under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Made before the search field and the results list, whose handlers reach the page through
    // `_state`. It throws when the services are incomplete.
    _state = std::make_unique<_BinderAddScreenState>(*this, store, _binder, std::move(services));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *backdrop = new TdBackdrop(this);
    outer->addWidget(backdrop);
    auto *column = new QVBoxLayout(backdrop);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    QPointer<BinderAddScreen> self(this);
    auto *back = new TdPlateButton(
        u"arrow_back"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt, false, false,
        [self] {
            if (self)
                self->close();
        },
        {}, u"Back"_s, backdrop);
    back->setObjectName(u"binder-add-back"_s);
    top->addWidget(back);
    const QString titleText = u"Add to "_s + _binder->name();
    auto *title = new OneLine(titleText, kit::font(18, 600), kit::kInk, backdrop);
    title->setObjectName(u"binder-add-title"_s);
    title->setToolTip(titleText.toHtmlEscaped());
    top->addWidget(title, 1);
    top->addWidget(new GameTag(_binder->game(), backdrop), 0, Qt::AlignVCenter);
    column->addLayout(top);
    column->addWidget(_searchField(backdrop));
    const QString label = binder_io::gameLabel(_binder->game());
    auto *hint = collection_views::plainLabel(
        u"Searching every "_s + label + u" card — tap one, then add the printing you own."_s, kit::font(12),
        kit::kInk55, backdrop);
    hint->setObjectName(u"binder-add-line"_s);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto *scroll = kit::scrollArea(backdrop);
    scroll->setObjectName(u"binder-add-scroll"_s);
    auto *holder = new QWidget;
    _bodySlot = new QVBoxLayout(holder);
    _bodySlot->setContentsMargins(0, 0, 0, 12);
    scroll->setWidget(holder);
    // The list is built once, hidden, and kept for the page's whole life; the other views are made
    // and deleted as needed and go into the same slot above it.
    _resultsBox = _resultsList(scroll, holder);
    _bodySlot->addWidget(_resultsBox);
    column->addWidget(scroll, 1);
    // `start` only queues its work, so the rebuild after it puts up the loader first, even when a
    // fitting index already waits in the shared slot.
    _state->start();
    rebuild();
}

// Ends the state's work while the view it refers to is still whole; the members are destroyed only
// after this body.
BinderAddScreen::~BinderAddScreen()
{
    _state->dispose();
}

// Works once, however often it is called. The state is disposed of first, so no search or timer
// changes the page while it leaves. A page on the stack is left to the stack; one that is not on
// it hides and deletes itself.
void BinderAddScreen::close()
{
    if (_closed)
        return;
    _closed = true;
    _state->dispose();
    PageStack *stack = PageStack::find(window());
    if (stack && stack->contains(this)) {
        stack->remove(this);
        return;
    }
    hide();
    deleteLater();
}

void BinderAddScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The focus is set in a later turn of the event loop, after the show has been handled. The
    // field is the timer's context, so the call is dropped if the field is deleted first.
    if (_field)
        QTimer::singleShot(0, _field, [field = QPointer<QLineEdit>(_field)] {
            if (field)
                field->setFocus();
        });
}

QWidget *BinderAddScreen::_searchField(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(collection_views::plainLabel(u"search"_s, kit::icons(18), kit::kInk55, row));
    _field = new QLineEdit(row);
    _field->setObjectName(u"binder-add-search"_s);
    _field->setPlaceholderText(
        _binder->game() == u"mtg"_s ? u"Card name, or set + number (\"fdn 3\")"_s : u"Card name, or set + number"_s);
    line->addWidget(_field, 1);
    _clear = new TdPlateButton(
        u"close"_s, {}, TdPlateTone::plain, 32, 18, std::nullopt, false, false,
        [this] {
            // Clearing the field would otherwise send `textChanged` and so call `_onChanged` a
            // second time. With signals blocked, the direct call below is the only one.
            _field->blockSignals(true);
            _field->clear();
            _field->blockSignals(false);
            _state->_onChanged(QString());
        },
        u"Clear search"_s, u"Clear search"_s, row);
    _clear->setObjectName(u"binder-add-search-clear"_s);
    // Hidden at first, as the query is empty; `rebuild` shows it once there is text.
    _clear->hide();
    line->addWidget(_clear);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) { _state->_onChanged(text); });
    _field->setFocus();
    return row;
}

// A hidden list keeps its filled rows for the next results, so they are counted only while the
// list is on show.
size_t BinderAddScreen::filledRows() const
{
    return _resultsBox->isHidden() ? 0 : _reused->filled();
}

// Several requests in one turn lead to a single rebuild. The flag is cleared before that rebuild,
// so a request made during it is queued and not lost.
void BinderAddScreen::rebuildSoon()
{
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        _rebuildQueued = false;
        if (!_closed)
            rebuild();
    });
}

// Brings the page in line with the state, but replaces the body only when its signature differs.
// While the results of "bo" are on show, typing "bol" changes nothing in the list, as a results
// signature holds no query; the "none" signature does, because its line names the query.
void BinderAddScreen::rebuild()
{
    if (!_bodySlot)
        return;
    if (_state->index() && !_rowsPrepared) {
        // The rows within reach are made while the page waits for its first key.
        _rowsPrepared = true;
        // Done once, at the first rebuild that finds an index, so that the first results need not
        // wait for these widgets to be made.
        _reused->prepare(kPreparedRows);
    }
    if (_clear)
        _clear->setVisible(!_state->query().isEmpty());
    // Typing rebuilds the page at once, but the list changes only with a finished run.
    const QString sig = _bodySig();
    if (sig == _shownSig)
        return;
    _shownSig = sig;
    if (_bodyWidget) {
        _bodySlot->removeWidget(_bodyWidget);
        delete _bodyWidget;
        _bodyWidget = nullptr;
    }
    // The results list is not a `_bodyWidget`: it is filled and shown in place, and `_bodyWidget`
    // stays null meanwhile, so the deletion above does not reach it.
    if (sig.startsWith(u"results|"_s)) {
        _showResults();
        return;
    }
    // The results list stays, hidden, for the next run that has results.
    if (!_resultsBox->isHidden())
        _resultsBox->hide();
    _bodyWidget = _body(_bodySlot->parentWidget());
    _bodySlot->insertWidget(0, _bodyWidget);
}

// Makes the view for each case other than results. The cases are tested in the order `_bodySig`
// uses, and the two must stay in step: a case added here without a signature of its own would not
// appear, because `rebuild` would see no change.
QWidget *BinderAddScreen::_body(QWidget *parent)
{
    _BinderAddScreenState &s = *_state;
    const QString label = binder_io::gameLabel(_binder->game());
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!s.index()) {
        column->addSpacing(48);
        auto *loader = new PixelLoader(28, box);
        loader->setObjectName(u"binder-add-loader"_s);
        column->addWidget(loader, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        column->addWidget(centredLine(u"Loading the card catalog…"_s, u"binder-add-loading"_s, box));
        column->addStretch(1);
        return box;
    }
    if (s.packMissing()) {
        column->addWidget(_missingPack(box));
        column->addStretch(1);
        return box;
    }
    const QString q = s.query().trimmed();
    if (search_core::searchTerms(q).isEmpty()) {
        column->addSpacing(48);
        column->addWidget(centredLine(
            u"Type a card name to add copies to this binder — no scanning needed."_s, u"binder-add-hint"_s, box));
        column->addStretch(1);
        return box;
    }
    column->addSpacing(48);
    // Left over when there are search terms but no results, as `rebuild` sends a results signature
    // to `_showResults` instead.
    column->addWidget(centredLine(binder_add::noMatchLine(label, q), u"binder-add-none"_s, box));
    column->addStretch(1);
    return box;
}

// Builds the box that holds the heading and the rows, and the `ReusedRows` that makes, fills and
// retires the rows on request.
QWidget *BinderAddScreen::_resultsList(QScrollArea *scroll, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"binder-add-results"_s);
    _resultsColumn = new QVBoxLayout(box);
    _resultsColumn->setContentsMargins(0, 4, 0, 0);
    _resultsColumn->setSpacing(0);
    _rowsColumn = new QVBoxLayout;
    _rowsColumn->setSpacing(0);
    _rowsColumn->addStretch(1);
    _resultsColumn->addLayout(_rowsColumn, 1);
    QPointer<BinderAddScreen> self(this);
    // The tap runs `_open` with the page as context. The pointer is tested first, since the
    // handler is stored in rows that do not know the page.
    auto onTap = [self](const SearchDoc &doc) {
        if (self)
            QCoro::connect(self->state()._open(doc), self.data(), [] {});
    };
    // A row's place in `_rowPool` is its place in the list, so `make` may only append. `fill`
    // reads the result at that same place, which holds because `_showResults` passes the number of
    // results.
    _reused = new ReusedRows(scroll, _rowsColumn,
        {.make =
                [this, box, onTap] {
                    _rowPool.push_back(new AddRow(onTap, box));
                    return static_cast<QWidget *>(_rowPool.back());
                },
            .fill =
                [this](size_t at) {
                    const SearchDoc &doc = _state->results()[at];
                    static_cast<AddRow *>(_rowPool[at])->fill(doc, _state->_rowLook(doc));
                },
            .retire = [this](size_t at) { static_cast<AddRow *>(_rowPool[at])->retire(); }},
        this);
    box->hide();
    return box;
}

// Fills the kept list from the current results. The heading widget is replaced only when its text
// changes.
void BinderAddScreen::_showResults()
{
    const _BinderAddScreenState &s = *_state;
    const QString heading = binder_add::resultsHeading(s.total(), qsizetype(s.results().size()));
    if (!_heading || _headingText != heading) {
        auto *kicker = new TdKicker(heading, std::nullopt, _resultsBox);
        kicker->setObjectName(u"binder-add-heading"_s);
        if (_heading) {
            // The new heading takes the old one's place in the layout, so the 6 px gap, put in
            // with the first heading, stays below it and is not added again.
            _resultsColumn->replaceWidget(_heading, kicker);
            delete _heading;
        } else {
            _resultsColumn->insertWidget(0, kicker);
            _resultsColumn->insertSpacing(1, 6);
        }
        _heading = kicker;
        _headingText = heading;
    }
    _reused->show(s.results().size());
    if (_resultsBox->isHidden())
        _resultsBox->show();
}

// Names what the body should show, as text that `rebuild` can compare. What a view draws from the
// state must be part of it, or a change would not reach the screen.
QString BinderAddScreen::_bodySig() const
{
    const _BinderAddScreenState &s = *_state;
    if (!s.index())
        return u"loading"_s;
    // The busy part makes the view be built again when a download starts or ends, which swaps the
    // button and the loader.
    if (s.packMissing())
        return s.downloading() ? u"missing|busy"_s : u"missing"_s;
    const QString q = s.query().trimmed();
    if (search_core::searchTerms(q).isEmpty())
        return u"hint"_s;
    if (s.results().empty())
        return u"none|"_s + q;
    // With a total of 12, stamp 3 and the ids a and b this gives "results|12|3|a|b". A new stamp
    // alone is enough to have the rows filled again with the owned copies.
    QString sig = u"results|"_s + QString::number(s.total()) + u'|' + QString::number(s.mineStamp());
    for (const SearchDoc &doc : s.results())
        sig += u'|' + doc.id();
    return sig;
}

// The view for a game whose cards are not installed, with either the download button or, during a
// download, a loader and a line.
QWidget *BinderAddScreen::_missingPack(QWidget *parent)
{
    const QString label = binder_io::gameLabel(_binder->game());
    auto *box = new QWidget(parent);
    box->setObjectName(u"binder-add-missing-pack"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 40, 24, 0);
    column->setSpacing(10);
    column->addWidget(
        collection_views::plainLabel(u"cloud_download"_s, kit::icons(40), kit::kInk55, box), 0, Qt::AlignHCenter);
    auto *title
        = collection_views::plainLabel(label + u" cards aren't on this PC yet"_s, kit::font(17, 600), kit::kInk, box);
    title->setObjectName(u"binder-add-missing-title"_s);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(centredLine(
        u"Download them once and every "_s + label + u" card can be found and added here — no scanning needed."_s,
        u"binder-add-missing-line"_s, box));
    column->addSpacing(8);
    // While a download runs the button is left out, so a second one cannot be started from this
    // view.
    if (!_state->downloading()) {
        QPointer<BinderAddScreen> self(this);
        auto *download = new TdButton(
            u"Download "_s + label,
            [self] {
                if (self)
                    QCoro::connect(self->state()._downloadPack(), self.data(), [] {});
            },
            TdButtonKind::primary, 48, std::nullopt, {}, box);
        download->setObjectName(u"binder-add-download"_s);
        column->addWidget(download, 0, Qt::AlignHCenter);
    } else {
        auto *loader = new PixelLoader(22, box);
        loader->setObjectName(u"binder-add-download-loader"_s);
        column->addWidget(loader, 0, Qt::AlignHCenter);
        column->addWidget(centredLine(u"Downloading "_s + label + u"…"_s, u"binder-add-downloading"_s, box));
    }
    return box;
}

}  // namespace tandrel
