// Master Sets' games and sets pages, and the measuring of every set's progress in 8 ms slices.
#include "app/master_sets/collector_screen.h"

#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/tab/collection_screen.h"
#include "app/index/search_core.h"
#include "app/market/collector/collector_book.h"
#include "app/master_sets/collector_frame.h"
#include "app/master_sets/collector_set_screen.h"
#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/next_turn.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/plural.h"
#include "app/shell/kit/theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;
using collector_frame::CollectorScaffold;

// The switch has no default, so a compiler can warn when a new filter is left out; a value outside
// the enum falls through to an empty string.
QString toString(SetFilter filter)
{
    switch (filter) {
    case SetFilter::all:
        return u"_SetFilter.all"_s;
    case SetFilter::started:
        return u"_SetFilter.started"_s;
    case SetFilter::complete:
        return u"_SetFilter.complete"_s;
    }
    return {};
}

namespace {

using collector_frame::runDetached;
using collector_frame::setInk;

// The Ignored policy keeps a long text from widening the row: the label takes the width the layout
// gives it. Being transparent for the mouse, it leaves the tap to the row beneath.
QLabel *plain(const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = collector_frame::plainLabel(text, font, colour);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One set: name and count, then year and code beside the bar; a tap opens the set.
class SetRowView final : public QWidget {
public:
    // Only what stays fixed for the set is filled in here. Count, year line and bar stay blank
    // until show() is called, which _row() does before handing the row out.
    SetRowView(const CollectorSet &set, std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setObjectName(u"collector-set-"_s + set.key);
        setAccessibleName(set.name);
        setCursor(Qt::PointingHandCursor);
        // The sets page tells its LazyColumn that each row is 54 high, so this number and that one
        // have to change together.
        setMinimumHeight(54);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 8, 16, 8);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(12);
        top->addWidget(plain(set.name, kit::rowTitle(), kit::kInk), 1);
        _count = new QLabel;
        _count->setTextFormat(Qt::PlainText);
        _count->setFont(kit::mono(12));
        _count->setObjectName(u"collector-count-"_s + set.key);
        _count->setAttribute(Qt::WA_TransparentForMouseEvents);
        top->addWidget(_count);
        column->addLayout(top);
        auto *bottom = new QHBoxLayout;
        bottom->setSpacing(0);
        _yearCode = plain(QString(), kit::caption(), kit::kInk55);
        // Undoes the Ignored policy plain() set: a fixed 82 makes the bars of all rows start at
        // the same x, however long the year and code are.
        _yearCode->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        _yearCode->setFixedWidth(82);
        bottom->addWidget(_yearCode);
        _bar = new collector_frame::Bar(0, kit::kAccent, 3);
        bottom->addWidget(_bar, 1);
        column->addLayout(bottom);
    }

    // Serves a fresh row and a later slice of progress alike, touching only what progress can
    // change. It hides QWidget::show() for callers that hold a SetRowView.
    void show(const CollectorSetsScreenState::Row &row)
    {
        _count->setText(row.count);
        setInk(_count, row.complete ? kit::kOk : kit::kInk55);
        _count->setProperty("complete", row.complete);
        _yearCode->setText(row.yearCode);
        _bar->set(row.fraction, row.complete ? kit::kOk : kit::kAccent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(16, height() - 1, width() - 16, 1), kit::kHairline);
    }
    // The tap counts on release and only inside the row, so a press dragged off the row opens
    // nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
    QLabel *_count;
    QLabel *_yearCode;
    collector_frame::Bar *_bar;
};

}  // namespace

// --- root state ---

void CollectorRootState::ask()
{
    // Only the first call reads the games; neither a ready nor a failed state goes back to idle
    // here.
    if (_phase != Phase::idle)
        return;
    // Set before the coroutine starts, because it may finish without suspending; set afterwards,
    // this would overwrite its ready or failed.
    _phase = Phase::waiting;
    // The lambda captures nothing and takes the weak pointer as a parameter: parameters are copied
    // into the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](std::weak_ptr<CollectorRootState> weak) -> Detached {
        QStringList games;
        bool ok = true;
        try {
            auto task = CollectorSources::games();
            games = co_await std::move(task);
        } catch (...) {
            ok = false;
        }
        // The page may have closed during the wait, and the answer is then dropped. Otherwise
        // `self` keeps the state alive through the call to `changed`, even if that call lets go of
        // the page.
        auto self = weak.lock();
        if (!self)
            co_return;
        self->_games = games;
        self->_phase = ok ? Phase::ready : Phase::failed;
        if (self->changed)
            self->changed();
    }(weak_from_this());
}

