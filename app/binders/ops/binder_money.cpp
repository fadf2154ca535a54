// Prices of binder rows, Your Value and how it follows quantity changes, and the binder money totals.
#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binders.h"

#include "app/binders/csv/lone_asks.h"
#include "app/diag/diag.h"
#include "app/model/card/copy_kind.h"
#include "app/platform/core/clock.h"

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Scales an amount in cents from a copies to b copies: 900 cents for 3 copies become 2 * 900 / 3 =
// 600 for 2. The product is taken in double, so it cannot overflow 64 bits on the way. The divisor
// a must not be zero; the callers here pass at least 1.
qint64 roundedTimes(qint64 b, qint64 cents, qint64 a)
{
    return binders::clampedRound(static_cast<double>(b) * static_cast<double>(cents) / static_cast<double>(a));
}

bool hooksInstalled()
{
    return BinderPrices::lookup() || BinderPrices::fullLookup();
}

}  // namespace

// Tells which rows are valued from their stored price when only a live price would otherwise do,
// see _valueOfNewCopies.
bool BinderEntry::_pricedByCapture() const
{
    return _game == u"slab"_s || !isRawNm();
}

std::optional<double> BinderEntry::liveUnitPriceUsd()
{
    if (!hooksInstalled())
        return std::nullopt;
    const qint64 stamp = BinderPrices::stamp();
    const QString kind = kindKey();
    // The last answer is kept until the price stamp, the finish or the kind changes. "No price" is
    // kept too, so a row without one does not ask the hooks again on each call.
    if (!_live.valid || _live.stamp != stamp || _live.finish != _finish || _live.kind != kind) {
        std::optional<double> price;
        // A row with a kind key is never looked up: its live price stays empty, and unitPriceUsd
        // falls back to the stored price.
        if (kind.isEmpty()) {
            if (const auto &full = BinderPrices::fullLookup())
                price = full(
                    _game, _card.id(), _card.lang(), _finish, _card.set(), _card.cn(), _card.tells(), _card.mark());
            else
                price = BinderPrices::lookup()(_game, _card.id(), _card.lang(), _finish, {}, {}, {}, {});
            // A zero from a hook counts as no price, so the fallbacks still get their turn.
            if (price && *price == 0)
                price.reset();
        }
        _live = {true, stamp, _finish, kind, price};
    }
    return _live.price;
}

// The stored price, unless LoneAsks refuses it for this card. The refusal is remembered per price
// stamp and stored price, so a change of either asks again.
std::optional<double> BinderEntry::_capturedPriceUsd()
{
    if (!_priceUsd)
        return std::nullopt;
    const qint64 stamp = BinderPrices::stamp();
    if (!_captured.valid || _captured.stamp != stamp || _captured.price != _priceUsd) {
        const bool refused = LoneAsks::instance().refusedUsd(_game, _card.id(), _priceUsd, _card.lang());
        _captured = {true, stamp, _priceUsd, refused};
    }
    return _captured.refused ? std::nullopt : _priceUsd;
}

// The live price wins. Without one, a graded row takes its stored price if positive, with no
// question to LoneAsks, while any other row takes the stored price only if it is not refused.
std::optional<double> BinderEntry::unitPriceUsd()
{
    const bool graded = copy_kind::hasKindKey(_cond, _gradeCo, _grade);
    if (hooksInstalled()) {
        if (const auto live = liveUnitPriceUsd())
            return live;
        if (graded)
            return _priceUsd && *_priceUsd > 0 ? _priceUsd : std::nullopt;
    } else if (graded) {
        return _priceUsd && *_priceUsd > 0 ? _priceUsd : std::nullopt;
    }
    return _capturedPriceUsd();
}

double BinderEntry::value()
{
    const auto unit = unitPriceUsd();
    return unit.value_or(0) * static_cast<double>(_qty);
}

// Unlike value(), which counts a missing price as 0, this answers nothing then. The unit price
// becomes cents before it is multiplied, so 3 copies at 1.25 give 125 * 3 = 375.
std::optional<qint64> BinderEntry::currentValueCents()
{
    const auto unit = unitPriceUsd();
    if (!unit || *unit <= 0)
        return std::nullopt;
    return binders::clampedProduct(binders::centsOf(*unit), _qty);
}

