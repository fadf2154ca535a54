// A binder's money totals: value, whether any row is priced or unpriced, and the Your Value summary.
#include "app/binders/store/binder_totals.h"

#include "app/binders/ops/binder_prices.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace tandrel {

namespace {
// The longest a slice of the walk keeps the UI thread before it lets the turn go.
constexpr qint64 kTotalsSliceMs = 4;

size_t &sliceRows()
{
    static size_t rows = 0;
    return rows;
}
}  // namespace

namespace binder_totals {

void addMoney(BinderTotals &totals, BinderEntry &row)
{
    const auto unit = row.unitPriceUsd();
    totals.value += unit.value_or(0) * static_cast<double>(row.qty());
    if (unit && *unit != 0)
        totals.anyPriced = true;
    else
        totals.anyUnpriced = true;
}

void addSummary(YourValueSummary &summary, BinderEntry &row)
{
    if (row.qty() < 1)
        return;
    const auto shown = row.yourValueShownCents();
    const auto current = row.currentValueCents();
    if (shown && current) {
        ++summary.valuedRows;
        summary.currentCents = binders::clampedSum(summary.currentCents, *current);
        summary.yourValueCents = binders::clampedSum(summary.yourValueCents, *shown);
    } else {
        ++summary.unvaluedRows;
    }
}

}  // namespace binder_totals

// ---------------------------------------------------------------- the binder's own totals

double Binder::value()
{
    const qint64 stamp = BinderPrices::stamp();
    if (_money.edits != _edits || _money.stamp != stamp) {
        BinderTotals totals;
        for (const auto &row : _entries)
            binder_totals::addMoney(totals, *row);
        _money = {_edits, stamp, totals.value, totals.anyPriced, totals.anyUnpriced};
    }
    return _money.value;
}

bool Binder::anyPriced()
{
    value();
    return _money.anyPriced;
}

bool Binder::anyUnpriced()
{
    value();
    return _money.anyUnpriced;
}

YourValueSummary Binder::yourValueSummary()
{
    const qint64 stamp = BinderPrices::stamp();
    if (_summary.edits != _edits || _summary.valueEdits != _valueEdits || _summary.stamp != stamp) {
        YourValueSummary s;
        for (const auto &row : _entries)
            binder_totals::addSummary(s, *row);
        _summary = {_edits, _valueEdits, stamp, s};
    }
    return _summary.summary;
}

BinderTotalsState Binder::totalsState() const
{
    return {_edits, _valueEdits, BinderPrices::stamp()};
}

std::optional<BinderTotals> Binder::heldTotals() const
{
    const BinderTotalsState now = totalsState();
    if (_money.edits != now.edits || _money.stamp != now.priceStamp)
        return std::nullopt;
    if (_summary.edits != now.edits || _summary.valueEdits != now.valueEdits || _summary.stamp != now.priceStamp)
        return std::nullopt;
    return BinderTotals {_money.value, _money.anyPriced, _money.anyUnpriced, _summary.summary};
}

void Binder::_holdTotals(const BinderTotals &totals, const BinderTotalsState &at)
{
    if (!(at == totalsState()))
        return;
    _money = {at.edits, at.priceStamp, totals.value, totals.anyPriced, totals.anyUnpriced};
    _summary = {at.edits, at.valueEdits, at.priceStamp, totals.mine};
}

// ---------------------------------------------------------------- worked out in slices

// A walk for one state of the binder; told to stop when the page moves on or goes.
struct BinderTotalsInSlices::Run {
    BinderTotalsState state;
    bool cancelled = false;
};

void BinderTotalsInSlices::_setSliceRows(size_t rows)
{
    sliceRows() = rows;
}

BinderTotalsInSlices::~BinderTotalsInSlices()
{
    if (_run)
        _run->cancelled = true;
}

void BinderTotalsInSlices::workInBackground(std::function<void()> ready, size_t fromRows)
{
    if (!ready)
        throw std::invalid_argument("BinderTotalsInSlices::workInBackground needs its ready hook");
    _ready = std::move(ready);
    _backgroundFrom = std::max<size_t>(1, fromRows);
}

std::optional<BinderTotals> BinderTotalsInSlices::totals()
{
    if (std::optional<BinderTotals> known = _known())
        return known;
    if (!_run || !(_run->state == _binder.totalsState()))
        _start();
    return _last;
}

std::optional<BinderTotals> BinderTotalsInSlices::totalsSoFar()
{
    if (std::optional<BinderTotals> known = _known())
        return known;
    return _last;
}

std::optional<BinderTotals> BinderTotalsInSlices::_known()
{
    if (auto held = _binder.heldTotals()) {
        if (_run)
            _run->cancelled = true;
        _run.reset();
        _last = held;
        return held;
    }
    if (!_ready || _binder.entries().size() < _backgroundFrom) {
        _last = BinderTotals {_binder.value(), _binder.anyPriced(), _binder.anyUnpriced(), _binder.yourValueSummary()};
        return _last;
    }
    return std::nullopt;
}

void BinderTotalsInSlices::_start()
{
    if (_run)
        _run->cancelled = true;
    _run = std::make_shared<Run>(Run {_binder.totalsState(), false});
    QCoro::connect(_work(this, _run), QCoreApplication::instance(), [] {});
}

QCoro::Task<void> BinderTotalsInSlices::_work(BinderTotalsInSlices *self, std::shared_ptr<Run> run)
{
    // The binder's own rows, read while its state is the walk's: every change of the list or of a
    // row's money moves the state, and the walk then starts over for the binder as it is. The first
    // slice too waits for a turn: the turn that asked (a rebuild of the page) is long enough.
    BinderTotals totals;
    QElapsedTimer slice;
    size_t inSlice = 0;
    for (size_t i = 0;; ++i) {
        const bool full = sliceRows() > 0 && inSlice >= sliceRows();
        if (!slice.isValid() || full || slice.elapsed() >= kTotalsSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (run->cancelled)
                co_return;
            // An edit or a price change overtook the walk: its figures stand for no state of the binder.
            if (!(run->state == self->_binder.totalsState())) {
                self->_start();
                co_return;
            }
            slice.start();
            inSlice = 0;
        }
        ++inSlice;
        const BinderRows &rows = self->_binder.entries();
        if (i >= rows.size())
            break;
        binder_totals::addMoney(totals, *rows[i]);
        binder_totals::addSummary(totals.mine, *rows[i]);
    }
    self->_run.reset();
    self->_binder._holdTotals(totals, run->state);
    self->_last = totals;
    self->_ready();
}

}  // namespace tandrel