// --- sets state ---

std::function<qint64()> &CollectorSetsScreenState::sliceClockForTest()
{
    // Starts empty, which makes _measure() use its own steady timer; a function assigned through
    // the returned reference replaces that timer.
    static std::function<qint64()> clock;
    return clock;
}

CollectorSetsScreenState::CollectorSetsScreenState(QString game)
    : game(std::move(game))
{
}

CollectorSetsScreenState::~CollectorSetsScreenState()
{
    dispose();
}

// Ends everything that could still reach the page. A pending index answer stops at `_mounted`, a
// running walk at the raised generation, and clearing `changed` drops the lambda that holds the
// page's raw pointer. Both the page's destructor and the state's own call it, so a second call
// does nothing.
void CollectorSetsScreenState::dispose()
{
    if (!_mounted)
        return;
    _mounted = false;
    ++_generation;
    changed = {};
}

// Tells this failure from others by its text, so the source has to report exactly this constant.
// The page then shows the text without a retry button.
bool CollectorSetsScreenState::magicNotDownloaded() const
{
    return _phase == Phase::failed && _error == collector_data::kMagicNotDownloaded;
}

// May be called again after a failure. Each call takes a new number, and an answer carrying an
// older one is dropped: if ask 1 is still out when ask 2 starts, its answer finds `_ask` at 2 and
// changes nothing.
void CollectorSetsScreenState::askIndex()
{
    _phase = Phase::waiting;
    _index.reset();
    _error.clear();
    const quint64 ask = ++_ask;
    [](std::weak_ptr<CollectorSetsScreenState> weak, QString game, quint64 ask) -> Detached {
        CollectorIndexResult result;
        try {
            auto task = CollectorSources::index(game);
            result = co_await std::move(task);
        } catch (const std::exception &e) {
            result.error = QString::fromUtf8(e.what());
        }
        auto self = weak.lock();
        if (!self || !self->_mounted || self->_ask != ask)
            co_return;
        if (result) {
            self->_index = result.index;
            self->_phase = Phase::ready;
        } else {
            self->_error = result.error;
            self->_phase = Phase::failed;
        }
        self->_changed();
    }(weak_from_this(), game, ask);
}

void CollectorSetsScreenState::_changed()
{
    // A copy: the call may close the page, which empties `changed`.
    if (const auto call = changed; _mounted && call)
        call();
}

// The page calls this at every rebuild of its list, also at those a slice of progress sets off.
// The same index and book must therefore return early, or each slice would restart the walk and it
// would never end.
void CollectorSetsScreenState::ensureProgress(
    const std::shared_ptr<CollectorGameIndex> &index, const std::shared_ptr<CollectorBook> &book)
{
    if (!_mounted || !index || !book)
        return;
    if (_measuredIndex.lock() == index && _measuredBook.lock() == book && !_measuredIndex.expired())
        return;
    // Weak pointers remember what was measured without keeping a replaced index or book alive.
    _measuredIndex = index;
    _measuredBook = book;
    // The keys are raw pointers to the sets of the index measured before, so they must not outlast
    // a change of index.
    _progress.clear();
    _measured = false;
    // A walk still running for the former pair sees the new number at its next check and stops.
    const int g = ++_generation;
    // Never inside the build that asked: the walk starts on a later turn of the event loop.
    kit::atNextTurn(qApp, [weak = weak_from_this(), index, book, g] {
        if (auto self = weak.lock(); self && self->_mounted && self->_generation == g)
            runDetached(self->_measure(index, book, g));
    });
}