// With liveOnly, the stored price is used just for rows that _pricedByCapture names, and others
// need a live price. Otherwise the usual fallbacks of unitPriceUsd apply.
std::optional<qint64> BinderEntry::_valueOfNewCopies(qint64 n, bool liveOnly)
{
    std::optional<double> each;
    if (!liveOnly)
        each = unitPriceUsd();
    else
        each = _pricedByCapture() ? _priceUsd : liveUnitPriceUsd();
    if (!each || *each <= 0)
        return std::nullopt;
    return binders::clampedProduct(n, binders::centsOf(*each));
}

// The average Your Value of one copy. It divides by the stored quantity, so a quantity change must
// ask for it before the new quantity is written.
qint64 BinderEntry::_ownEach() const
{
    if (!_yourValueCents || _qty < 1)
        return 0;
    return binders::roundedDiv(*_yourValueCents, _qty);
}

void BinderEntry::_setYourValue(
    std::optional<qint64> cents, std::optional<qint64> at, std::optional<qint64> last, std::optional<bool> own)
{
    _parkedValue.reset();
    // A last change no later than the first date says nothing more, so it is dropped.
    if (last && at && *at >= *last)
        last.reset();
    // Left out, the own flag stays as it was; without a value it is always false, and both dates
    // go as well.
    const bool ownNow = cents ? own.value_or(_yourValueOwn) : false;
    if (!cents) {
        at.reset();
        last.reset();
    }
    // Writing the same record again stops here, so _valuesChanged runs only on a real change. A
    // parked value is already gone by then.
    if (cents == _yourValueCents && at == _yourValueAt && last == _yourValueLast && ownNow == _yourValueOwn)
        return;
    _yourValueOwn = ownNow;
    _yourValueCents = cents;
    _yourValueAt = at;
    _yourValueLast = last;
    _valuesChanged();
}

void BinderEntry::restoreYourValue(const YourValueRecord &record)
{
    _setYourValue(record.cents, record.at, record.last, record.own);
}

// Fills in a missing value from the current price and answers true only if it did. An existing
// value, even 0, is left alone.
bool BinderEntry::_ensureYourValue(qint64 at)
{
    if (_yourValueCents)
        return false;
    const auto v = _valueOfNewCopies(_qty);
    if (!v)
        return false;
    _yourValueCents = v;
    _yourValueAt = at;
    _yourValueLast.reset();
    _parkedValue.reset();
    _valuesChanged();
    return true;
}

AskVerdict BinderEntry::_yourValueVerdict()
{
    if (!_yourValueCents || _qty < 1)
        return AskVerdict::stands;
    // Only a total that splits into whole cents per copy can be such an ask times the quantity:
    // 1200 for 3 is checked as 400 each, 1000 for 3 stands unchecked. A value marked as own is
    // never questioned.
    if (*_yourValueCents % _qty != 0 || _yourValueOwn)
        return AskVerdict::stands;
    if (!isRawNm())
        return AskVerdict::stands;
    const qint64 stamp = BinderPrices::stamp();
    if (!_verdict.valid || _verdict.stamp != stamp || _verdict.cents != _yourValueCents || _verdict.qty != _qty) {
        const AskVerdict verdict
            = LoneAsks::instance().verdict(_game, _card.id(), *_yourValueCents / _qty, _card.lang());
        _verdict = {true, stamp, _yourValueCents, _qty, verdict};
    }
    return _verdict.verdict;
}

std::optional<qint64> BinderEntry::yourValueShownCents()
{
    return _yourValueVerdict() == AskVerdict::stands ? _yourValueCents : std::nullopt;
}

std::optional<qint64> BinderEntry::yourGainCents()
{
    const auto current = currentValueCents();
    const auto shown = yourValueShownCents();
    if (!current || !shown)
        return std::nullopt;
    // Both may be as large as 64 bits hold: the gain holds at the range.
    qint64 gain = 0;
    // Subtracting a negative value can only overflow upwards and a positive one only downwards, so
    // the sign of the shown value picks the end of the range.
    if (__builtin_sub_overflow(*current, *shown, &gain))
        return *shown < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return gain;
}

