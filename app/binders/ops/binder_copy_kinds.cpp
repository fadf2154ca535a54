// Changing a copy's condition or grade: in place with a new key, or one copy moving to the row of the
// new kind with its share of Your Value, group copies and sold records.
#include "app/binders/store/binders.h"

#include "app/model/card/copy_kind.h"
#include "app/platform/core/clock.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Changes the condition or grade of copies and returns the row that holds the changed copy, which
// callers must use from then on. The wanted kind is normalised first, and an unchanged kind
// returns before anything is touched. A lone copy whose new kind has no row is changed in place
// and indexed anew by `_rekey`; with several copies, or a row of that kind already there,
// `_moveOneCopy` moves a single copy. A row without an owner is changed in place whatever its
// quantity.
std::shared_ptr<BinderEntry> BinderEntry::setKind(const QString &condition, const std::optional<QString> &grade,
    const std::optional<QString> &company, std::optional<double> priceUsd)
{
    std::optional<QString> co = company;
    std::optional<QString> gr = grade;
    QString cond = condition;
    const bool graded = copy_kind::validGrade(co, gr);
    if (!graded) {
        co.reset();
        gr.reset();
    }
    // A graded copy is stored as nm whatever condition was asked for: hp with a valid grade gives
    // nm.
    if (graded || !copy_kind::validCondition(cond))
        cond = u"nm"_s;
    auto self = weak_from_this().lock();
    if (cond == _cond && co == _gradeCo && gr == _grade)
        return self;

    if (_owner != nullptr && self != nullptr) {
        const QString key = binders::entryKeyOf(
            _card.id(), _card.set(), _card.cn(), _finish, _card.lang(), cond, gr, co, _card.mark());
        const auto other = _owner->entryFor(key);
        if (_qty > 1 || (other != nullptr && other != self))
            return _owner->_moveOneCopy(self, other, cond, co, gr, priceUsd);
    }

    // Must be read before the fields change, since `_rekey` needs it to find the old index entry.
    const QString oldKey = binders::entryKey(*this);
    _cond = cond;
    _gradeCo = co;
    _grade = gr;
    _priceUsd = priceUsd;
    _invalidateLivePrice();
    if (_owner != nullptr && self != nullptr)
        _owner->_rekey(self, oldKey);
    _parkedValue.reset();
    if (!_yourValueCents || _yourValueOwn)
        return self;
    // Reached only for a value not marked as own, which is worked out again for the new kind.
    const auto cents = _valueOfNewCopies(_qty, true);
    _setYourValue(cents, cents ? std::optional<qint64>(Clock::current().nowMs()) : std::nullopt, std::nullopt);
    return self;
}

// Call it after the row's fields have changed: the new key is read from the row itself.
void Binder::_rekey(const std::shared_ptr<BinderEntry> &row, const QString &oldKey)
{
    _unindex(oldKey, *row);
    if (_index)
        _indexOrdered(*_index, binders::entryKey(*row), row);
    _touch();
}

std::shared_ptr<BinderEntry> Binder::_moveOneCopy(const std::shared_ptr<BinderEntry> &row,
    const std::shared_ptr<BinderEntry> &target, const QString &condition, const std::optional<QString> &company,
    const std::optional<QString> &grade, std::optional<double> priceUsd)
{
    BinderEntry &old = *row;
    YourValueRecord moving;
    if (old._yourValueOwn && old._yourValueCents && old._qty >= 1) {
        const qint64 cents = *old._yourValueCents;
        const qint64 kept = binders::clampedRound(
            static_cast<double>(old._qty - 1) * static_cast<double>(cents) / static_cast<double>(old._qty));
        // The copy takes the remainder, so rounding loses no cent: of 100 cents over 3 copies the
        // row keeps 67 and 33 move.
        moving = {old._yourValueAt, cents - kept, old._yourValueLast, true};
    }
    BinderEntry::CopyArgs args;
    args.qty = 1;
    args.priceUsd = priceUsd;
    args.yourValue = moving;
    auto copy = BinderEntry::copyOf(old, args);
    copy->_cond = condition;
    copy->_gradeCo = company;
    copy->_grade = grade;
    // The copy took the row's last sold record (all of them from a single copy); the row gives it up.
    if (old._qty <= 1)
        old._sold.clear();
    else if (!old._sold.isEmpty())
        old._sold.removeLast();
    copy->_ensureYourValue(Clock::current().nowMs());
    _moveGroupCopies(old, *copy, 1);

    const auto at = std::find(_entries.begin(), _entries.end(), row);
    // Looked up before the row can leave the list; -1 puts the copy at the end.
    qint64 after = at == _entries.end() ? -1 : static_cast<qint64>(at - _entries.begin());
    if (old._qty < 2) {
        remove(row);
        after = -1;
    } else {
        old.setQty(old._qty - 1);
    }
    std::shared_ptr<BinderEntry> holder;
    if (target == nullptr) {
        const auto pos = after < 0 ? _entries.end() : _entries.begin() + after + 1;
        _entries.insert(pos, copy);
        _adopt(copy);
        holder = copy;
    } else {
        _stack(*target, *copy);
        holder = target;
    }
    _touch();
    return holder;
}

}  // namespace tandrel