// Warms the book, then measures set after set, publishing what it has whenever a slice is used up.
// The parameters keep index and book alive across the waits, and with them the sets whose
// addresses are the keys; the state itself is held only between waits.
QCoro::Task<void> CollectorSetsScreenState::_measure(
    std::shared_ptr<CollectorGameIndex> index, std::shared_ptr<CollectorBook> book, int g)
{
    // After a wait `this` may be gone, so from here on members are reached only through a fresh
    // lock.
    std::weak_ptr<CollectorSetsScreenState> weak = weak_from_this();
    {
        // Asked before the warming, so that a book already placed goes on without the extra turn
        // below.
        const bool warmBefore = book->placed(index->game, index->homes);
        auto warming = book->warm(index->game, index);
        co_await std::move(warming);
        // The measuring starts at a turn of its own, not in the one of the warming's last slice.
        if (!warmBefore)
            co_await collector_data::yieldTurn();
    }
    QElapsedTimer steady;
    steady.start();
    // Looks the test clock up at each call. The steady timer starts after the warming, so that
    // time is not charged to the first slice.
    const auto now = [&steady] {
        const auto &clock = sliceClockForTest();
        return clock ? clock() : steady.elapsed();
    };
    qint64 sliceStart = now();
    // Gathered apart, so the page sees progress only in whole slices. Assigning it to `_progress`
    // shares the data; the next insert detaches and leaves the published copy as it was.
    QHash<const CollectorSet *, CollectorProgress> local;
    local.reserve(qsizetype(index->sets.size()));
    for (const auto &set : index->sets) {
        // Checked before every set, since both the wait and the call to _changed() can close the
        // page or start a newer walk.
        auto self = weak.lock();
        if (!self || !self->_mounted || self->_generation != g)
            co_return;
        local.insert(set.get(), set->progress(book));
        // The clock is read after a set is measured, so each slice gets at least one done, however
        // slow. With 8 ms slices and sets of 3 ms, the third brings it to 9 and the walk yields.
        if (now() - sliceStart >= kSliceMs) {
            self->_progress = local;
            self->_changed();
            // Let go before the wait, or the suspended walk would keep the state of a closed page
            // alive.
            self.reset();
            co_await collector_data::yieldTurn();
            // Restarted after the wait, so time spent on other events does not count against the
            // slice.
            sliceStart = now();
        }
    }
    // Checked once more because the last set may have ended in a wait, and because an index
    // without sets never enters the loop.
    auto self = weak.lock();
    if (!self || !self->_mounted || self->_generation != g)
        co_return;
    self->_progress = std::move(local);
    // Set before the call, so the rebuild it causes already shows the counts in subtitle and
    // chips.
    self->_measured = true;
    self->_changed();
}

// A set not yet measured passes only the "all" chip, so the other two lists grow as slices arrive.
// A set with a total of 0 is never complete, though 0 of 0 would satisfy the comparison.
bool CollectorSetsScreenState::passes(const CollectorSet &set, SetFilter chip) const
{
    if (chip == SetFilter::all)
        return true;
    const auto it = _progress.constFind(&set);
    if (it == _progress.constEnd())
        return false;
    if (chip == SetFilter::started)
        return it->owned > 0;
    return it->total > 0 && it->owned >= it->total;
}

// Covers only the sets measured so far; subtitle() and chipLabel() print it once `_measured` is
// true, so no half count appears there.
int CollectorSetsScreenState::started() const
{
    int n = 0;
    for (const auto &p : _progress)
        n += p.owned > 0 ? 1 : 0;
    return n;
}

// Uses the same rule as passes(), so the chip's number agrees with the list it opens when nothing
// is searched for.
int CollectorSetsScreenState::complete() const
{
    int n = 0;
    for (const auto &p : _progress)
        n += p.total > 0 && p.owned >= p.total ? 1 : 0;
    return n;
}

// The chip narrows first, then the search, which sees name and code as one text so that either can
// match. The pointers are borrowed from `_index` and good only as long as their sets live.
std::vector<CollectorSet *> CollectorSetsScreenState::shownSets() const
{
    std::vector<CollectorSet *> kept;
    if (!_index)
        return kept;
    for (const auto &set : _index->sets) {
        if (passes(*set, filter))
            kept.push_back(set.get());
    }
    return search_core::filterByName(
        kept, [](const CollectorSet *set) { return set->name + u' ' + set->code; }, query);
}

// Counts the whole index, whatever chip or search is set. A complete set is also counted as
// started.
QString CollectorSetsScreenState::subtitle() const
{
    const qint64 count = _index ? qint64(_index->sets.size()) : 0;
    QString text = plural::countNoun(count, u"set"_s);
    if (_measured)
        text += u" · "_s + QString::number(started()) + u" started · "_s + QString::number(complete()) + u" complete"_s;
    return text;
}