bool BinderEntry::_repairLoneAskValue()
{
    if (_yourValueVerdict() != AskVerdict::refused)
        return false;
    // Logged before the reset, since the message reads the value being dropped. A refused verdict
    // implies that a value is set.
    Diag::log(u"binders: Your Value "_s + QString::number(*_yourValueCents) + u"c of "_s + _card.id() + u" x"_s
        + QString::number(_qty) + u" was a refused lone ask -- revalued"_s);
    _setYourValue(std::nullopt, std::nullopt);
    return true;
}

void BinderEntry::setPaid(qint64 cents)
{
    if (_owner != nullptr)
        _owner->_paidEdited();
    _parkedValue.reset();
    _yourValueCents = cents;
    // Only the first date is set here; a later edit of the amount keeps it.
    if (!_yourValueAt)
        _yourValueAt = Clock::current().nowMs();
    _yourValueOwn = true;
    _valuesChanged();
}

void BinderEntry::clearPaid()
{
    if (_owner != nullptr)
        _owner->_paidEdited();
    _parkedValue.reset();
    _yourValueCents.reset();
    _yourValueAt.reset();
    _yourValueLast.reset();
    _yourValueOwn = false;
    _valuesChanged();
}

// The Your Value step of a quantity change from a to b (a != b), before b is stored.
void BinderEntry::_qtyFollowsValue(qint64 a, qint64 b)
{
    // Coming back from zero, the row resumes from the value it had when it was emptied. With 1000
    // cents parked for 4 copies, a return to 2 gives 500, and a return to 6 gives 1000 plus the
    // value of 2 new copies.
    if (a < 1 && b >= 1 && _parkedValue) {
        const ParkedValue parked = *_parkedValue;
        _parkedValue.reset();
        if (b > parked.qty) {
            // The max keeps the negation in range, as the lowest 64-bit number has no positive
            // counterpart.
            const qint64 more = binders::clampedSum(b, -std::max<qint64>(parked.qty, -INT64_MAX));
            std::optional<qint64> extra = _valueOfNewCopies(more);
            // With no price for the new copies, an own value grows by its average per copy. A
            // value that is not own is cleared below, since its total can no longer be told.
            if (!extra && _yourValueOwn)
                extra
                    = binders::clampedProduct(more, parked.qty < 1 ? 0 : binders::roundedDiv(parked.cents, parked.qty));
            if (extra) {
                _yourValueCents = binders::clampedSum(parked.cents, *extra);
                _yourValueAt = parked.at;
                _yourValueLast = Clock::current().nowMs();
            } else {
                _yourValueCents.reset();
                _yourValueAt.reset();
                _yourValueLast.reset();
            }
        } else {
            _yourValueCents = parked.qty < 1 ? 0 : roundedTimes(b, parked.cents, parked.qty);
            _yourValueAt = parked.at;
            _yourValueLast = parked.last;
        }
        return;
    }
    if (!_yourValueCents)
        return;
    if (b < 1) {
        // Parked only when copies were really there, so a further change below 1 does not replace
        // the parked value with the 0 written next.
        if (a >= 1)
            _parkedValue = ParkedValue {_yourValueAt, *_yourValueCents, _yourValueLast, a};
        _yourValueCents = 0;
    } else if (b < a) {
        // Copies that leave take an equal share: 900 for 3 becomes 600 for 2. The dates stay.
        _yourValueCents = roundedTimes(b, *_yourValueCents, a);
    } else {
        // Added copies come in at today's price, not at the old average: 900 for 3 copies, raised
        // to 5 at 250 each, becomes 900 + 500 = 1400.
        std::optional<qint64> extra = _valueOfNewCopies(b - a);
        if (!extra && _yourValueOwn)
            extra = binders::clampedProduct(_ownEach(), b - a);
        if (extra) {
            *_yourValueCents = binders::clampedSum(*_yourValueCents, *extra);
            _yourValueLast = Clock::current().nowMs();
        } else {
            _yourValueCents.reset();
            _yourValueAt.reset();
            _yourValueLast.reset();
        }
    }
}

}  // namespace tandrel