QString CollectorSetsScreenState::chipLabel(SetFilter chip) const
{
    switch (chip) {
    case SetFilter::all:
        return u"All"_s;
    case SetFilter::started:
        return _measured ? u"Started "_s + QString::number(started()) : u"Started"_s;
    case SetFilter::complete:
        return _measured ? u"Complete "_s + QString::number(complete()) : u"Complete"_s;
    }
    return {};
}

// A measured set with 45 of 180 gives "45 / 180" and a bar at 0.25; an unmeasured one gives "– /
// 180" and an empty bar. Once measured, the total from the progress replaces the set's own. A
// total of 0 gives fraction 0 instead of a division by zero.
CollectorSetsScreenState::Row CollectorSetsScreenState::rowOf(const CollectorSet &set) const
{
    Row row;
    const auto it = _progress.constFind(&set);
    qsizetype owned = 0, total = set.total;
    if (it != _progress.constEnd()) {
        owned = it->owned;
        total = it->total;
        row.count = QString::number(owned) + u" / "_s + QString::number(total);
        row.complete = total >= 1 && owned >= total;
    } else {
        row.count = u"– / "_s + QString::number(set.total);
    }
    row.fraction = total > 0 ? double(owned) / double(total) : 0.0;
    // A missing year still leaves a dash, so the code keeps its place: "2003 · ABC", "— · ABC", or
    // the year alone when there is no code.
    row.yearCode = set.year ? QString::number(*set.year) : u"—"_s;
    if (!set.code.isEmpty())
        row.yearCode += u" · "_s + set.code;
    return row;
}

// --- sets page ---

CollectorSetsScreen::CollectorSetsScreen(BinderStore &store, QString game, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _state(std::make_shared<CollectorSetsScreenState>(std::move(game)))
{
    setObjectName(u"collector-sets"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _frame = new CollectorScaffold(binder_io::gameLabel(_state->game), std::nullopt, {}, nullptr, nullptr);
    layout->addWidget(_frame);
    // The raw `this` relies on the destructor, whose dispose() empties this callback.
    _state->changed = [this] { rebuild(); };
}

CollectorSetsScreen::~CollectorSetsScreen()
{
    // A running coroutine can hold the state a little longer than the page lives, so it is cut off
    // here instead of waiting for its own destructor.
    _state->dispose();
}

void CollectorSetsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The index is read at the first show only; coming back from a set's page finds another phase
    // and keeps the list as it is.
    if (_state->phase() == CollectorSetsScreenState::Phase::idle) {
        _state->askIndex();
        // An answer that came within askIndex() has already rebuilt the page through `changed`.
        if (_state->phase() == CollectorSetsScreenState::Phase::waiting)
            rebuild();
    }
}

// Brings the page in line with the state; keystrokes, chip taps, index answers and slices of
// progress all end here. `_body` remembers which body stands, so the loading view and the list are
// built once and then kept.
void CollectorSetsScreen::rebuild()
{
    using Phase = CollectorSetsScreenState::Phase;
    const QString gameName = binder_io::gameLabel(_state->game);
    switch (_state->phase()) {
    case Phase::idle:
    case Phase::waiting:
        if (_body != Body::loading) {
            _frame->setHeader(nullptr);
            // The setBody() that follows deletes the old body and the list in it.
            _list = nullptr;
            _frame->setBody(collector_frame::loading(u"Reading "_s + gameName + u" sets…"_s));
            _body = Body::loading;
        }
        _frame->setSubtitle(std::nullopt);
        return;
    case Phase::failed: {
        _frame->setHeader(nullptr);
        _list = nullptr;
        _frame->setSubtitle(std::nullopt);
        if (_state->magicNotDownloaded()) {
            _frame->setBody(collector_frame::message(collector_data::kMagicNotDownloaded));
        } else {
            auto *retry = new TdButton(u"Try again"_s, [this] {
                // Out of the button's own click: the answer may replace the button at once.
                QTimer::singleShot(0, this, [this] {
                    // askIndex() does not report the waiting phase itself, so the rebuild after it
                    // puts up the loading view.
                    _state->askIndex();
                    rebuild();
                });
            });
            retry->setObjectName(u"collector-try-again"_s);
            _frame->setBody(collector_frame::message(u"Could not read "_s + gameName + u"'s sets."_s, retry));
        }
        _body = Body::failed;
        return;
    }
    case Phase::ready:
        break;
    }
    // Comes before subtitle, chips and rows are read, because a new index or book empties the
    // progress they show.
    _state->ensureProgress(_state->index(), CollectorBook::of(_store.bindersShared()));
    // Built only on entering the list: a new header at each rebuild would take the typed text and
    // the focus from the search field at every key.
    if (_body != Body::list) {
        _frame->setHeader(_makeHeader());
        auto *stack = new QWidget;
        auto *column = new QVBoxLayout(stack);
        column->setContentsMargins(0, 0, 0, 0);
        // The callbacks read `_shown` when the column asks, so it has to be up to date before
        // reload() is called.
        _list = new collector_frame::LazyColumn({
            .count = [this] { return int(_shown.size()); },
            .height = [](int, int) { return 54; },
            .make = [this](int at, int) { return _row(_shown[size_t(at)]); },
        });
        column->addWidget(_list);
        _none = collector_frame::message(u"No set matches."_s);
        column->addWidget(_none);
        _frame->setBody(stack);
        _body = Body::list;
        // The new column has no rows yet. Were the former sets kept, an equal list would take the
        // in-place branch below and the column would never be told to load.
        _shown.clear();
    }
    _frame->setSubtitle(_state->subtitle());
    _fillChips();
    std::vector<CollectorSet *> shown = _state->shownSets();
    _none->setVisible(shown.empty());
    _list->setVisible(!shown.empty());
    // Equal means the same sets in the same order. Under "all", slices of progress leave the list
    // alone and land here; under "started" or "complete" they can add sets and force a reload.
    if (shown == _shown) {
        // The same rows: their counts and bars change in place, so a slice of progress is cheap.
        for (int i = 0; i < int(_shown.size()); ++i) {
            // Null for a row that does not exist at the moment; it gets current values when _row()
            // makes it. The cast holds because _row() makes every widget of this column.
            if (auto *row = static_cast<SetRowView *>(_list->rowWidget(i)))
                row->show(_state->rowOf(*_shown[size_t(i)]));
        }
    } else {
        _shown = std::move(shown);
        _list->reload();
    }
}

QWidget *CollectorSetsScreen::_makeHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(16, 4, 16, 6);
    column->setSpacing(6);
    column->addWidget(collector_frame::searchField(u"collector-set-search"_s, u"Search sets"_s, &_search));
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _state->query = text;
        rebuild();
    });
    _chips = new QWidget;
    // A fixed height keeps the header from jumping while its chips are deleted and made again.
    _chips->setFixedHeight(38);
    auto *row = new QHBoxLayout(_chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addWidget(_chips);
    return header;
}

// A chip takes its label and selection only in its constructor, so every rebuild replaces all
// three.
void CollectorSetsScreen::_fillChips()
{
    auto *row = static_cast<QHBoxLayout *>(_chips->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted. For the stretch at the end
        // widget() is null, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const std::pair<SetFilter, QString> chips[] = {
        {SetFilter::all, u"collector-sets-all"_s},
        {SetFilter::started, u"collector-sets-started"_s},
        {SetFilter::complete, u"collector-sets-complete"_s},
    };
    for (const auto &entry : chips) {
        const auto chip = entry.first;
        const auto &key = entry.second;
        row->addWidget(collector_frame::railChip(
            key, _state->chipLabel(chip),
            [this, chip] {
                _state->filter = chip;
                // Out of the chip's own click: the chips are made again.
                QTimer::singleShot(0, this, [this] { rebuild(); });
            },
            _state->filter == chip));
    }
    row->addStretch(1);
}

QWidget *CollectorSetsScreen::_row(CollectorSet *set)
{
    auto *row = new SetRowView(*set, [this, set] { _open(set); });
    row->show(_state->rowOf(*set));
    return row;
}

void CollectorSetsScreen::_open(CollectorSet *set)
{
    // The page holds the set: the index may be rebuilt while it is open.
    collector_screen::pushPage(this, new CollectorSetScreen(_store, set->shared_from_this()));
}

// --- games page ---

CollectorGamesScreen::CollectorGamesScreen(BinderStore &store, QStringList games, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _games(std::move(games))
{
    setObjectName(u"collector-games"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the rows follow the width of the view; without it the widget would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    // Counted once, while the page is built. Without a binder list each game shows as having
    // nothing filed.
    const auto binders = _store.bindersShared();
    for (const QString &game : _games) {
        const qint64 cards = binders ? cardsOf(*binders, game) : 0;
        auto *chevron = new QLabel(u"chevron_right"_s);
        chevron->setFont(kit::icons(20));
        setInk(chevron, kit::kInk42);
        auto *row = new TdRow(
            binder_io::gameLabel(game), filedLine(cards), chevron,
            [this, game] { collector_screen::pushPage(this, new CollectorSetsScreen(_store, game)); }, u"style"_s, 56);
        row->setObjectName(u"collector-game-"_s + game);
        column->addWidget(row);
    }
    column->addStretch(1);
    scroll->setWidget(rows);
    layout->addWidget(new CollectorScaffold(u"Master Sets"_s, u"Pick a game"_s, {}, nullptr, scroll));
}

// 0 gives "Nothing filed yet", 1 gives "1 card in your binders" and 12 gives "12 cards in your
// binders".
QString CollectorGamesScreen::filedLine(qint64 cards)
{
    if (cards == 0)
        return u"Nothing filed yet"_s;
    return QString::number(cards) + (cards == 1 ? u" card"_s : u" cards"_s) + u" in your binders"_s;
}

qint64 CollectorGamesScreen::cardsOf(const BinderList &binders, const QString &game)
{
    qint64 cards = 0;
    for (const auto &binder : binders) {
        // Slabs are a binder kind of their own, no game's.
        if (binder && binder->game() == game)
            cards += binder->cardCount();
    }
    return cards;
}

// --- root ---

CollectorRoot::CollectorRoot(BinderStore &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _state(std::make_shared<CollectorRootState>())
{
    setObjectName(u"collector-root"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _state->changed = [this] { _show(); };
}

void CollectorRoot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_state->phase() == CollectorRootState::Phase::idle) {
        _state->ask();
        // An answer at once has shown its page already.
        if (_state->phase() == CollectorRootState::Phase::waiting)
            _show();
    }
}

// Builds the view for the current phase and puts it in place of the last one. When ready, no games
// give a message, a single game goes straight to its sets page, and several give the page to pick
// from.
void CollectorRoot::_show()
{
    QWidget *next = nullptr;
    const auto frame
        = [](QWidget *body) { return new CollectorScaffold(u"Master Sets"_s, std::nullopt, {}, nullptr, body); };
    switch (_state->phase()) {
    case CollectorRootState::Phase::idle:
    case CollectorRootState::Phase::waiting:
        next = frame(collector_frame::loading(u"Looking for your games…"_s));
        break;
    case CollectorRootState::Phase::failed:
        next = frame(collector_frame::message(u"Could not read your installed games."_s));
        break;
    case CollectorRootState::Phase::ready:
        if (_state->games().isEmpty())
            next = frame(collector_frame::message(u"No games are installed yet."_s));
        else if (_state->games().size() == 1)
            next = new CollectorSetsScreen(_store, _state->games().front());
        else
            next = new CollectorGamesScreen(_store, _state->games());
        break;
    }
    // Destroying a widget also takes it out of its parent's layout, so the new view is the only
    // one left in it.
    delete _content;
    _content = next;
    layout()->addWidget(next);
}

namespace collector_screen {

// Does nothing when `context` lies in no page stack. The pages keep a reference to `store`, which
// has to outlive them.
QCoro::Task<void> openCollector(QWidget *context, BinderStore &store)
{
    PageStack *stack = PageStack::of(context);
    if (!stack)
        co_return;
    auto *root = new CollectorRoot(store);
    collector_frame::coverWindow(root);
    co_await stack->push(root);
}

// Hands the collection tab the function that opens these pages, so it has to run before the tab
// calls it.
void installTile()
{
    CollectionScreen::openCollector()
        = [](QWidget *context, BinderStore &store) { runDetached(openCollector(context, store)); };
}

// Takes `page` over in either case: without a stack it is deleted here, so callers can pass a new
// widget and forget it.
void pushPage(QWidget *context, QWidget *page)
{
    PageStack *stack = PageStack::of(context);
    if (!stack) {
        delete page;
        return;
    }
    collector_frame::coverWindow(page);
    runDetached(stack->push(page));
}

}  // namespace collector_screen
}  // namespace tandrel
